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
// there is none. Puts it in the program's mode and, on POSIX, hooks the
// interrupt key (Ctrl-C, SIGTERM, SIGHUP), which sets the break (on Windows
// the ending's control handler sets it: ending_windows.cpp). On POSIX a stop
// gives the terminal back until the program goes on, a resize is taken at
// the next write, and closed standard descriptors are held by /dev/null, so
// that no descriptor of the program takes their numbers. Called once.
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
// (BeginEnding) a terminal that takes nothing more is given up on; output
// that is gone for good (a closed pipe) ends the program as the interrupt
// key does: the break is set. A cell screen takes them as text at its
// cursor, as the console's own output (the failure message, once the console
// is given back).
void WriteOutputBytes(std::string_view bytes);

// From here on the program is ending: output waits for the terminal only a
// moment.
void BeginEnding();

// True once after the program went on from a stop and took the terminal
// back: what the terminal draws in is to be sent again.
bool TerminalRetakenSinceAsked();

// The terminal as it was before OpenTerminal, at once and for good, for a
// way out that skips the program's own end: safe in a signal handler and on
// another thread, and it waits for nothing.
void GiveTerminalBackAtOnce();

// Writes the bytes to the process's standard output (the failure message);
// its errors are dropped.
void WriteToStandardOutput(std::string_view bytes);

// Drops keys typed but not yet read.
void DiscardTypeAhead();

// True once the interrupt key (or SIGTERM, SIGHUP, a closed window) has
// arrived and not yet been acted on.
bool BreakPending();
void ClearBreak();

// True when the process's standard output shows on the console: stream
// mode, or standard output is the terminal itself.
bool StandardOutputIsConsole();

// Puts the terminal back in the mode it had before OpenTerminal (on Windows
// also its colours and code pages), without waiting for output to drain, and
// turns the signal handling back to the system's. Safe to call more than once.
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
