// Screen output. The cursor is tracked here, the way the PC moves it: writing
// the last column moves to the next line at once, and below the last line the
// screen scrolls up. The terminal's own wrap is off while the program runs, so
// the terminal never wraps on its own. Colours are sent only when the colour
// of what is drawn really changes.
#include "console/screen.h"

#include <string>

#include "console/cp437.h"
#include "console/keyboard.h"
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

void MoveDown() {
  // At the last line the terminal scrolls the screen up by itself.
  if (screen.row + 1 < TerminalRows()) ++screen.row;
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
      screen.output += '\a';
      return;
    case 8:
      if (screen.column > 0) {
        --screen.column;
        screen.output += '\b';
      }
      return;
    case 10:
      MoveDown();
      screen.output += '\n';
      return;
    case 13:
      screen.column = 0;
      screen.output += '\r';
      return;
    default:
      break;
  }
  SendAttribute();
  AppendGlyph(byte);
  if (++screen.column >= TerminalColumns()) {
    screen.column = 0;
    MoveDown();
    screen.output += "\r\n";
  }
}

// Every screen operation ends here: a pending interrupt is acted on. The
// bytes wait in the buffer until the program waits for a key, opens a file
// or ends, so that a whole screen goes out in one write.
void EndScreenOperation() {
  if (BreakPending()) ActOnBreak();
}

}  // namespace

void ResetScreen() {
  screen = ScreenState{};
  screen.output = "\x1b[?7l";  // the terminal's own wrap off; the cursor is moved here
}

void ClearScreen() {
  SendAttribute();
  screen.output += "\x1b[H\x1b[2J";
  screen.row = 0;
  screen.column = 0;
  EndScreenOperation();
}

void SetTextColor(int color) {
  unsigned char attribute = static_cast<unsigned char>((screen.attribute & 0x70) | (color & 0x0F));
  if (color > 15) attribute |= 0x80;
  screen.attribute = attribute;
}

void WriteText(std::string_view text) {
  for (char c : text) PutByte(static_cast<unsigned char>(c));
  EndScreenOperation();
}

void WriteLineEnd() {
  WriteText("\r\n");
}

void FlushConsole() {
  if (screen.output.empty()) return;
  WriteOutputBytes(screen.output);
  screen.output.clear();
}

}  // namespace console
