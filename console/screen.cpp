// Every screen operation ends with a look at the interrupt key. The bytes
// wait in the drawing's buffer until the program waits for a key or ends,
// so that a whole screen goes out in one write.
#include "console/screen.h"

#include "console/ending.h"

namespace console {

void ClearScreen() {
  DrawBlankScreen();
  EndIfInterrupted();
}

void WriteText(std::string_view text) {
  DrawText(text);
  EndIfInterrupted();
}

void WriteLineEnd() {
  WriteText("\r\n");
}

}  // namespace console
