// The ending's hooks on Windows: the console's control handler (Ctrl-C,
// Ctrl-Break, a closed window), and the unhandled-exception filter and the
// SIGABRT handler, which give the console back and run the clean-up before
// the system ends the process.
#include "console/ending_windows.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // libstdc++ defines it already
#define NOMINMAX
#endif
#include <windows.h>

#include <csignal>

#include "console/ending.h"
#include "console/terminal.h"

namespace console {

namespace {

// The system ends the process 5 s after a closed window's event; the
// program ends itself well before that.
constexpr DWORD kCloseWaitMs = 4000;

BOOL WINAPI OnConsoleControl(DWORD event) {
  return HandleConsoleControl(event) ? TRUE : FALSE;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS*) {
  EndAbnormally();
  return EXCEPTION_CONTINUE_SEARCH;  // the system's report and end follow
}

void OnAbortSignal(int) {
  EndAbnormally();
}

}  // namespace

bool HandleConsoleControl(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      SetBreak();
      return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The program ends itself on its own thread ("^C", exit code 255, its
      // clean-up), which ends this one too; returning would end the process
      // at once. Should it not get there in time, the console and the
      // clean-up are seen to here.
      SetBreak();
      Sleep(kCloseWaitMs);
      EndAbnormally();
      return true;
    default:
      return false;
  }
}

void InstallSystemEndings() {
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  SetUnhandledExceptionFilter(OnUnhandledException);
  (void)std::signal(SIGABRT, OnAbortSignal);
}

// Nothing stops a Windows program from outside. The control handler stays: a
// Ctrl-C from here on only sets the break, which no one acts on, so that it
// does not cut short the program's last steps (its message, its exit code).
void HoldStops() {}

void InstallLaterSystemEndings() {}

}  // namespace console
