// The program in a pseudo-terminal. The master side is read without
// blocking; every wait is a poll with a deadline.
#include "e2e/harness/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "e2e/harness/child_process.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// How wine's console begins each update of the terminal: it hides the cursor.
constexpr std::string_view kConsoleUpdate = "\x1b[?25l";

// Longest single wait inside the loops, so that the end of the program is
// noticed soon even while it writes nothing.
constexpr auto kSlice = 20ms;

int MillisecondsUntil(Clock::time_point end, std::chrono::milliseconds cap) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min(left, cap).count());
}

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// In the child, the session leader: starts the program as the terminal's
// foreground job and ends as it ends; a stop of the job is no end.
[[noreturn]] void RunAsJob(const detail::PreparedExec& prepared) {
  (void)signal(SIGTTOU, SIG_IGN);
  const pid_t job = fork();
  if (job < 0) _exit(127);
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    detail::ExecInChild(prepared);
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  int wait_status = 0;
  while (waitpid(job, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait_status)) _exit(WEXITSTATUS(wait_status));
  const int sig = WTERMSIG(wait_status);
  (void)signal(sig, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// The state letter of a process, as /proc shows it ('T' stopped), or 0.
char ProcessState(pid_t pid) {
  FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr) return 0;
  char line[512] = {};
  const std::size_t n = std::fread(line, 1, sizeof line - 1, stat);
  std::fclose(stat);
  const char* close_paren = std::strrchr(line, ')');
  return n > 0 && close_paren != nullptr && close_paren[1] == ' ' ? close_paren[2] : 0;
}

}  // namespace

struct PtySession::Impl {
  int master = -1;
  pid_t pid = -1;
  termios before{};
  VirtualScreen screen;
  std::string raw;
  std::size_t reads = 0;
  bool output_ended = false;  // EIO at the master: every slave descriptor is closed
  bool as_job = false;
  bool console_of_its_own = false;
  std::size_t fed = 0;      // bytes of `raw` fed to the screen
  std::size_t scanned = 0;  // where the search for the next update goes on
  std::vector<ScreenMoment> moments;
  std::optional<ExitStatus> status;

  // The output that came to the screen; behind a console of its own, update
  // by update, with the screen as it stood before each one.
  void FeedScreen() {
    if (!console_of_its_own) {
      screen.Feed(std::string_view(raw).substr(fed));
      fed = raw.size();
      return;
    }
    if (!moments.empty()) moments.pop_back();  // the screen as it stood
    for (;;) {
      const std::size_t update = raw.find(kConsoleUpdate, scanned);
      const std::size_t end = update == std::string::npos ? raw.size() : update;
      screen.Feed(std::string_view(raw).substr(fed, end - fed));
      fed = end;
      if (update == std::string::npos) {
        scanned = raw.size() < kConsoleUpdate.size() ? 0 : raw.size() - kConsoleUpdate.size() + 1;
        moments.push_back({raw.size(), screen.ScreenText()});
        return;
      }
      if (update > 0) moments.push_back({update, screen.ScreenText()});
      scanned = update + kConsoleUpdate.size();
    }
  }

  Impl(int rows, int cols) : screen(rows, cols) {}

  // Reads everything there is, waiting up to `timeout_ms` for the first byte.
  void Pump(int timeout_ms) {
    if (output_ended || master < 0) return;
    pollfd fd{master, POLLIN, 0};
    const int ready = poll(&fd, 1, timeout_ms);
    if (ready <= 0) return;
    for (;;) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        ++reads;
        const std::string_view bytes(buffer, static_cast<std::size_t>(n));
        raw.append(bytes);
        FeedScreen();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      output_ended = true;  // EIO (the slave is closed) or end of file
      return;
    }
  }

  void TryReap() {
    if (status || pid <= 0) return;
    int wait_status = 0;
    const pid_t r = waitpid(pid, &wait_status, WNOHANG);
    if (r == pid) status = detail::StatusFromWait(wait_status);
  }

  // One step of a wait: output if it can still come, else a short rest so
  // that the end of the program can be seen.
  void Step(Clock::time_point end) {
    if (!output_ended && master >= 0) {
      Pump(MillisecondsUntil(end, kSlice));
    } else {
      poll(nullptr, 0, MillisecondsUntil(end, 5ms));
    }
    TryReap();
  }

  void Reply(std::string_view bytes) {
    // A terminal's answer to a query (cursor position report and the like).
    while (!bytes.empty() && master >= 0) {
      const ssize_t n = write(master, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (!(n < 0 && errno == EINTR)) {
        return;
      }
    }
  }
};

