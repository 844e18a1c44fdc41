// The console on POSIX: the controlling terminal (or standard input and
// output), its termios mode, its size, and bytes in and out. The signals
// that set the break or stop the program are the ending's (ending_posix.cpp);
// they reach the terminal through SetBreak and LendTerminal.
#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>

#include "console/locale_name.h"

namespace console {

namespace {

// Sent when the terminal is given back, whatever the way: the terminal's own
// wrap back on, and its default colours.
constexpr char kLeaveSequence[] = "\x1b[?7h\x1b[0m";
// Sent when the program has the terminal: the PC's wrap is the program's.
constexpr char kTakeSequence[] = "\x1b[?7l";

// On the way out, output waits this long at most for the terminal to take
// more, and goes in pieces small enough for a terminal that has room to
// take them at once.
constexpr int kEndingWaitMs = 200;
constexpr std::size_t kEndingPiece = 256;

// The signal handlers read and write this too: what they touch is set up
// before OpenTerminal says the terminal is open, or is a volatile
// sig_atomic_t.
struct TerminalState {
  int input_fd = STDIN_FILENO;
  int output_fd = STDOUT_FILENO;
  bool stream_mode = true;
  bool utf8 = false;
  int columns = 80;
  int rows = 25;

  volatile sig_atomic_t opened = 0;
  bool have_saved_mode = false;
  termios saved_mode{};
  termios program_mode{};
  volatile sig_atomic_t given_back = 0;  // the saved mode is in force again
  volatile sig_atomic_t ended = 0;       // restored for good

