// The terminal device under the console: raw mode and its restoration, the
// interrupt signals, and plain byte input and output. The only place of the
// console that talks to the operating system.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Opens the controlling terminal, or falls back to standard input and output
// (stream mode) when there is none; puts the terminal in raw mode and hooks
// the interrupt signals. Called once.
void OpenTerminal();

bool IsStreamMode();
bool LocaleIsUtf8();
int TerminalColumns();
int TerminalRows();

enum class InputResult { kBytes, kTimeout, kEndOfInput, kInterrupt };

// Waits for input bytes and appends them to `out`; `timeout_ms` < 0 waits
// without limit. An interrupt signal ends the wait at once.
InputResult ReadInputBytes(std::string& out, int timeout_ms);

// Writes all the bytes in one go (as far as the device takes them); console
// output never fails, so errors are dropped.
void WriteOutputBytes(std::string_view bytes);

// Drops keys typed but not yet read.
void DiscardTypeAhead();

// True once Ctrl-C, SIGTERM or SIGHUP has arrived and not yet been acted on.
bool BreakPending();
void ClearBreak();

// True when the process's standard output shows on the console: stream
// mode, or standard output is the terminal itself.
bool StandardOutputIsConsole();

// Puts the terminal back in the mode it had before OpenTerminal and turns the
// signal handling back to the system's. Safe to call more than once.
void RestoreTerminal();

}  // namespace console
