// End-to-end test harness: runs the real kcfg binary in a pseudo-terminal of
// 80x25, feeds everything it writes into libvterm, and lets a test send keys,
// wait for what the screen shows (always with a deadline), read cells with
// their colours, the cursor, the exit status, and the terminal's mode.
#pragma once

#include <termios.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// The PC palette index (0-15) of a cell's colour, as the program chose it:
// blue 1, green 2, cyan 3, red 4, magenta 5, brown 6, grey 7, and 8-15 the
// bright ones. -1 for the terminal's default colour.
struct Cell {
  char32_t ch = U' ';
  int fg = -1;
  int bg = -1;
};

struct CursorPos {
  int row = 0;  // 0-based
  int col = 0;  // 0-based
};

struct ResourceLimit {
  int resource;  // RLIMIT_NOFILE, RLIMIT_FSIZE, ...
  rlim_t value;
};

struct Options {
  std::string cwd;                  // the directory the program starts in
  std::vector<std::string> env;     // extra NAME=VALUE entries (LANG=C.UTF-8 is set by default)
  bool as_unprivileged_user = false;  // drop to the user "nobody" before exec
  std::vector<ResourceLimit> limits;  // set in the child before exec
  std::string program;                // defaults to the kcfg binary under test
  // Run in the child after fork and before exec (after the limits), for
  // special set-ups such as a private mount namespace. Must not throw.
  std::function<void()> child_setup;
  int rows = 25;
  int cols = 80;
};

struct ExitStatus {
  bool exited = false;  // ended by exit(); false when killed by a signal
  int code = -1;        // the exit code when exited
  int signal = 0;       // the signal when killed
};

class PtySession {
 public:
  explicit PtySession(const Options& options);
  ~PtySession();  // kills the child if still running
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Bytes to the program, as a terminal would send them for typed keys.
  void Send(const std::string& bytes);

  // Pumps the program's output into the screen until `condition` holds or
  // the deadline passes; returns whether it held.
  bool WaitUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds deadline = 5s);

  // Waits until `text` appears anywhere on the screen / on `row`.
  bool WaitForText(const std::string& text, std::chrono::milliseconds deadline = 5s);
  bool WaitForRowText(int row, const std::string& text, std::chrono::milliseconds deadline = 5s);

  // Waits until the program has been idle (no output) for `quiet`, at most `deadline`.
  void WaitForQuiet(std::chrono::milliseconds quiet = 150ms, std::chrono::milliseconds deadline = 5s);

  // The screen, as libvterm holds it. Rows and columns are 0-based.
  Cell CellAt(int row, int col) const;
  std::string RowText(int row) const;     // UTF-8, trailing blanks removed
  std::string ScreenText() const;         // all rows joined with '\n'
  CursorPos Cursor() const;

  // Every byte the program wrote to the terminal so far, and how many reads
  // of the master side brought them.
  const std::string& RawOutput() const;

  // Waits for the program to end (pumping output meanwhile). Returns nullopt
  // on timeout.
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds deadline = 5s);

  // Signals the program (SIGINT, SIGTERM, SIGHUP, SIGKILL).
  void Kill(int signal);

  // The terminal's mode as the program started under it, and as it is now.
  const termios& ModeBeforeStart() const;
  termios CurrentMode() const;

  int ChildPid() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when the two modes are the same in every field that matters
// (flags, control characters, speeds).
bool SameMode(const termios& a, const termios& b);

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
