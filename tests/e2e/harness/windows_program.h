// Windows programs as the end-to-end tests run them: a program that is one
// (kcfg.exe, named by KCFG_BINARY like any other build's binary) runs under
// wine (tools/wine-run), in the wine prefix of its build, behind wine's own
// console. PrepareExec (child_process.h) does that for every run, so a test
// starts kcfg.exe as it starts the Linux binary.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// Whether the file at `path` is a Windows program: an MZ header whose PE
// header is where it says.
bool IsWindowsProgram(const std::string& path);

// Whether the kcfg under test (KCFG_BINARY) is a Windows program.
bool WindowsUnderTest();

// The wine prefix a Windows program runs in: KCFG_WINDOWS_WINE_PREFIX, else
// the one that its build's tests made, wine-prefix beside the program.
std::string WinePrefixFor(const std::string& program);

// The command that runs `program` under wine, its path and arguments to
// follow: tools/wine-run and the prefix. The first call for a prefix in this
// process has wine-run make it if need be and start its server away from
// any terminal (tools/wine-run PREFIX), so that no wait of a test pays for
// that; it throws when that fails.
std::vector<std::string> WineCommandFor(const std::string& program);

// The command line that runs `program` as the harness runs it: under wine
// for a Windows program (WineCommandFor), else the program itself.
std::vector<std::string> CommandThatRuns(const std::string& program);

}  // namespace e2e
