// The reading rules of the program's text files, written out plainly so that
// the fuzz targets can hold the reading layer against them: a CR ends a line
// and an LF right after it belongs to that line end; any other LF is a
// character; the first Ctrl-Z ends the readable content; the reading loop
// reads a line before it tests for the end, so an empty text is one empty line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct TextModel {
  std::vector<std::string> lines;  // each whole, without its line end
  std::string tail;                // from the first Ctrl-Z on, the mark included
};

TextModel SplitText(std::string_view bytes);

// The lines, each followed by CR LF, then the tail.
std::string JoinText(const std::vector<std::string>& lines, std::string_view tail);

// Traps, after a short note on standard error, when the condition is false.
void Require(bool condition, const char* what);

}  // namespace fuzz
