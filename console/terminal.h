// The terminal device under the console: raw mode and its restoration, the
// interrupt signals, and plain byte input and output. The only place of the
// console that talks to the operating system.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Opens the controlling terminal, or falls back to standard input and output
// (stream mode) when there is none; puts the terminal in raw mode and hooks
// the signals: the interrupt signals set the break, a signal that would end
// the process gives the terminal back first (and runs the fatal-signal
// clean-up), a stop gives it back until the program goes on, a resize is
// taken at the next write. Closed standard descriptors are held by
// /dev/null, so that no descriptor of the program takes their numbers.
// Called once.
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
// output never fails. A break stops the writing, and on the way out
// (BeginEnding) a terminal that takes nothing more is given up on; output
// that is gone for good (a closed pipe) ends the program as the interrupt
// key does: the break is set.
void WriteOutputBytes(std::string_view bytes);

// From here on the program is ending: output waits for the terminal only a
// moment.
void BeginEnding();

// True once after the program went on from a stop and took the terminal
// back: what the terminal draws in is to be sent again.
bool TerminalRetakenSinceAsked();

// A function run by the handler of a signal that ends the process, after the
// terminal is given back: async-signal-safe calls only.
void SetFatalSignalCleanup(void (*cleanup)());

// Drops keys typed but not yet read.
void DiscardTypeAhead();

// True once Ctrl-C, SIGTERM or SIGHUP has arrived and not yet been acted on.
bool BreakPending();
void ClearBreak();

// True when the process's standard output shows on the console: stream
// mode, or standard output is the terminal itself.
bool StandardOutputIsConsole();

// Puts the terminal back in the mode it had before OpenTerminal, without
// waiting for output to drain, and turns the signal handling back to the
// system's. Safe to call more than once.
void RestoreTerminal();

}  // namespace console
