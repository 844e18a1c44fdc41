// The PC text screen as it is drawn: text at the cursor in a colour
// attribute, the cursor moved the way the PC moves it, and what was drawn
// sent to the console in one go. Nothing here looks at the interrupt key:
// the screen's operations (screen.h) act on it once they have drawn, and the
// program's end (ending.h) draws its last "^C" here.
#pragma once

#include <string_view>

namespace console {

// Light grey on black, cursor at the top left, nothing waiting to be sent;
// the terminal's own wrap turned off. Part of InitConsole.
void ResetScreen();

// Sets the foreground colour (0 to 15) of the text attribute; the background
// stays as it is. Above 15, the blink bit is set too.
void SetTextColor(int color);

// Blanks the screen in the text attribute; cursor to the top left.
void DrawBlankScreen();

// Draws a text at the cursor in the text attribute. Bytes 7, 8, 10 and 13
// act (beep, left, down, to column 1); every other byte shows as its glyph.
void DrawText(std::string_view text);

// Sends what is still held back; the key waits and the program's ends call it.
void FlushConsole();

}  // namespace console