namespace {

// Starts the prepared program in a new pseudo-terminal; gives its master side
// and process, and the terminal's mode as it stood before the program ran.
void StartInTerminal(const Options& options, const detail::PreparedExec& prepared, int& master,
                     pid_t& pid, termios& before) {
  termios mode = SaneMode();
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  int slave = -1;
  if (openpty(&master, &slave, nullptr, &mode, &size) != 0) ThrowErrno("openpty");
  // The mode as the terminal really holds it, taken before the program can
  // change it.
  if (tcgetattr(slave, &before) != 0) {
    close(master);
    close(slave);
    ThrowErrno("tcgetattr");
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  pid = fork();
  if (pid < 0) {
    close(master);
    close(slave);
    ThrowErrno("fork");
  }
  if (pid == 0) {
    // login_tty: a new session with the slave as its controlling terminal
    // and as standard input, output and error.
    if (login_tty(slave) != 0) _exit(127);
    if (options.as_job) RunAsJob(prepared);
    detail::ExecInChild(prepared);
  }
  close(slave);
}

}  // namespace

PtySession::PtySession(const Options& options)
    : impl_(std::make_unique<Impl>(options.rows, options.cols)) {
  const detail::PreparedExec prepared = detail::PrepareExec(options);
  impl_->as_job = options.as_job;
  impl_->console_of_its_own = prepared.console_of_its_own;
  impl_->screen.SetReplyHandler([impl = impl_.get()](std::string_view b) { impl->Reply(b); });
  if (prepared.console_of_its_own) impl_->screen.SetDefaultColors(kGrey, kBlack);
  // (a start that wine ended before the program began is made again: see
  // WineEndedItBeforeItBegan)
  for (int start = 1;; ++start) {
    StartInTerminal(options, prepared, impl_->master, impl_->pid, impl_->before);
    if (!prepared.console_of_its_own || start == detail::kStartsOfAWindowsProgram) return;
    WaitUntil([&] { return !impl_->raw.empty() || impl_->status.has_value(); }, 10s);
    if (impl_->status && impl_->raw.empty()) WaitUntil([&] { return impl_->output_ended; }, 1s);
    if (!impl_->status ||
        !detail::WineEndedItBeforeItBegan(prepared, *impl_->status, impl_->raw.empty())) {
      return;
    }
    std::cerr << "wine ended with " << impl_->status->code
              << " before the program began: started again\n";
    close(impl_->master);
    impl_->master = -1;
    impl_->pid = -1;
    impl_->status.reset();
    impl_->output_ended = false;
  }
}

PtySession::~PtySession() {
  if (impl_->pid > 0 && !impl_->status) {
    kill(impl_->pid, SIGKILL);
    int wait_status = 0;
    while (waitpid(impl_->pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
  if (impl_->master >= 0) close(impl_->master);
}

void PtySession::Send(const std::string& bytes) {
  if (impl_->console_of_its_own) {
    // Wine's console takes the terminal out of its line mode from a thread
    // of its own, started by the program's first console input call: kcfg.exe
    // makes that call before its first frame, but on a busy machine the
    // switch can come after the frame is on the screen, and the terminal
    // would echo a key typed meanwhile. (MenuTest types one at once.)
    WaitUntil([&] { return (CurrentMode().c_lflag & ICANON) == 0 || impl_->status.has_value(); });
  }
  std::string_view rest(bytes);
  const auto end = Clock::now() + 5s;
  while (!rest.empty() && impl_->master >= 0) {
    const ssize_t n = write(impl_->master, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (!(n < 0 && errno == EAGAIN) || Clock::now() >= end) return;
    // The program does not read yet: take its output meanwhile, so that
    // neither side waits for the other.
    pollfd fd{impl_->master, POLLOUT | POLLIN, 0};
    if (poll(&fd, 1, MillisecondsUntil(end, kSlice)) > 0 && (fd.revents & POLLIN)) impl_->Pump(0);
  }
}

bool PtySession::WaitUntil(const std::function<bool()>& condition,
                           std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  impl_->Pump(0);
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= end) return false;
    if (impl_->output_ended && impl_->status) return condition();  // nothing can change any more
    impl_->Step(end);
  }
}

bool PtySession::WaitForText(const std::string& text, std::chrono::milliseconds deadline) {
  return WaitUntil([&] { return ScreenText().find(text) != std::string::npos; }, deadline);
}

bool PtySession::WaitForRowText(int row, const std::string& text,
                                std::chrono::milliseconds deadline) {
  return WaitUntil([&] { return RowText(row).find(text) != std::string::npos; }, deadline);
}

bool PtySession::WaitForCursor(int row, int col, std::chrono::milliseconds deadline) {
  return WaitUntil([&] { return Cursor() == CursorPos{row, col}; }, deadline);
}

void PtySession::WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  auto last_change = Clock::now();
  std::size_t seen = impl_->raw.size();
  while (Clock::now() < end && Clock::now() - last_change < quiet) {
    if (impl_->output_ended) return;
    impl_->Pump(MillisecondsUntil(std::min(end, last_change + quiet), kSlice));
    if (impl_->raw.size() != seen) {
      seen = impl_->raw.size();
      last_change = Clock::now();
    }
  }
}

Cell PtySession::CellAt(int row, int col) const {
  return impl_->screen.CellAt(row, col);
}
std::string PtySession::RowText(int row) const {
  return impl_->screen.RowText(row);
}
std::string PtySession::ScreenText() const {
  return impl_->screen.ScreenText();
}
CursorPos PtySession::Cursor() const {
  return impl_->screen.Cursor();
}
const VirtualScreen& PtySession::Screen() const {
  return impl_->screen;
}

const std::string& PtySession::RawOutput() const {
  return impl_->raw;
}
std::size_t PtySession::OutputReads() const {
  return impl_->reads;
}
std::size_t PtySession::CountInOutput(std::string_view part) const {
  return CountOf(impl_->raw, part);
}

std::optional<ExitStatus> PtySession::WaitForExit(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  impl_->Pump(0);
  impl_->TryReap();
  // The status alone is not enough: what the program wrote last may still be
  // on its way through the terminal, until the master reports EIO. Once the
  // program has ended, that is waited for past the deadline too: a busy
  // machine may have let the deadline pass between the last bytes and the
  // end.
  while (!(impl_->status && impl_->output_ended) && Clock::now() < end) impl_->Step(end);
  if (impl_->status) {
    const auto drained = Clock::now() + 1s;
    while (!impl_->output_ended && Clock::now() < drained) impl_->Step(drained);
  }
  return impl_->status;
}

std::optional<ExitStatus> PtySession::CheckExit() {
  impl_->Pump(0);
  impl_->TryReap();
  if (impl_->status) {
    const auto end = Clock::now() + 1s;
    while (!impl_->output_ended && Clock::now() < end) impl_->Step(end);
  }
  return impl_->status;
}

void PtySession::Kill(int signal) {
  if (impl_->pid <= 0 || impl_->status) return;
  // The job is the terminal's foreground group, once the leader has set it.
  const pid_t job = impl_->as_job && impl_->master >= 0 ? tcgetpgrp(impl_->master) : -1;
  kill(job > 0 && job != impl_->pid ? -job : impl_->pid, signal);
}

std::size_t PtySession::UnreadOutput() const {
  int available = 0;
  if (impl_->master < 0 || ioctl(impl_->master, FIONREAD, &available) != 0) return 0;
  return static_cast<std::size_t>(available);
}

std::size_t PtySession::SendWithoutReading(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size() && impl_->master >= 0) {
    const ssize_t n = write(impl_->master, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  return sent;
}

std::optional<ExitStatus> PtySession::WaitForExitWithoutReading(
    std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    impl_->TryReap();
    if (impl_->status || Clock::now() >= end) return impl_->status;
    poll(nullptr, 0, 5);
  }
}

bool PtySession::WaitForStop(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    const pid_t job = impl_->master >= 0 ? tcgetpgrp(impl_->master) : -1;
    if (job > 0 && job != impl_->pid && ProcessState(job) == 'T') return true;
    if (Clock::now() >= end) return false;
    impl_->Pump(5);
  }
}

bool PtySession::WaitForRunning(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    const pid_t job = impl_->master >= 0 ? tcgetpgrp(impl_->master) : -1;
    const char state = job > 0 ? ProcessState(job) : 0;
    if (state != 0 && state != 'T' && state != 't') return true;
    if (Clock::now() >= end) return false;
    impl_->Pump(5);
  }
}

