// The PC keyboard: one key code per ReadKey, a key without a character code
// as 0 and then its scan code.
#pragma once

namespace console {

// Waits for a key, with no echo. A key without a character code gives 0, and
// its scan code at the next call. The interrupt key, and the end of input,
// end the program (ending.h: EndInterrupted).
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

// No key pending and none queued. Part of InitConsole.
void ResetKeyboard();

}  // namespace console
