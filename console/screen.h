// The PC text screen's operations: each draws (drawing.h), then acts on an
// interrupt key that has come meanwhile ("^C", a line end, exit code 255;
// ending.h).
#pragma once

#include <string_view>

#include "console/drawing.h"

namespace console {

// Blanks the screen in the text attribute; cursor to the top left.
void ClearScreen();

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

}  // namespace console
