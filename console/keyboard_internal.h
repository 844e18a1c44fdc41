// Shared between the screen and keyboard halves of the console.
#pragma once

namespace console {

// Clears the pending scan code and the queue of decoded keys.
void ResetKeyboard();

// The interrupt key's effect: type-ahead dropped, "^C" and a line end
// written, and the program ended with exit code 255.
[[noreturn]] void ActOnBreak();

}  // namespace console
