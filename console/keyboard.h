// The PC keyboard: one key code per ReadKey, a key without a character code
// as 0 and then its scan code; and the interrupt key.
#pragma once

namespace console {

// The exit code of a program ended by the interrupt key.
inline constexpr int kInterruptedExitCode = 255;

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

// No key pending and none queued. Part of InitConsole.
void ResetKeyboard();

// The interrupt key's effect, at the end of a key wait or a screen write:
// type-ahead dropped, "^C" and a line end written, and the program ended
// with exit code 255.
[[noreturn]] void ActOnBreak();

}  // namespace console