  volatile sig_atomic_t break_pending = 0;
  volatile sig_atomic_t resized = 0;    // SIGWINCH since the size was read
  volatile sig_atomic_t continued = 0;  // back from a stop: the program's mode is to return
  bool retaken = false;                 // the mode came back; the screen has not asked yet
  volatile sig_atomic_t ending = 0;     // the last output: it waits no more
  int wake_pipe[2] = {-1, -1};          // a signal handler writes here to end a wait
};

TerminalState terminal;

// What the ending's signal handlers call (SetBreak, LendTerminal,
// RestoreTerminal, and the WriteOutputBytes of a terminal restored) makes
// async-signal-safe calls only: WriteRaw, PutSavedModeBack and WakeWaits
// below, poll and write.

void WriteRaw(const char* bytes, std::size_t size) {
  [[maybe_unused]] const ssize_t n = write(terminal.output_fd, bytes, size);
}

// The saved mode in force again, at once, without waiting for output to
// drain. True when it was not yet: the leave sequence is then to follow.
bool PutSavedModeBack() {
  if (!terminal.opened || terminal.given_back) return false;
  terminal.given_back = 1;
  if (terminal.have_saved_mode) tcsetattr(terminal.input_fd, TCSANOW, &terminal.saved_mode);
  return true;
}

void WakeWaits() {
  if (terminal.wake_pipe[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(terminal.wake_pipe[1], &b, 1);
  }
}

// The window's size is the screen's alone, not a way the program ends or
// stops: its handler stays here, with the size it marks as to be read again.
void OnResize(int) {
  terminal.resized = 1;
}

// The program's own descriptors never take the numbers of standard input,
// output and error: a closed one is held by /dev/null, read-only, so that
// input ends at once and output fails.
void HoldStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

// The wake pipe, which ends a wait when a signal comes, and the resize's
// handler: a window, and so a size, only a terminal has.
void PrepareSignalHooks() {
  if (pipe2(terminal.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    terminal.wake_pipe[0] = terminal.wake_pipe[1] = -1;
  }
  if (terminal.stream_mode) return;
  struct sigaction resize {};
  sigemptyset(&resize.sa_mask);
  resize.sa_handler = OnResize;
  resize.sa_flags = static_cast<int>(SA_RESTART);
  sigaction(SIGWINCH, &resize, nullptr);
}

// The terminal's mode as it was (read as the terminal was opened) becomes
// the program's.
void EnterRawMode() {
  termios mode = terminal.saved_mode;
  terminal.have_saved_mode = true;
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF | IXANY | INPCK);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
  mode.c_lflag |= ISIG | NOFLSH;  // Ctrl-C stays the interrupt key; the screen output is kept
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  const cc_t disabled = _POSIX_VDISABLE;
  mode.c_cc[VQUIT] = disabled;
  mode.c_cc[VSUSP] = disabled;
#ifdef VDSUSP
  mode.c_cc[VDSUSP] = disabled;
#endif
  terminal.program_mode = mode;
  tcsetattr(terminal.input_fd, TCSAFLUSH, &mode);
}

void ReadTerminalSize() {
  winsize size{};
  if (ioctl(terminal.output_fd, TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0) terminal.columns = size.ws_col;
    if (size.ws_row > 0) terminal.rows = size.ws_row;
  }
}

// After a stop: the program's mode and its wrap again, once it goes on.
void RetakeIfContinued() {
  if (!terminal.continued || terminal.ended) return;
  terminal.continued = 0;
  terminal.given_back = 0;
  if (terminal.have_saved_mode) tcsetattr(terminal.input_fd, TCSANOW, &terminal.program_mode);
  WriteRaw(kTakeSequence, sizeof kTakeSequence - 1);
  terminal.retaken = true;
  terminal.resized = 1;  // the window may have changed meanwhile
}

// Waits until the output takes more bytes, a signal plays the interrupt key,
// or, on the way out, the wait is over. True when it takes more.
bool WaitForOutputRoom() {
  pollfd fds[2] = {{terminal.output_fd, POLLOUT, 0}, {terminal.wake_pipe[0], POLLIN, 0}};
  const nfds_t count = terminal.wake_pipe[0] >= 0 && !terminal.ending ? 2 : 1;
  for (;;) {
    const int ready = poll(fds, count, terminal.ending ? kEndingWaitMs : -1);
    if (ready < 0 && errno == EINTR) {
      if (terminal.break_pending && !terminal.ending) return false;
      continue;
    }
    if (ready <= 0) return false;
    if (fds[0].revents != 0) return true;
    if (terminal.break_pending) return false;  // only the wake pipe
  }
}

// The output is gone for good (a closed pipe, a hung-up line): the program
// ends as by the interrupt key.
void OutputGone() {
  terminal.ending = 1;
  terminal.break_pending = 1;
}

}  // namespace

void OpenTerminal() {
  HoldStandardDescriptors();
  switch (CodeSetOfLocaleName(CharacterTypeLocaleName())) {
    case NamedCodeSet::kUtf8:
      terminal.utf8 = true;
      break;
    case NamedCodeSet::kOther:
      terminal.utf8 = false;
      break;
    case NamedCodeSet::kUnnamed: {
      // Only the locale's data tells; missing data is the C locale.
      const char* codeset =
          std::setlocale(LC_CTYPE, "") != nullptr ? nl_langinfo(CODESET) : nullptr;
      terminal.utf8 = codeset != nullptr && CodeSetIsUtf8(codeset);
      break;
    }
  }

  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Its mode read at once tells that it is a terminal, and is kept to be
  // given back.
  if (tty >= 0 && tcgetattr(tty, &terminal.saved_mode) == 0) {
    terminal.input_fd = tty;
    terminal.output_fd = tty;
    terminal.stream_mode = false;
  } else {
    if (tty >= 0) close(tty);
    terminal.input_fd = STDIN_FILENO;
    terminal.output_fd = STDOUT_FILENO;
    terminal.stream_mode = true;
  }
  PrepareSignalHooks();
  terminal.opened = 1;
  if (!terminal.stream_mode) {
    ReadTerminalSize();
    EnterRawMode();
  }
}

bool IsStreamMode() {
  return terminal.stream_mode;
}
bool LocaleIsUtf8() {
  return terminal.utf8;
}

int TerminalColumns() {
  if (terminal.resized && !terminal.stream_mode) {
    terminal.resized = 0;
    ReadTerminalSize();
  }
  return terminal.columns;
}
int TerminalRows() {
  (void)TerminalColumns();
  return terminal.rows;
}

bool TerminalRetakenSinceAsked() {
  const bool retaken = terminal.retaken;
  terminal.retaken = false;
  return retaken;
}

InputResult ReadInputBytes(std::string& out, int timeout_ms) {
  for (;;) {
    RetakeIfContinued();
    if (terminal.break_pending) return InputResult::kInterrupt;
    pollfd fds[2] = {{terminal.input_fd, POLLIN, 0}, {terminal.wake_pipe[0], POLLIN, 0}};
    const int ready = poll(fds, terminal.wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return InputResult::kEndOfInput;
    }
    if (terminal.break_pending) return InputResult::kInterrupt;
    if (ready == 0) return InputResult::kTimeout;
    if (fds[1].revents != 0) {
      // A signal woke the wait: a break, or the program going on after a
      // stop, whose mode comes back before the wait goes on.
      char drain[16];
      while (read(terminal.wake_pipe[0], drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents == 0) continue;
    char buffer[256];
    const ssize_t n = read(terminal.input_fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      return InputResult::kInput;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return InputResult::kEndOfInput;  // end of the input, or a terminal that hung up
  }
}

void WriteOutputBytes(std::string_view bytes) {
  RetakeIfContinued();
  while (!bytes.empty()) {
    // A break is acted on first; the output waits no more for it.
    if (terminal.break_pending && !terminal.ending) return;
    std::size_t piece = bytes.size();
    if (terminal.ending) {
      if (!WaitForOutputRoom()) return;
      piece = std::min(piece, kEndingPiece);
    }
    const ssize_t n = write(terminal.output_fd, bytes.data(), piece);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitForOutputRoom()) return;
    } else {
      OutputGone();
      return;
    }
  }
}

void WriteToStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void DiscardTypeAhead() {
  if (!terminal.stream_mode) tcflush(terminal.input_fd, TCIFLUSH);
}

bool StandardOutputIsConsole() {
  if (terminal.stream_mode) return true;
  // The console is the controlling terminal; standard output shows on it
  // when it is that terminal (only the controlling terminal has a
  // foreground process group to tell).
  return tcgetpgrp(STDOUT_FILENO) != -1;
}

bool BreakPending() {
  return terminal.break_pending != 0;
}

void SetBreak() {
  terminal.break_pending = 1;
  WakeWaits();
}

void ClearBreak() {
  terminal.break_pending = 0;
  if (terminal.wake_pipe[0] >= 0) {
    char drain[16];
    while (read(terminal.wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
}

void BeginLastOutput() {
  terminal.ending = 1;
}

void LendTerminal() {
  if (terminal.stream_mode) return;
  if (PutSavedModeBack()) {
    WriteRaw(kLeaveSequence, sizeof kLeaveSequence - 1);
    terminal.continued = 1;
  }
  WakeWaits();  // once the program goes on, a wait under way sees to its mode
}

void RestoreTerminal() {
  terminal.ended = 1;  // never taken again, not even after a stop
  terminal.ending = 1;
  if (PutSavedModeBack()) WriteOutputBytes(kLeaveSequence);
}

// A terminal takes bytes: it has no cell screen, and these are never called.
bool HasCellScreen() {
  return false;
}
void DrawCells(int, int, std::u16string_view, unsigned char) {}
void ScrollCellsUp(unsigned char) {}
void BlankCells(unsigned char) {}
void PlaceCursor(int, int) {}
void SoundBell() {}
InputResult ReadConsoleKeys(std::vector<Key>&) {
  return InputResult::kEndOfInput;
}

}  // namespace console
