// A text file read line by line, through a block of 64 KiB; the end-of-file
// mark is never passed. Every operation either succeeds or ends the program
// through the failure stop. Paths are DOS paths (dos_path.h); the last
// argument of each operation names the place in the program that called it,
// for the failure message.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "console/short_string.h"
#include "files/host_calls.h"
#include "files/where.h"

namespace files {

struct TextReader {
  host::File file;
  std::vector<char> block;  // the file's bytes read ahead
  std::size_t position = 0;
  std::size_t length = 0;
  bool exhausted = false;
};

// Open for reading at the start; the file must exist and be an ordinary file.
void OpenTextForReading(TextReader& reader, std::string_view path, Where where = Where());

// The next line: at most 255 characters; the rest of a longer line is skipped
// as it is read, never held.
console::ShortString ReadTextLine(TextReader& reader, Where where = Where());

// True when no byte is left or the next one is the end-of-file mark.
bool AtEndOfText(TextReader& reader, Where where = Where());

// Nothing was written, so nothing is lost if the close fails.
void CloseTextFile(TextReader& reader);

}  // namespace files
