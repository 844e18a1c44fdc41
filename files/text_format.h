// The text format over bytes in memory: a line ends at a CR, and an LF right
// after that CR belongs to the line end (any other LF is a character); the
// end-of-file mark Ctrl-Z ends the readable content. Lines written end with
// CR LF.
#pragma once

#include <cstddef>
#include <string_view>

namespace files {

inline constexpr char kCr = 13;
inline constexpr char kLf = 10;
inline constexpr char kEndOfFileMark = 26;

// How many bytes of `bytes` are readable: those before the first end-of-file
// mark.
std::size_t ReadableLength(std::string_view bytes);

// The line of a readable text that starts at `pos`: its characters, and
// where the next line starts. A text's lines are read from 0 on, each one
// first, until `next` reaches the text's size: an empty text is one empty
// line, and a text ending in a line end has no empty line after it.
struct TextLine {
  std::string_view text;
  std::size_t next = 0;
};
TextLine LineAt(std::string_view readable, std::size_t pos);

// The next piece of `text` as it is written when each of its lines is to end
// in CR LF, from `pos` on: a run of lines that end in CR LF already, as they
// stand; or one line that ends otherwise (a CR alone, or the text's end),
// whose CR LF is to be added.
struct LinesChunk {
  std::string_view bytes;
  bool add_line_end = false;
  std::size_t next = 0;
};
LinesChunk NextLinesChunk(std::string_view text, std::size_t pos);

}  // namespace files
