/*
 * Keeps the expected menu as one table of coloured runs and checks a screen against it.
 * MenuTextShown compares whole rows as text, while MenuDifference walks the cells run by run and
 * words the first mismatch for a failure message. Both take the number of rows from the table, so
 * a changed menu is edited there alone.
 */
#include "e2e/harness/menu_screen.h"

#include <sstream>

namespace e2e {

namespace {

// The character is given as its hexadecimal code, so that a blank can be told from other invisible
// ones: a space is U+20.
std::string Describe(int row, int col, const Cell& cell) {
  std::ostringstream out;
  out << "cell (" << row << "," << col << ") is U+" << std::hex << static_cast<unsigned>(cell.ch)
      << std::dec << " fg " << cell.fg << " bg " << cell.bg;
  return out.str();
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. The empty
// last entry counts: it is row 9.
const std::vector<std::vector<ColoredText>>& MenuRows() {
  static const std::vector<std::vector<ColoredText>> rows = {
      {{"Welcome to ", kGreen},
       {"The castle of the ", kLightRed},
       {"Kelvothar ", kYellow},
       {"configuration program", kLightRed}},
      {},
      {},
      {{std::string(30, ' ') + "Menu", kLightRed}},
      {{"-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-", kLightRed}},
      {{"C", kWhite},
       {")onfigure  <--- Do First ", kGreen},
       {"(", kLightRed},
       {"ALWAYS", kWhite},
       {")", kLightRed}},
      {{"I", kWhite}, {")nstall    <--- Do Second", kGreen}},
      {{"U", kLightGreen}, {")ninstall  <--- Only LAMERS use this <G> Just kidding", kGreen}},
      {{"Q", kWhite}, {")uit       <--- Do last... :)", kGreen}},
      {},
  };
  return rows;
}

std::string MenuRowText(int row) {
  std::string text;
  // at() throws std::out_of_range for a row outside the table, a negative one included, as the
  // cast makes it huge.
  for (const ColoredText& run : MenuRows().at(static_cast<std::size_t>(row))) text += run.text;
  return text;
}

bool MenuTextShown(const VirtualScreen& screen) {
  for (int row = 0; row < static_cast<int>(MenuRows().size()); ++row) {
    if (screen.RowText(row) != MenuRowText(row)) return false;
  }
  return true;
}

std::string MenuDifference(const VirtualScreen& screen, bool rest_blank) {
  const int menu_rows = static_cast<int>(MenuRows().size());
  for (int row = 0; row < menu_rows; ++row) {
    int col = 0;
    for (const ColoredText& run : MenuRows()[static_cast<std::size_t>(row)]) {
      for (char expected : run.text) {
        const Cell cell = screen.CellAt(row, col);
        if (cell.ch != static_cast<char32_t>(expected) || cell.fg != run.fg || cell.bg != kBlack) {
          std::ostringstream out;
          out << Describe(row, col, cell) << ", expected '" << expected << "' fg " << run.fg
              << " bg " << kBlack << " (row text \"" << screen.RowText(row) << "\")";
          return out.str();
        }
        ++col;
      }
    }
    if (!rest_blank) continue;
    // `col` stands just past the last run: 34 in the "Menu" row (30 blanks and 4 letters), 0 in an
    // empty row, which is thus checked whole.
    for (; col < screen.Cols(); ++col) {
      const Cell cell = screen.CellAt(row, col);
      // Only the character counts here, so a blank in another colour passes.
      if (cell.ch != U' ')
        return Describe(row, col, cell) + ", expected a blank after the menu text";
    }
  }
  if (!rest_blank) return "";
  // On a screen of 25 rows these are rows 10 to 24.
  for (int row = menu_rows; row < screen.Rows(); ++row) {
    for (int col = 0; col < screen.Cols(); ++col) {
      const Cell cell = screen.CellAt(row, col);
      if (cell.ch != U' ') return Describe(row, col, cell) + ", expected a blank below the menu";
    }
  }
  return "";
}

}  // namespace e2e
