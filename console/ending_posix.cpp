// The ending's hooks on POSIX: every signal whose default action ends the
// process gives the terminal back and runs the clean-up, then ends the
// process by that same signal. (The interrupt signals, SIGINT, SIGTERM and
// SIGHUP, only set the break: terminal_posix.cpp.)
#include <signal.h>

#include <csignal>

#include "console/ending.h"

namespace console {

namespace {

// SIGPIPE and SIGXFSZ are ignored instead (terminal_posix.cpp), so that they
// reach the program as errors.
constexpr int kFatalSignals[] = {
    SIGSEGV,   SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGQUIT, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

void OnFatalSignal(int sig) {
  EndAbnormally();
  (void)signal(sig, SIG_DFL);
  (void)raise(sig);  // delivered when the handler returns: the process ends by it
}

}  // namespace

void InstallSystemEndings() {
  struct sigaction fatal {};
  sigemptyset(&fatal.sa_mask);
  fatal.sa_handler = OnFatalSignal;
  fatal.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int sig : kFatalSignals) sigaction(sig, &fatal, nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &fatal, nullptr);
}

}  // namespace console
