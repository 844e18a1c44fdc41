// The long sweeps (injected faults, kills) against a Windows build: the
// binary under test that the environment names (KCFG_BINARY,
// KCFG_FAULTY_BINARY) may be a kcfg.exe or kcfg_faulty.exe, which then runs
// under wine, in the wine prefix of its build, behind wine's console.
#pragma once

#include <string>

#include "e2e/harness/pty_session.h"

namespace e2e {

// True for a Windows program (its name ends in ".exe").
bool IsWindowsProgram(const std::string& program);

// Options that start `program` in `cwd`: itself on this system, or under
// wine (tools/wine-run) in the wine prefix beside it, or the one that
// KCFG_WINDOWS_WINE_PREFIX names.
Options ProgramOptionsIn(const std::string& program, const std::string& cwd);

// Makes the wine prefix of a Windows program when it is not there yet, and
// starts its server; true for a program of this system, false when that
// failed.
bool PrepareToRun(const std::string& program);

// A path of this system as a Windows program under wine names it: drive Z:
// is this system's root.
std::string WindowsPathOf(const std::string& path);

}  // namespace e2e
