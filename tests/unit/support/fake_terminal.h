// A scripted terminal for unit tests, linked in place of the real device:
// input comes from a queue of chunks the test sets up, output is recorded.
// With `cells` it is a cell screen instead (as the Windows console is): it
// keeps the grid of glyphs and attributes drawn, and hands out key codes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "console/key_codes.h"

namespace fake_terminal {

struct State {
  std::deque<std::string> input;  // each chunk arrives as one read
  std::string output;             // every byte written
  int writes = 0;                 // how many writes the console made
  bool utf8 = true;
  bool stream_mode = false;
  int columns = 80;
  int rows = 25;
  bool restored = false;
  bool break_pending = false;
  std::vector<int> timeouts;  // of every wait for input, in ms (-1: none)

  bool cells = false;
  std::vector<std::u16string> glyphs;  // the grid, row by row, from OpenTerminal
  std::vector<std::vector<int>> attributes;
  int cursor_row = 0;
  int cursor_column = 0;
  int bells = 0;
  int draws = 0;                               // DrawCells calls
  int placements = 0;                          // PlaceCursor calls
  std::vector<std::string> errors;             // what was drawn outside the screen
  std::deque<std::vector<console::Key>> keys;  // each batch arrives as one read
};

// Everything the console has sent, after writing out what it still holds.
const std::string& SentOutput();

// One row of the cell grid in UTF-8, trailing blanks cut, after the console
// has drawn what it still holds.
std::string CellRow(int row);

// Resets everything to a fresh terminal.
void Reset();
State& Get();

}  // namespace fake_terminal
