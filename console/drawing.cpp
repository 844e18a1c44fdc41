// Screen output. The cursor is tracked here, the way the PC moves it: writing
// the last column moves to the next line at once, and below the last line the
// screen scrolls up. A terminal (or a stream) gets the screen as bytes: its
// own wrap is off while the program runs, so it never wraps on its own, and
// colours are sent only when the colour of what is drawn really changes. A
// cell screen (the Windows console) gets the glyphs drawn at their places,
// each run of them on one row in one attribute at once, and its scrolling.
#include "console/drawing.h"

#include <string>

#include "console/cp437.h"
#include "console/terminal.h"

namespace console {

namespace {

constexpr unsigned char kInitialAttribute = 0x07;  // light grey on black

struct ScreenState {
  unsigned char attribute = kInitialAttribute;
  int sent_attribute = -1;  // the attribute the terminal draws in; -1 until sent
  int row = 0;
  int column = 0;
  std::string output;  // bytes not sent yet

  bool cells = false;  // the console is a cell screen
  // On a cell screen: glyphs side by side on one row in one attribute, not
  // drawn yet.
  std::u16string run;
  int run_row = 0;
  int run_column = 0;
  unsigned char run_attribute = 0;
  // Where the console's cursor was last placed; -1 until it is. A key wait
  // places it only when it has moved since: each placing is a call to the
  // console, and under wine a round trip to another process, which a paste
  // of thousands of keys would make for every key.
  int placed_row = -1;
  int placed_column = -1;
};

ScreenState screen;

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to the
// terminal's (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int ForegroundSgr(unsigned char attribute) {
  const int color = attribute & 0x0F;
  return (color < 8 ? 30 : 90) + kPcToAnsi[color & 7];
}

void SendAttribute() {
  // Back from a stop, the terminal draws in its own colours again.
  if (TerminalRetakenSinceAsked()) screen.sent_attribute = -1;
  if (screen.sent_attribute == screen.attribute) return;
  const bool only_foreground =
      screen.sent_attribute >= 0 && ((screen.sent_attribute ^ screen.attribute) & 0xF0) == 0;
  screen.output += only_foreground ? "\x1b[" : "\x1b[0;";
  screen.output += std::to_string(ForegroundSgr(screen.attribute));
  if (!only_foreground) {
    screen.output += ";";
    screen.output += std::to_string(40 + kPcToAnsi[(screen.attribute >> 4) & 7]);
    if (screen.attribute & 0x80) screen.output += ";5";
  }
  screen.output += 'm';
  screen.sent_attribute = screen.attribute;
}

void DrawRun() {
  if (screen.run.empty()) return;
  DrawCells(screen.run_row, screen.run_column, screen.run, screen.run_attribute);
  screen.run.clear();
}

// A glyph at the cursor of a cell screen: it joins the run when it goes on
// from the run's end in the run's attribute.
void AddToRun(unsigned char byte) {
  const bool goes_on = !screen.run.empty() && screen.run_row == screen.row &&
                       screen.run_column + static_cast<int>(screen.run.size()) == screen.column &&
                       screen.run_attribute == screen.attribute;
  if (!goes_on) {
    DrawRun();
    screen.run_row = screen.row;
    screen.run_column = screen.column;
    screen.run_attribute = screen.attribute;
  }
  screen.run.push_back(static_cast<char16_t>(GlyphCodePoint(byte)));
}

void MoveDown() {
  if (screen.row + 1 < TerminalRows()) {
    ++screen.row;
  } else if (screen.cells) {
    // At the last line a terminal scrolls the screen up by itself; a cell
    // screen is scrolled here.
    DrawRun();
    ScrollCellsUp(screen.attribute);
  }
}

void AppendGlyph(unsigned char byte) {
  if (LocaleIsUtf8()) {
    AppendGlyphUtf8(screen.output, byte);
  } else if (byte == 0) {
    screen.output += ' ';  // shown as a blank, as on the PC
  } else if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) {
    // No glyph for a control byte in this character set; sent raw it would
    // act on the terminal instead of showing.
    screen.output += '?';
  } else {
    screen.output += static_cast<char>(byte);
  }
}

void PutByte(unsigned char byte) {
  switch (byte) {
    case 7:
      if (screen.cells) {
        DrawRun();
        SoundBell();
      } else {
        screen.output += '\a';
      }
      return;
    case 8:
      if (screen.column > 0) {
        --screen.column;
        if (!screen.cells) screen.output += '\b';
      }
      return;
    case 10:
      MoveDown();
      if (!screen.cells) screen.output += '\n';
      return;
    case 13:
      screen.column = 0;
      if (!screen.cells) screen.output += '\r';
      return;
    default:
      break;
  }
  if (screen.cells) {
    AddToRun(byte);
  } else {
    SendAttribute();
    AppendGlyph(byte);
  }
  if (++screen.column >= TerminalColumns()) {
    screen.column = 0;
    MoveDown();
    if (!screen.cells) screen.output += "\r\n";
  }
}

}  // namespace

void ResetScreen() {
  screen = ScreenState{};
  screen.cells = HasCellScreen();
  // The terminal's own wrap off; the cursor is moved here. A cell screen's
  // device has turned its wrap off itself.
  if (!screen.cells) screen.output = "\x1b[?7l";
}

void DrawBlankScreen() {
  if (screen.cells) {
    // What was written goes to the screen first, as on a terminal: a console
    // that shows each change (wine's in a terminal) shows it too.
    DrawRun();
    BlankCells(screen.attribute);
  } else {
    SendAttribute();
    screen.output += "\x1b[H\x1b[2J";
  }
  screen.row = 0;
  screen.column = 0;
}

void SetTextColor(int color) {
  unsigned char attribute = static_cast<unsigned char>((screen.attribute & 0x70) | (color & 0x0F));
  if (color > 15) attribute |= 0x80;
  screen.attribute = attribute;
}

void DrawText(std::string_view text) {
  for (char c : text) PutByte(static_cast<unsigned char>(c));
}

void FlushConsole() {
  if (screen.cells) {
    DrawRun();
    if (screen.row != screen.placed_row || screen.column != screen.placed_column) {
      PlaceCursor(screen.row, screen.column);
      screen.placed_row = screen.row;
      screen.placed_column = screen.column;
    }
    return;
  }
  if (screen.output.empty()) return;
  WriteOutputBytes(screen.output);
  screen.output.clear();
}

}  // namespace console
