// The PC text screen: text at the cursor in a colour attribute, the cursor
// moved the way the PC moves it.
#pragma once

#include <string_view>

namespace console {

// Light grey on black, cursor at the top left, nothing waiting to be sent;
// the terminal's own wrap turned off. Part of InitConsole.
void ResetScreen();

// Blanks the screen in the text attribute; cursor to the top left.
void ClearScreen();

// Sets the foreground colour (0 to 15) of the text attribute; the background
// stays as it is. Above 15, the blink bit is set too.
void SetTextColor(int color);

// Writes a text at the cursor in the text attribute. Bytes 7, 8, 10 and 13
// act (beep, left, down, to column 1); every other byte shows as its glyph.
void WriteText(std::string_view text);

// CR LF.
void WriteLineEnd();

// A plain line: the text in the colour in force, then a line end.
inline void WritePlainLine(std::string_view text) {
  WriteText(text);
  WriteLineEnd();
}

// Sends what is still held back; the key waits and the program's ends call it.
void FlushConsole();

}  // namespace console
