// A terminal screen in memory: libvterm fed with the bytes a program wrote,
// read back as cells with their PC colours, rows of text and the cursor.
// PtySession keeps one for its terminal; stream-mode output can be fed to one
// of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/utf8.h"

namespace e2e {

// The PC palette index (0-15) of a cell's colour, as the program chose it:
// blue 1, green 2, cyan 3, red 4, magenta 5, brown 6, grey 7, and 8-15 the
// bright ones. -1 for the terminal's default colour (unless SetDefaultColors
// names one of the 16 for it). A colour outside the 16 (256-colour index,
// RGB) is kOtherColor.
inline constexpr int kOtherColor = -2;

// The PC colours that kcfg draws in.
inline constexpr int kBlack = 0;
inline constexpr int kGreen = 2;
inline constexpr int kGrey = 7;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightRed = 12;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

struct Cell {
  char32_t ch = U' ';
  int fg = -1;
  int bg = -1;
};

struct CursorPos {
  int row = 0;  // 0-based
  int col = 0;  // 0-based
};

inline bool operator==(const CursorPos& a, const CursorPos& b) {
  return a.row == b.row && a.col == b.col;
}

class VirtualScreen {
 public:
  explicit VirtualScreen(int rows = 25, int cols = 80);
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  void Feed(std::string_view bytes);

  // The PC colours that a cell in the terminal's default colours reads as
  // (-1, the default, keeps it apart from the 16).
  void SetDefaultColors(int fg, int bg);

  // What the terminal answers to queries (cursor position reports and the
  // like) goes to `reply`; by default it is dropped.
  void SetReplyHandler(std::function<void(std::string_view)> reply);

  int Rows() const;
  int Cols() const;

  // Rows and columns are 0-based. Outside the screen: a blank default cell.
  Cell CellAt(int row, int col) const;
  std::string RowText(int row) const;  // UTF-8, trailing blanks removed
  // A new size, as a terminal window that is resized.
  void Resize(int rows, int cols);
  std::string ScreenText() const;  // all rows joined with '\n'
  CursorPos Cursor() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// UTF-8 of one code point.
using test_support::Utf8;

// How often `part` occurs in `text` (not overlapping); `part` must not be empty.
std::size_t CountOf(std::string_view text, std::string_view part);

}  // namespace e2e
