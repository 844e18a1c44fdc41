/*
 * Recognises Windows programs by their bytes and builds the command line that starts a program,
 * native or not. CommandThatRuns goes through WineCommandFor to ReadyToRun for a PE file, and puts
 * the program's own path last. ReadyToRun runs the wine script and remembers each prefix that
 * succeeded in a static set shared by later calls.
 */
#include "e2e/harness/windows_program.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>

#include "e2e/harness/pty_session.h"

namespace e2e {

namespace {

std::uint32_t LittleEndian32(const unsigned char* bytes) {
  // The top byte is widened to unsigned first: promoted to int, 0x80 shifted by 24 would not fit.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

bool IsWindowsProgram(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char dos_header[64] = {};
  if (!in.read(reinterpret_cast<char*>(dos_header), sizeof dos_header) || dos_header[0] != 'M' ||
      dos_header[1] != 'Z') {
    return false;
  }
  // e_lfanew: where the PE header begins.
  in.seekg(LittleEndian32(dos_header + 60));
  char signature[4] = {};
  // An offset beyond the end makes this read fail, so a truncated file gives false. The explicit
  // length 4 keeps the two NULs in the comparison.
  return in.read(signature, sizeof signature) &&
         std::string(signature, 4) == std::string("PE\0\0", 4);
}

bool WindowsUnderTest() {
  static const bool windows = IsWindowsProgram(ProgramUnderTest("KCFG_BINARY", KCFG_BINARY));
  return windows;
}

std::string WinePrefixFor(const std::string& program) {
  const std::size_t slash = program.find_last_of('/');
  const std::string beside = slash == std::string::npos ? "." : program.substr(0, slash);
  std::string build = beside;
  // For /b/t/kcfg.exe this tries /b/t, then /b, then stops at the empty string, which selects
  // `beside` below. A relative path without a slash left is emptied at once.
  while (!build.empty() && !PathExists(build + "/CMakeCache.txt")) {
    build.erase(build.find_last_of('/') == std::string::npos ? 0 : build.find_last_of('/'));
  }
  return ProgramUnderTest("KCFG_WINDOWS_WINE_PREFIX",
                          ((build.empty() ? beside : build) + "/wine-prefix").c_str());
}

bool ReadyToRun(const std::string& program) {
  static std::set<std::string> ready;
  if (!IsWindowsProgram(program)) return true;
  const std::string prefix = WinePrefixFor(program);
  if (ready.contains(prefix)) return true;
  const std::string command = "'" KCFG_WINE_RUN "' '" + prefix + "'";
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  // Only success is recorded, so a failed prefix is tried again on the next call.
  ready.insert(prefix);
  return true;
}

std::vector<std::string> WineCommandFor(const std::string& program) {
  if (!ReadyToRun(program)) {
    throw std::runtime_error("no wine prefix and server in " + WinePrefixFor(program));
  }
  return {KCFG_WINE_RUN, WinePrefixFor(program)};
}

std::vector<std::string> CommandThatRuns(const std::string& program) {
  std::vector<std::string> command;
  if (IsWindowsProgram(program)) command = WineCommandFor(program);
  command.push_back(program);
  return command;
}

std::string WindowsPathOf(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

}  // namespace e2e
