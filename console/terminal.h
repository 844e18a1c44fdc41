// The device under the console: its mode and the restoration of it, the
// interrupt key, and input and output. The only place of the console that
// talks to the operating system; each platform has its own implementation
// (terminal_posix.cpp, terminal_windows.cpp), chosen by the build.
//
// A terminal, and a stream (stdin and stdout when there is no console), take
// bytes: the screen sends text and escape sequences, and the keys arrive as
// bytes that the key decoder reads. The Windows console is a screen of
// character cells instead, written at given places, and its keys arrive as
// key events: then the screen and the keyboard use the cell functions below.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/key_codes.h"

namespace console {

// Opens the console: on POSIX the controlling terminal, on Windows CONIN$
// and CONOUT$; or falls back to standard input and output (stream mode) when
// there is none. Puts it in the program's mode. On POSIX a resize is taken at
// the next write, and closed standard descriptors are held by /dev/null, so
// that no descriptor of the program takes their numbers. The signals and the
// control handler that set the break or stop the program are the ending's
// (ending_posix.cpp, ending_windows.cpp), hooked before. Called once.
void OpenTerminal();

bool IsStreamMode();
bool LocaleIsUtf8();
int TerminalColumns();
int TerminalRows();

enum class InputResult { kInput, kTimeout, kEndOfInput, kInterrupt };

// Waits for input bytes and appends them to `out`; `timeout_ms` < 0 waits
// without limit. An interrupt signal ends the wait at once.
InputResult ReadInputBytes(std::string& out, int timeout_ms);

// Writes all the bytes in one go (as far as the device takes them); console
// output never fails. A break stops the writing, and on the way out
// (BeginLastOutput) a terminal that takes nothing more is given up on; output
// that is gone for good (a closed pipe) ends the program as the interrupt
// key does: the break is set. A cell screen takes them as text at its
// cursor, as the console's own output (the failure message, once the console
// is given back).
void WriteOutputBytes(std::string_view bytes);

// From here on the output is the program's last: a break no longer stops
// it, and it waits for the terminal a moment at most.
void BeginLastOutput();

// True once after the program went on from a stop and took the terminal
// back: what the terminal draws in is to be sent again.
bool TerminalRetakenSinceAsked();

// Writes the bytes to the process's standard output (the failure message);
// its errors are dropped.
void WriteToStandardOutput(std::string_view bytes);

// Drops keys typed but not yet read.
void DiscardTypeAhead();

// The interrupt key (or SIGTERM, SIGHUP, a closed window) has come: the
// break is set and a wait for input or for room to write ends at once. Safe
// in a signal handler and on another thread.
void SetBreak();

// True once the break is set and not yet acted on.
bool BreakPending();
void ClearBreak();

// A stop from outside (on POSIX, SIGTSTP, SIGTTIN, SIGTTOU): the terminal as
// it was before OpenTerminal until the program goes on, when the next write
// or key wait (a wait under way ends to see to it) puts the program's mode
// back. Nothing in stream mode, nor once the terminal is restored; the
// Windows console is never stopped. Safe in a signal handler.
void LendTerminal();

// True when the process's standard output shows on the console: stream
// mode, or standard output is the terminal itself.
bool StandardOutputIsConsole();

// The terminal as it was before OpenTerminal, for good, on every way out:
// its mode (on Windows also its colours and code pages) put back without
// waiting for output to drain, then its own wrap and default colours, for
// which the output waits a moment at most. The first call does it, from
// whichever way comes first; safe in a signal handler and on another thread.
void RestoreTerminal();

// The cell screen: true when the console is one (the Windows console; never
// in stream mode). Rows and columns count from 0 at the top left of the
// screen (TerminalColumns by TerminalRows); attributes are the PC's (the
// foreground in the low four bits, the background in bits 4-6, bit 7 blink).
// What these functions draw shows at once.
bool HasCellScreen();

// Draws the glyphs side by side from the place on, within the row.
void DrawCells(int row, int column, std::u16string_view glyphs, unsigned char attribute);

// Moves the screen's lines up by one; the new last line is blank in the
// attribute.
void ScrollCellsUp(unsigned char attribute);

// Blanks the whole screen in the attribute.
void BlankCells(unsigned char attribute);

// Puts the cursor at the place.
void PlaceCursor(int row, int column);

void SoundBell();

// Waits for keys of the cell screen's keyboard and appends their codes:
// kInput, or kInterrupt (the break, which also ends the wait at once), or
// kEndOfInput when no key can come any more.
InputResult ReadConsoleKeys(std::vector<Key>& keys);

}  // namespace console
