// The main menu as it must appear on the screen, for tests that check it is
// drawn (at start, after a key that chooses nothing, after a command).
#pragma once

#include <string>
#include <vector>

#include "e2e/harness/virtual_screen.h"

namespace e2e {

// A run of characters drawn in one foreground colour (PC index).
struct ColoredText {
  std::string text;
  int fg;
};

// Rows 0 to 9 of the menu, each as its coloured runs from column 0 (an empty
// row has none). Every run is on a black background.
const std::vector<std::vector<ColoredText>>& MenuRows();

// The text of menu row `row` (0-9), trailing blanks removed.
std::string MenuRowText(int row);

// The menu's last line: the cursor waits at the start of the row below it.
inline constexpr int kRowBelowMenu = 10;

// True when rows 0-9 hold the menu's texts (colours not looked at).
bool MenuTextShown(const VirtualScreen& screen);

// Empty when rows 0-9 show the menu cell by cell, characters and colours, and,
// when `rest_blank`, every other cell of the screen is blank; otherwise a
// description of the first difference.
std::string MenuDifference(const VirtualScreen& screen, bool rest_blank = true);

}  // namespace e2e
