// Starting the program under test in a child process: the command line and a
// clean environment are prepared before fork, so that the child only makes
// system calls between fork and exec.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "e2e/harness/pty_session.h"

namespace e2e::detail {

struct PreparedExec {
  const Options* options = nullptr;
  std::string program;  // what is executed: the emulator when there is one
  // The program is a Windows one, run under wine behind wine's console.
  bool console_of_its_own = false;
  // Options::cwd in steps that each stay well under the system's path limit,
  // the first from "/": a directory deeper than that limit is reached too.
  std::vector<std::string> cwd_steps;
  std::vector<std::string> arg_strings;
  std::vector<std::string> env_strings;
  std::vector<char*> argv;  // null-terminated, pointing into arg_strings
  std::vector<char*> envp;  // null-terminated, pointing into env_strings
};

// The program (Options::program or the kcfg binary) and its arguments,
// behind Options::emulator when one is named, else behind wine when the
// program is a Windows one (windows_program.h), and the environment: PATH,
// HOME, TERM=xterm-256color, LANG=C.UTF-8, the sanitizers' settings of the
// test process if any, then Options::env (which replaces an entry of the
// same name).
PreparedExec PrepareExec(const Options& options);

// In the child, with standard input, output and error in place: closes every
// other descriptor, puts the signal handling back to the defaults, changes to
// the directory, applies the limits, runs child_setup, drops to nobody when
// asked, and executes the program. Reports a failed step on standard error
// and ends with exit code 127.
[[noreturn]] void ExecInChild(const PreparedExec& prepared);

ExitStatus StatusFromWait(int wait_status);

// Now and then wine 8.0 ends before the program has begun, having written
// nothing: with 1 when its address space could not be laid out
// (tools/wine-run keeps that from happening where it may), with 255 in a
// start in some thousands of the kill sweep, cause not known. kcfg.exe draws
// its screen before anything can end it, so a start of a Windows program
// that ended by itself with a failure, having written nothing, is made
// again, up to kStartsOfAWindowsProgram starts in all: what kcfg.exe itself
// does comes out the same each time.
inline constexpr int kStartsOfAWindowsProgram = 3;
bool WineEndedItBeforeItBegan(const PreparedExec& prepared, const ExitStatus& status,
                              bool wrote_nothing);

}  // namespace e2e::detail
