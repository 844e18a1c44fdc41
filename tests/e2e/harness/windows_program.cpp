#include "e2e/harness/windows_program.h"

#include <sys/wait.h>

#include <cstdlib>

namespace e2e {

std::string WindowsProgramUnderTest() {
  return ProgramUnderTest("KCFG_WINDOWS_BINARY", "");
}

std::string WindowsWinePrefix() {
  const std::string exe = WindowsProgramUnderTest();
  const std::size_t slash = exe.find_last_of('/');
  const std::string beside = slash == std::string::npos ? "." : exe.substr(0, slash);
  return ProgramUnderTest("KCFG_WINDOWS_WINE_PREFIX", (beside + "/wine-prefix").c_str());
}

bool PrepareWinePrefix() {
  const std::string command = "'" KCFG_WINE_RUN "' '" + WindowsWinePrefix() + "'";
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Options WindowsOptionsIn(const std::string& cwd) {
  Options options = OptionsIn(cwd);
  options.program = WindowsProgramUnderTest();
  options.emulator = {KCFG_WINE_RUN, WindowsWinePrefix()};
  options.console_of_its_own = true;
  return options;
}

}  // namespace e2e