void PtySession::Resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (impl_->master >= 0) ioctl(impl_->master, TIOCSWINSZ, &size);
  impl_->screen.Resize(rows, cols);
}

void PtySession::HangUp() {
  if (impl_->master >= 0) close(impl_->master);
  impl_->master = -1;
  impl_->output_ended = true;
}

const termios& PtySession::ModeBeforeStart() const {
  return impl_->before;
}

termios PtySession::CurrentMode() const {
  termios mode{};
  if (impl_->master >= 0 && tcgetattr(impl_->master, &mode) != 0) mode = termios{};
  return mode;
}

int PtySession::ChildPid() const {
  return impl_->pid;
}

bool PtySession::ConsoleOfItsOwn() const {
  return impl_->console_of_its_own;
}

const std::vector<ScreenMoment>& PtySession::Moments() const {
  return impl_->moments;
}

std::string ProgramUnderTest(const char* variable, const char* built) {
  const char* named = std::getenv(variable);
  return named != nullptr && *named != '\0' ? std::string(named) : std::string(built);
}

termios SaneMode() {
  termios mode{};
  mode.c_iflag = BRKINT | ICRNL | IXON | IMAXBEL;
#ifdef IUTF8
  mode.c_iflag |= IUTF8;
#endif
  mode.c_oflag = OPOST | ONLCR;
  mode.c_cflag = CS8 | CREAD | HUPCL;
  mode.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  mode.c_cc[VINTR] = 003;
  mode.c_cc[VQUIT] = 034;
  mode.c_cc[VERASE] = 0177;
  mode.c_cc[VKILL] = 025;
  mode.c_cc[VEOF] = 004;
  mode.c_cc[VSTART] = 021;
  mode.c_cc[VSTOP] = 023;
  mode.c_cc[VSUSP] = 032;
  mode.c_cc[VREPRINT] = 022;
  mode.c_cc[VWERASE] = 027;
  mode.c_cc[VLNEXT] = 026;
  mode.c_cc[VDISCARD] = 017;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  cfsetispeed(&mode, B38400);
  cfsetospeed(&mode, B38400);
  return mode;
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string WhatTheProgramShowed(PtySession& s) {
  std::ostringstream report;
  const std::optional<ExitStatus> status = s.CheckExit();
  if (!status) {
    report << "still running";
  } else if (status->exited) {
    report << "ended with " << status->code;
  } else {
    report << "killed by signal " << status->signal;
  }
  const std::string& raw = s.RawOutput();
  report << ", having written " << raw.size() << " bytes";
  constexpr std::size_t kShown = 400;
  if (!raw.empty())
    report << ", beginning " << VisibleBytes(std::string_view(raw).substr(0, kShown));
  report << "\n" << s.ScreenText();
  return report.str();
}

std::string VisibleBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace e2e
