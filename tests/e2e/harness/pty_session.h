// End-to-end test harness: runs the real kcfg binary in a pseudo-terminal of
// 80x25, feeds everything it writes into libvterm, and lets a test send keys,
// wait for what the screen shows (always with a deadline), read cells with
// their colours, the cursor, the exit status, and the terminal's mode.
#pragma once

#include <sys/resource.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness/virtual_screen.h"

namespace e2e {

using namespace std::chrono_literals;

struct ResourceLimit {
  int resource;  // RLIMIT_NOFILE, RLIMIT_FSIZE, ...
  rlim_t value;
};

struct Options {
  std::string cwd;                    // the directory the program starts in
  std::vector<std::string> env;       // extra NAME=VALUE entries (LANG=C.UTF-8 is set by default)
  bool as_unprivileged_user = false;  // drop to the user "nobody" before exec
  std::vector<ResourceLimit> limits;  // set in the child before exec
  std::string program;                // defaults to the kcfg binary under test (KCFG_BINARY)
  // A command that runs the program for it, such as an emulator and its
  // arguments; the program's path and arguments follow it. Empty: the
  // program is executed itself, or under wine when it is a Windows program
  // (windows_program.h).
  std::vector<std::string> emulator;
  // Run in the child after fork and before exec (after the limits), for
  // special set-ups such as a private mount namespace. Must not throw.
  std::function<void()> child_setup;
  int rows = 25;
  int cols = 80;
  std::vector<std::string> args;  // command-line arguments after the program's name
  // Started the way a shell with job control starts a job: in a process
  // group of its own, the terminal's foreground group, below a session
  // leader that waits for it; so that a stop signal really stops it.
  bool as_job = false;
};

// For child_setup, in the child before exec: reports `step` and errno's
// reason on standard error and ends the child with exit code 126.
[[noreturn]] void ChildSetupFailed(const char* step);

// For child_setup: a mount namespace of the child's own, private from the
// root down, so that no mount made in it is seen outside (and none made
// outside reaches it). Fails the child when that cannot be had.
void EnterPrivateMountNamespace();

// A binary under test: the one this build made (`built`), unless the
// environment variable names another, as the test command does to run these
// tests against the sanitizer build's binaries.
std::string ProgramUnderTest(const char* variable, const char* built);

// Options that start the program in `cwd`, everything else as by default.
inline Options OptionsIn(const std::string& cwd) {
  Options options;
  options.cwd = cwd;
  return options;
}

struct ExitStatus {
  bool exited = false;  // ended by exit(); false when killed by a signal
  int code = -1;        // the exit code when exited
  int signal = 0;       // the signal when killed
};

// The screen's text (ScreenText) as it stood at one moment, and how many
// bytes of output had come by then.
struct ScreenMoment {
  std::size_t output_length = 0;
  std::string text;
};

class PtySession {
 public:
  explicit PtySession(const Options& options);
  ~PtySession();  // kills the child if still running
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Bytes to the program, as a terminal would send them for typed keys.
  // Keys sent before the first screen has appeared may be lost: the program
  // flushes type-ahead when it sets up the terminal. Ctrl-C ("\x03") makes
  // the kernel discard the program's output that has not been read yet
  // (the terminal's interrupt flush), so wait until everything before it is
  // on the screen, its line end included, before sending it. Behind wine's
  // console, it first waits until that console reads the terminal key by
  // key.
  void Send(const std::string& bytes);

  // Pumps the program's output into the screen until `condition` holds or
  // the deadline passes; returns whether it held.
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 5s);

  // Waits until `text` appears anywhere on the screen / on `row`.
  bool WaitForText(const std::string& text, std::chrono::milliseconds deadline = 5s);
  bool WaitForRowText(int row, const std::string& text, std::chrono::milliseconds deadline = 5s);

  // Waits until the cursor is at (row, col).
  bool WaitForCursor(int row, int col, std::chrono::milliseconds deadline = 5s);

  // Waits until the program has been idle (no output) for `quiet`, at most `deadline`.
  void WaitForQuiet(std::chrono::milliseconds quiet = 150ms,
                    std::chrono::milliseconds deadline = 5s);

  // The screen, as libvterm holds it. Rows and columns are 0-based.
  Cell CellAt(int row, int col) const;
  std::string RowText(int row) const;  // UTF-8, trailing blanks removed
  std::string ScreenText() const;      // all rows joined with '\n'
  CursorPos Cursor() const;
  const VirtualScreen& Screen() const;

  // Every byte the program wrote to the terminal so far, and how many reads
  // of the master side brought them.
  const std::string& RawOutput() const;
  std::size_t OutputReads() const;
  // How often `part` occurs in RawOutput(), e.g. "\x1b[2J" for screen clears.
  std::size_t CountInOutput(std::string_view part) const;

