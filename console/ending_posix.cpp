// The ending's hooks on POSIX, every signal that ends or stops the process:
// - SIGINT, SIGTERM and SIGHUP play the interrupt key: they set the break,
//   which the program acts on at its next stop (EndIfInterrupted);
// - a stop (SIGTSTP, SIGTTIN, SIGTTOU) lends the terminal back until the
//   program goes on;
// - every other signal whose default action ends the process restores the
//   terminal and runs the clean-up (EndAbnormally), then ends the process by
//   that same signal;
// - SIGPIPE and SIGXFSZ are ignored, so that they reach the program as
//   errors (output gone, a file grown too large).
// A resize (SIGWINCH) is the screen's: terminal_posix.cpp.
//
// The handlers make async-signal-safe calls only, and what they change is a
// volatile sig_atomic_t or a lock-free atomic flag.
#include <signal.h>

#include <cerrno>
#include <csignal>

#include "console/ending.h"
#include "console/terminal.h"

namespace console {

namespace {

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// The faults, which the program's own steps raise: hooked from the start.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// Those that only come from outside, the real-time ones among them: held
// (blocked) from the start and hooked once the first frame is out, so that
// the menu comes up without some forty calls before it, and one that comes
// meanwhile is acted on then.
constexpr int kOutsideSignals[] = {
    SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals of kOutsideSignals and the real-time ones.
sigset_t OutsideSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kOutsideSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

// No restart: a wait, and a blocked write, end when the signal comes.
void Hook(int sig, void (*handler)(int)) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = 0;
  sigaction(sig, &action, nullptr);
}

void OnBreakSignal(int) {
  const int saved_errno = errno;
  SetBreak();
  errno = saved_errno;
}

// The terminal goes back before the process stops; the program's mode
// returns once it goes on.
void OnStopSignal(int sig) {
  const int saved_errno = errno;
  LendTerminal();
  (void)signal(sig, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  (void)raise(sig);  // stops here until SIGCONT
  Hook(sig, OnStopSignal);
  errno = saved_errno;
}

void OnFatalSignal(int sig) {
  EndAbnormally();
  (void)signal(sig, SIG_DFL);
  (void)raise(sig);  // delivered when the handler returns: the process ends by it
}

}  // namespace

void InstallSystemEndings() {
  for (int sig : kBreakSignals) Hook(sig, OnBreakSignal);
  for (int sig : kStopSignals) Hook(sig, OnStopSignal);
  for (int sig : kFaultSignals) Hook(sig, OnFatalSignal);
  const sigset_t outside = OutsideSignals();
  sigprocmask(SIG_BLOCK, &outside, nullptr);
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
}

void InstallLaterSystemEndings() {
  for (int sig : kOutsideSignals) Hook(sig, OnFatalSignal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Hook(sig, OnFatalSignal);
  const sigset_t outside = OutsideSignals();
  sigprocmask(SIG_UNBLOCK, &outside, nullptr);
}

// A stop that comes now waits until the process has ended: the last writes
// to the terminal go out even from the background, and nothing stops the
// process on its way out. The break's signals keep their handler: the break
// they set is acted on no more.
void HoldStops() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : kStopSignals) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, nullptr);
}

}  // namespace console
