// Windows programs as the end-to-end tests run them: a program that is one
// (kcfg.exe, named by KCFG_BINARY like any other build's binary;
// kcfg_faulty.exe by KCFG_FAULTY_BINARY; the file holder) runs under wine
// (tools/wine-run), in the wine prefix of its build. PrepareExec
// (child_process.h) does that for every run, in a terminal (PtySession:
// behind wine's own console) or without one (RunWithoutTerminal: wine's
// standard handles, four times as quick as a console under wine), so a test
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
// the one of the build that made it, which its build's tests use too:
// wine-prefix in the nearest directory above the program that holds a
// CMakeCache.txt, else beside the program. So kcfg.exe, kcfg_faulty.exe and
// the file holder of one build share a prefix, and one wine server: a file
// that the holder holds is held for kcfg.exe too.
std::string WinePrefixFor(const std::string& program);

// Makes the wine prefix of a Windows program if need be and starts its
// server away from any terminal (tools/wine-run PREFIX), once per prefix in
// this process, so that no wait of a test pays for that; false when that
// failed. True at once for a program of this system.
bool ReadyToRun(const std::string& program);

// The command that runs the Windows program `program` under wine, its path
// and arguments to follow: tools/wine-run and the prefix, made ready first
// (ReadyToRun); throws when that fails.
std::vector<std::string> WineCommandFor(const std::string& program);

// The command line that runs `program`, its arguments to follow: under wine
// for a Windows program (WineCommandFor), else the program itself.
std::vector<std::string> CommandThatRuns(const std::string& program);

// A path of this system as a Windows program under wine names it: drive Z:
// is this system's root.
std::string WindowsPathOf(const std::string& path);

}  // namespace e2e
