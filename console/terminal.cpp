#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace console {

namespace {

// Sent when the program ends, whatever the way: the terminal's own wrap back
// on, and its default colours.
constexpr char kLeaveSequence[] = "\x1b[?7h\x1b[0m";

// The signal handlers read and write this too: what they touch is set up
// before they are installed, or is a volatile sig_atomic_t.
struct TerminalState {
  int input_fd = STDIN_FILENO;
  int output_fd = STDOUT_FILENO;
  bool stream_mode = true;
  bool utf8 = false;
  int columns = 80;
  int rows = 25;

  bool opened = false;
  bool have_saved_mode = false;
  termios saved_mode{};
  volatile sig_atomic_t restored = 0;

  volatile sig_atomic_t break_pending = 0;
  int wake_pipe[2] = {-1, -1};  // the signal handler writes here to end a wait
};

TerminalState terminal;

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Only async-signal-safe calls from here on.
void RestoreTerminalFromSignal() {
  if (terminal.restored) return;
  terminal.restored = 1;
  if (terminal.have_saved_mode) tcsetattr(terminal.input_fd, TCSANOW, &terminal.saved_mode);
  if (terminal.opened) {
    [[maybe_unused]] ssize_t n =
        write(terminal.output_fd, kLeaveSequence, sizeof kLeaveSequence - 1);
  }
}

void OnBreakSignal(int) {
  const int saved_errno = errno;
  terminal.break_pending = 1;
  if (terminal.wake_pipe[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(terminal.wake_pipe[1], &b, 1);
  }
  errno = saved_errno;
}

void OnFatalSignal(int sig) {
  RestoreTerminalFromSignal();
  (void)signal(sig, SIG_DFL);
  (void)raise(sig);
}

void OnTerminate() {
  RestoreTerminalFromSignal();
  std::abort();
}

void InstallSignalHandlers() {
  if (pipe(terminal.wake_pipe) == 0) {
    for (int fd : terminal.wake_pipe) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnBreakSignal;
  sa.sa_flags = 0;  // no restart: a wait ends when the signal comes
  for (int sig : kBreakSignals) sigaction(sig, &sa, nullptr);

  struct sigaction fatal {};
  sigemptyset(&fatal.sa_mask);
  fatal.sa_handler = OnFatalSignal;
  fatal.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int sig : kFatalSignals) sigaction(sig, &fatal, nullptr);

  // A closed output and a file-size limit reach the program as errors.
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
  (void)signal(SIGQUIT, SIG_IGN);
  std::set_terminate(OnTerminate);
}

void EnterRawMode() {
  termios mode{};
  if (tcgetattr(terminal.input_fd, &mode) != 0) return;
  terminal.saved_mode = mode;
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
  tcsetattr(terminal.input_fd, TCSAFLUSH, &mode);
}

void ReadTerminalSize() {
  winsize size{};
  if (ioctl(terminal.output_fd, TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0) terminal.columns = size.ws_col;
    if (size.ws_row > 0) terminal.rows = size.ws_row;
  }
}

}  // namespace

void OpenTerminal() {
  (void)std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  terminal.utf8 = codeset != nullptr &&
                  (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);

  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0 && isatty(tty)) {
    terminal.input_fd = tty;
    terminal.output_fd = tty;
    terminal.stream_mode = false;
  } else {
    if (tty >= 0) close(tty);
    terminal.input_fd = STDIN_FILENO;
    terminal.output_fd = STDOUT_FILENO;
    terminal.stream_mode = true;
  }
  terminal.opened = true;
  InstallSignalHandlers();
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
  return terminal.columns;
}
int TerminalRows() {
  return terminal.rows;
}

InputResult ReadInputBytes(std::string& out, int timeout_ms) {
  for (;;) {
    if (terminal.break_pending) return InputResult::kInterrupt;
    pollfd fds[2] = {{terminal.input_fd, POLLIN, 0}, {terminal.wake_pipe[0], POLLIN, 0}};
    const int ready = poll(fds, terminal.wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return InputResult::kEndOfInput;
    }
    if (terminal.break_pending) return InputResult::kInterrupt;
    if (ready == 0) return InputResult::kTimeout;
    if (fds[0].revents == 0) continue;  // only the wake pipe: the loop sees the flag
    char buffer[256];
    const ssize_t n = read(terminal.input_fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      return InputResult::kBytes;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return InputResult::kEndOfInput;  // end of the input, or a terminal that hung up
  }
}

void WriteOutputBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(terminal.output_fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

void DiscardTypeAhead() {
  if (!terminal.stream_mode) tcflush(terminal.input_fd, TCIFLUSH);
}

bool StandardOutputIsConsole() {
  if (terminal.stream_mode) return true;
  // The console is the controlling terminal; standard output shows on it
  // when it is a terminal of this process's session.
  return isatty(STDOUT_FILENO) != 0 && tcgetsid(STDOUT_FILENO) == getsid(0);
}

bool BreakPending() {
  return terminal.break_pending != 0;
}

void ClearBreak() {
  terminal.break_pending = 0;
  if (terminal.wake_pipe[0] >= 0) {
    char drain[16];
    while (read(terminal.wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
}

void RestoreTerminal() {
  if (terminal.restored || !terminal.opened) return;
  if (terminal.have_saved_mode) tcsetattr(terminal.input_fd, TCSADRAIN, &terminal.saved_mode);
  WriteOutputBytes(kLeaveSequence);
  terminal.restored = 1;
  // The system's handling is back, but held off: a second signal must not cut
  // short the program's last steps (its message, its exit code).
  sigset_t held;
  sigemptyset(&held);
  for (int sig : kBreakSignals) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, nullptr);
  for (int sig : kBreakSignals) (void)signal(sig, SIG_DFL);
}

}  // namespace console
