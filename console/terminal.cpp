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

int g_input_fd = STDIN_FILENO;
int g_output_fd = STDOUT_FILENO;
bool g_stream_mode = true;
bool g_utf8 = false;
int g_columns = 80;
int g_rows = 25;

bool g_opened = false;
bool g_have_saved_mode = false;
termios g_saved_mode{};
volatile sig_atomic_t g_restored = 0;

volatile sig_atomic_t g_break = 0;
int g_wake_pipe[2] = {-1, -1};  // the signal handler writes here to end a wait

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Only async-signal-safe calls from here on.
void RestoreTerminalFromSignal() {
  if (g_restored) return;
  g_restored = 1;
  if (g_have_saved_mode) tcsetattr(g_input_fd, TCSANOW, &g_saved_mode);
  if (g_opened) {
    [[maybe_unused]] ssize_t n = write(g_output_fd, kLeaveSequence, sizeof kLeaveSequence - 1);
  }
}

void OnBreakSignal(int) {
  const int saved_errno = errno;
  g_break = 1;
  if (g_wake_pipe[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(g_wake_pipe[1], &b, 1);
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
  if (pipe(g_wake_pipe) == 0) {
    for (int fd : g_wake_pipe) {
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
  fatal.sa_flags = SA_RESETHAND;
  for (int sig : kFatalSignals) sigaction(sig, &fatal, nullptr);

  // A closed output and a file-size limit reach the program as errors.
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
  (void)signal(SIGQUIT, SIG_IGN);
  std::set_terminate(OnTerminate);
}

void EnterRawMode() {
  termios mode{};
  if (tcgetattr(g_input_fd, &mode) != 0) return;
  g_saved_mode = mode;
  g_have_saved_mode = true;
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
  tcsetattr(g_input_fd, TCSAFLUSH, &mode);
}

void ReadTerminalSize() {
  winsize size{};
  if (ioctl(g_output_fd, TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0) g_columns = size.ws_col;
    if (size.ws_row > 0) g_rows = size.ws_row;
  }
}

}  // namespace

void OpenTerminal() {
  (void)std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  g_utf8 = codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);

  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0 && isatty(tty)) {
    g_input_fd = tty;
    g_output_fd = tty;
    g_stream_mode = false;
  } else {
    if (tty >= 0) close(tty);
    g_input_fd = STDIN_FILENO;
    g_output_fd = STDOUT_FILENO;
    g_stream_mode = true;
  }
  g_opened = true;
  InstallSignalHandlers();
  if (!g_stream_mode) {
    ReadTerminalSize();
    EnterRawMode();
  }
}

bool IsStreamMode() {
  return g_stream_mode;
}
bool LocaleIsUtf8() {
  return g_utf8;
}
int TerminalColumns() {
  return g_columns;
}
int TerminalRows() {
  return g_rows;
}

InputResult ReadInputBytes(std::string& out, int timeout_ms) {
  for (;;) {
    if (g_break) return InputResult::kInterrupt;
    pollfd fds[2] = {{g_input_fd, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    const int ready = poll(fds, g_wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return InputResult::kEndOfInput;
    }
    if (g_break) return InputResult::kInterrupt;
    if (ready == 0) return InputResult::kTimeout;
    if (fds[0].revents == 0) continue;  // only the wake pipe: the loop sees the flag
    char buffer[256];
    const ssize_t n = read(g_input_fd, buffer, sizeof buffer);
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
    const ssize_t n = write(g_output_fd, bytes.data(), bytes.size());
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
  if (!g_stream_mode) tcflush(g_input_fd, TCIFLUSH);
}

bool StandardOutputIsConsole() {
  if (g_stream_mode) return true;
  // The console is the controlling terminal; standard output shows on it
  // when it is a terminal of this process's session.
  return isatty(STDOUT_FILENO) != 0 && tcgetsid(STDOUT_FILENO) == getsid(0);
}

bool BreakPending() {
  return g_break != 0;
}

void ClearBreak() {
  g_break = 0;
  if (g_wake_pipe[0] >= 0) {
    char drain[16];
    while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
}

void RestoreTerminal() {
  if (g_restored || !g_opened) return;
  if (g_have_saved_mode) tcsetattr(g_input_fd, TCSADRAIN, &g_saved_mode);
  WriteOutputBytes(kLeaveSequence);
  g_restored = 1;
  // The system's handling is back, but held off: a second signal must not cut
  // short the program's last steps (its message, its exit code).
  sigset_t held;
  sigemptyset(&held);
  for (int sig : kBreakSignals) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, nullptr);
  for (int sig : kBreakSignals) (void)signal(sig, SIG_DFL);
}

}  // namespace console
