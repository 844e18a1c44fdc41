// The program's end, every way it comes, carried out in this one place: an
// end with an exit code, the failure stop with its message, the interrupt
// key (at a key wait, a screen write, or between the chunks of a long file
// operation), memory that cannot be had, and the ways from outside the
// program's own steps: a signal that ends the process, an exception that no
// one catches, on Windows the console's control handler. The system's hooks
// for the interrupt key and for a stop from outside are the ending's too.
// Whatever the way, the terminal is restored first, then the file layer's
// clean-up (SetFileCleanUp) removes an unfinished new file.
#pragma once

#include <cstddef>
#include <string_view>

namespace console {

// The exit code of a program ended by the interrupt key.
inline constexpr int kInterruptedExitCode = 255;

// The failure stop's number when memory cannot be had: heap overflow.
inline constexpr int kHeapOverflow = 203;

// Hooks the ways out that come from outside the program's own steps: memory
// that cannot be had (the new handler), an exception that no one catches
// (the terminate handler), and the system's own (InstallSystemEndings). Part
// of InitConsole, before the terminal is opened.
void InstallEndings();

// Registers the file layer's clean-up, which removes an unfinished new file.
// It runs once, on every way out, after the terminal is back; also from a
// signal handler, so it makes async-signal-safe calls only.
void SetFileCleanUp(void (*clean_up)());

// The program's own ends, EndProgram, FailureStop and EndInterrupted. Each
// runs once: a second end that begins while one is under way (memory that
// runs out in the middle of it, a failure stop called from its clean-up)
// writes no second message; EndAbnormally, and the process ends at once
// with the second end's code.

// Console output written out, the terminal restored, the clean-up run, then
// the process ends with the code.
[[noreturn]] void EndProgram(int exit_code);

// The failure stop: the console written out and restored, then
// "Runtime error NNN at SSSS:OOOO." on standard output (on the console too
// when standard output goes elsewhere), the clean-up, and the error number
// as the exit code. Needs no memory: it also ends a program that has none.
[[noreturn]] void FailureStop(int error_number, const char* source_file, unsigned line);

// The interrupt key's end (also SIGTERM, SIGHUP, a closed window, the end of
// input, output gone for good): type-ahead dropped, "^C" and a line end
// written, and the program ended with exit code 255.
[[noreturn]] void EndInterrupted();

// Where the program may stop: at the end of a screen operation, and between
// the chunks of a long read or write. When the interrupt key has come, the
// program ends as EndInterrupted says.
void EndIfInterrupted();

// A way out that skips the program's own end (a signal that ends the
// process, an exception that no one catches, a closed window that the
// program does not end in time, a second end that begins while one is under
// way): the terminal restored and the clean-up run, each once whichever way
// comes first. The caller, or the system, then ends the process.
// Async-signal-safe.
void EndAbnormally();

// The system's part of the ending, one file per platform (ending_posix.cpp:
// the signals; ending_windows.cpp: the console's control handler, the
// unhandled-exception filter, the SIGABRT handler). InstallSystemEndings
// hooks them, as part of InstallEndings. HoldStops, on the way out just
// before the terminal is restored, makes a stop from outside wait until the
// process has ended (on Windows there are none).
void InstallSystemEndings();
void HoldStops();
// The rest of the system's hooks, which can wait until the first frame is
// out (on POSIX the signals that only come from outside, held until then);
// InstallEndingsLeft calls it once.
void InstallLaterSystemEndings();

// Once the first frame is out: the hooks that could wait (the key wait
// calls it; only the first call does anything).
void InstallEndingsLeft();

// The failure stop's message, "Runtime error NNN at SSSS:OOOO." and CR LF,
// made in a buffer of its own, without allocating. NNN is the error number
// in three digits. SSSS names the source file of the place (a 16-bit hash of
// its base name), OOOO its line: each place that stops is told apart.
struct FailureMessage {
  static constexpr std::size_t kSize = 33;
  char text[kSize];
  std::string_view Text() const { return {text, kSize}; }
  std::string_view Place() const { return Text().substr(21, 9); }  // "SSSS:OOOO"
};
FailureMessage MakeFailureMessage(int error_number, const char* source_file, unsigned line);

}  // namespace console
