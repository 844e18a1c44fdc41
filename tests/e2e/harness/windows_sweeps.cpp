/*
 * Decides by the name's ending alone whether a program needs wine. ProgramOptionsIn and
 * PrepareToRun both take the prefix from WinePrefixOf, so the prefix made ready is the one the
 * session then runs in. No success is remembered: each PrepareToRun call for a Windows program
 * runs the script again.
 */
#include "e2e/harness/windows_sweeps.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

namespace e2e {

namespace {

std::string WinePrefixOf(const std::string& exe) {
  const std::size_t slash = exe.find_last_of('/');
  const std::string beside = slash == std::string::npos ? "." : exe.substr(0, slash);
  return ProgramUnderTest("KCFG_WINDOWS_WINE_PREFIX", (beside + "/wine-prefix").c_str());
}

}  // namespace

bool IsWindowsProgram(const std::string& program) {
  // The size is tested first because size() - 4 would wrap around for a shorter name.
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

Options ProgramOptionsIn(const std::string& program, const std::string& cwd) {
  Options options = OptionsIn(cwd);
  options.program = program;
  if (IsWindowsProgram(program)) {
    options.emulator = {KCFG_WINE_RUN, WinePrefixOf(program)};
    options.console_of_its_own = true;
  }
  return options;
}

bool PrepareToRun(const std::string& program) {
  if (!IsWindowsProgram(program)) return true;
  const std::string command = "'" KCFG_WINE_RUN "' '" + WinePrefixOf(program) + "'";
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string WindowsPathOf(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

}  // namespace e2e
