// LORD's list of installed add-ons, 3RDPARTY.DAT in the LORD directory: read
// whole into a table, and written back whole. Every line that a command does
// not remove goes back as it was read, however long, in its place.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/short_string.h"
#include "files/file_access.h"

namespace host {

struct AddOnList {
  // The file's bytes, in one piece; Lines are views into it, so that a large
  // list takes little more memory than the file itself.
  files::TextBuffer Text;
  std::vector<std::string_view> Lines;  // in file order, each whole
  std::size_t LineCount = 0;
  // From the end-of-file mark on, what the file holds behind its readable
  // lines; it is kept behind them when the list is written back.
  std::string Tail;
};

struct AddOnEntry {
  console::ShortString CommandLine;
  console::ShortString TitleLine;
};

// Sees each line (numbered from 1) as soon as it is read; answers true to end
// the reading after that line.
using LineInspection = std::function<bool(std::size_t number, std::string_view line)>;

// True when "KELVO" occurs among the line's first 255 characters.
bool HasMarker(std::string_view line);

// True when the line's first character is a semicolon.
bool IsCommentLine(std::string_view line);

// The add-on's two lines, from the current settings.
AddOnEntry MakeAddOnEntry();

// The list's path: LordDir followed by the file name.
console::ShortString AddOnListPath();

// Fills the list from the file; true when the inspection ended the reading.
bool ReadAddOnList(AddOnList& list, const LineInspection& inspect);

// Makes these lines, then the tail, the whole content of the file. Lines
// that stand in `source` (the text they were read from) one after another,
// each ended by CR LF there, go out as one run.
void WriteAddOnList(const std::vector<std::string_view>& lines, std::string_view tail,
                    std::string_view source = {});

}  // namespace host
