// A small model of the terminal for unit tests: reads back the bytes the
// console wrote to the scripted terminal, as a list of pieces (text in a
// colour, line ends, screen clears) and as the grid of cells a terminal with
// its own wrap turned off would show.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace screen_recording {

enum class Kind { kText, kLineEnd, kCarriageReturn, kLineFeed, kBackspace, kBell, kHome, kClear };

struct Piece {
  Kind kind = Kind::kText;
  std::string text;     // kText: the characters as sent (UTF-8, or raw bytes)
  int foreground = -1;  // kText: PC colour 0-15; -1 is the terminal's default
  int background = -1;
  bool blink = false;
  bool operator==(const Piece&) const = default;
};

// Text in a PC foreground colour on black, the way the console draws it.
Piece Text(std::string text, int foreground);
// CR directly followed by LF.
Piece LineEnd();
// A piece without text: a line end, a clear, a bell and the like.
Piece Mark(Kind kind);

struct Recording {
  std::vector<Piece> pieces;          // consecutive text in one colour is one piece
  std::vector<std::u32string> cells;  // rows of the screen grid
  bool utf8 = true;
  int row = 0;
  int column = 0;
  int sgr_count = 0;  // colour sequences received
  int bells = 0;
  bool autowrap_off = false;
  std::vector<std::string> errors;  // what the model could not make sense of
};

// Plays the console's output into a fresh terminal of the given size. With
// `utf8` the text is read as UTF-8, otherwise each byte is one character.
Recording Record(std::string_view output, int columns, int rows, bool utf8);

// One row of the grid, in the encoding of the recording, trailing blanks cut.
std::string RowText(const Recording& recording, int row);

// All text pieces joined, in order.
std::string AllText(const Recording& recording);

void PrintTo(const Piece& piece, std::ostream* os);

}  // namespace screen_recording
