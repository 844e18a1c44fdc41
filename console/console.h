// The console: the screen and keyboard of the PC, on a terminal. Output and
// input of every other part of the program go through these operations.
#pragma once

#include <string_view>

#include "console/short_string.h"

namespace console {

// Prepares the terminal; called once, before anything is written.
void InitConsole();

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

// Waits for a key, with no echo. A key without a character code gives 0, and
// its scan code at the next call.
unsigned char ReadKey();

// A key code in upper case: only the letters a to z change.
inline unsigned char UpperCaseKey(unsigned char code) {
  return (code >= 'a' && code <= 'z') ? static_cast<unsigned char>(code - 'a' + 'A') : code;
}

// True when the last ReadKey returned a pending scan code, the second code of
// a key without a character code.
bool LastKeyWasScanCode();

// Drops a scan code left pending by the last ReadKey.
void DropPendingScanCode();

// Reads a typed line through the line editor: at most 126 characters, without
// its line end.
ShortString ReadLine();

// Writes out what is still buffered; the ends of the program call it.
void FlushConsole();

// Output flushed and the terminal put back as it was; for the program's end.
void ShutdownConsole();

}  // namespace console
