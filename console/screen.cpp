// Screen output. The cursor is tracked here, the way the PC moves it: writing
// the last column moves to the next line at once, and below the last line the
// screen scrolls up. The terminal's own wrap is off while the program runs, so
// the terminal never wraps on its own. Colours are sent only when the colour
// of what is drawn really changes.
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/keyboard_internal.h"
#include "console/terminal.h"

namespace console {

namespace {

constexpr unsigned char kInitialAttribute = 0x07;  // light grey on black

unsigned char g_attribute = kInitialAttribute;
int g_sent_attribute = -1;  // the attribute the terminal draws in; -1 until sent
int g_row = 0;
int g_column = 0;
std::string g_output;

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to the
// terminal's (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int ForegroundSgr(unsigned char attribute) {
  const int color = attribute & 0x0F;
  return (color < 8 ? 30 : 90) + kPcToAnsi[color & 7];
}

void SendAttribute() {
  if (g_sent_attribute == g_attribute) return;
  const bool only_foreground =
      g_sent_attribute >= 0 && ((g_sent_attribute ^ g_attribute) & 0xF0) == 0;
  g_output += only_foreground ? "\x1b[" : "\x1b[0;";
  g_output += std::to_string(ForegroundSgr(g_attribute));
  if (!only_foreground) {
    g_output += ";";
    g_output += std::to_string(40 + kPcToAnsi[(g_attribute >> 4) & 7]);
    if (g_attribute & 0x80) g_output += ";5";
  }
  g_output += 'm';
  g_sent_attribute = g_attribute;
}

void MoveDown() {
  // At the last line the terminal scrolls the screen up by itself.
  if (g_row + 1 < TerminalRows()) ++g_row;
}

void AppendGlyph(unsigned char byte) {
  if (LocaleIsUtf8()) {
    AppendGlyphUtf8(g_output, byte);
  } else if (byte == 0) {
    g_output += ' ';  // shown as a blank, as on the PC
  } else if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) {
    // No glyph for a control byte in this character set; sent raw it would
    // act on the terminal instead of showing.
    g_output += '?';
  } else {
    g_output += static_cast<char>(byte);
  }
}

void PutByte(unsigned char byte) {
  switch (byte) {
    case 7:
      g_output += '\a';
      return;
    case 8:
      if (g_column > 0) {
        --g_column;
        g_output += '\b';
      }
      return;
    case 10:
      MoveDown();
      g_output += '\n';
      return;
    case 13:
      g_column = 0;
      g_output += '\r';
      return;
    default:
      break;
  }
  SendAttribute();
  AppendGlyph(byte);
  if (++g_column >= TerminalColumns()) {
    g_column = 0;
    MoveDown();
    g_output += "\r\n";
  }
}

// Every screen operation ends here: a pending interrupt is acted on. The
// bytes wait in the buffer until the program waits for a key, opens a file
// or ends, so that a whole screen goes out in one write.
void EndScreenOperation() {
  if (BreakPending()) ActOnBreak();
}

}  // namespace

void InitConsole() {
  OpenTerminal();
  g_attribute = kInitialAttribute;
  g_sent_attribute = -1;
  g_row = 0;
  g_column = 0;
  g_output = "\x1b[?7l";  // the terminal's own wrap off; the cursor is moved here
  ResetKeyboard();
}

void ClearScreen() {
  SendAttribute();
  g_output += "\x1b[H\x1b[2J";
  g_row = 0;
  g_column = 0;
  EndScreenOperation();
}

void SetTextColor(int color) {
  unsigned char attribute = static_cast<unsigned char>((g_attribute & 0x70) | (color & 0x0F));
  if (color > 15) attribute |= 0x80;
  g_attribute = attribute;
}

void WriteText(std::string_view text) {
  for (char c : text) PutByte(static_cast<unsigned char>(c));
  EndScreenOperation();
}

void WriteLineEnd() {
  WriteText("\r\n");
}

void FlushConsole() {
  if (g_output.empty()) return;
  WriteOutputBytes(g_output);
  g_output.clear();
}

void ShutdownConsole() {
  FlushConsole();
  RestoreTerminal();
}

}  // namespace console