  // Waits for the program to end (pumping output meanwhile). Returns nullopt
  // on timeout.
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds deadline = 5s);

  // Without waiting: takes the output that is there, and the exit status if
  // the program has ended (nullopt while it runs).
  std::optional<ExitStatus> CheckExit();

  // Signals the program (SIGINT, SIGTERM, SIGHUP, SIGKILL); started as a
  // job, the job.
  void Kill(int signal);

  // How many bytes of the program's output wait in the terminal, unread.
  std::size_t UnreadOutput() const;

  // Writes as much of the bytes as the terminal takes now, reading none of
  // the program's output meanwhile; gives how many went.
  std::size_t SendWithoutReading(const std::string& bytes);

  // Waits for the program to end, reading none of its output: a terminal
  // whose output has stalled. Returns nullopt on timeout.
  std::optional<ExitStatus> WaitForExitWithoutReading(std::chrono::milliseconds deadline = 5s);

  // For a program started as a job: waits until it has stopped (SIGTSTP and
  // the like), or until it runs again; true when it came to that state.
  // Output is read meanwhile.
  bool WaitForStop(std::chrono::milliseconds deadline = 5s);
  bool WaitForRunning(std::chrono::milliseconds deadline = 5s);

  // Resizes the terminal, as a window that changes: the program gets
  // SIGWINCH, and the screen here takes the new size.
  void Resize(int rows, int cols);

  // Closes the terminal's master side, as when a line drops: the kernel hangs
  // up the terminal (SIGHUP to the program). No output is read after this
  // and CurrentMode() returns a zeroed mode; WaitForExit still reaps the
  // program.
  void HangUp();

  // The terminal's mode as the program started under it, and as it is now.
  // CurrentMode() reads the slave's mode through the master side, so it is
  // still there after the program has ended.
  const termios& ModeBeforeStart() const;
  termios CurrentMode() const;

  int ChildPid() const;

  // Whether a console of its own stands between the program and the
  // terminal: wine's, for a Windows program. It keeps the screen itself and
  // writes to the terminal what has changed when it sees fit, so the bytes
  // on the terminal are not the program's own (a clear comes as blanks and
  // line erases, a redraw of an unchanged screen not at all) and the screen
  // can only be read as it stands. It draws its grey on black in the
  // terminal's default colours, which the screen reads as grey (7) on
  // black (0).
  bool ConsoleOfItsOwn() const;

  // Behind a console of its own: the screen after each of the console's
  // updates so far, in order (wine hides the cursor as it begins one, and
  // writes each change of the program's console as it comes), the screen
  // as it stands now last. What a clear or a redraw was can only be told
  // from these. Empty for a program on the terminal itself.
  const std::vector<ScreenMoment>& Moments() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// For a failure message: whether the program still runs or how it ended,
// how much it wrote (the first bytes, as VisibleBytes), and the screen.
std::string WhatTheProgramShowed(PtySession& s);

// Bytes for a failure message: printable ASCII as it is, every other byte
// as \xHH.
std::string VisibleBytes(std::string_view bytes);

// The cooked mode of a normal login terminal that every session starts in:
// canonical input with echo, signal keys, CR to NL on input, NL to CR NL on
// output, XON/XOFF, 8 bits, 38400 baud, the usual control characters.
termios SaneMode();

// True when the two modes are the same in every field that matters
// (flags, control characters, speeds).
bool SameMode(const termios& a, const termios& b);

// A run of the program with no terminal at all: it is made a session leader
// of its own without a controlling terminal (so /dev/tty cannot be opened and
// it works in stream mode), standard input is a pipe that gets `stdin_bytes`
// and is then closed, standard output and error go to one pipe. Options work
// as for PtySession (rows and cols do not apply). When the deadline passes the
// program is killed (SIGKILL) and timed_out is set.
struct StreamRun {
  std::string output;
  ExitStatus status;
  bool timed_out = false;
};
StreamRun RunWithoutTerminal(const Options& options, const std::string& stdin_bytes,
                             std::chrono::milliseconds deadline = 5s);
StreamRun RunWithoutTerminal(const std::string& cwd, const std::string& stdin_bytes,
                             std::chrono::milliseconds deadline = 5s);

// A fresh directory under the system's temporary directory, removed (with
// everything in it, permissions restored first) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// File helpers for fixtures: exact bytes in, exact bytes out.
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);  // throws when missing
bool PathExists(const std::string& path);
std::vector<std::string> ListDirectory(const std::string& path);  // names, sorted, without . and ..

}  // namespace e2e
