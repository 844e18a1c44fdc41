// kcfg.exe, a Windows build of kcfg, as the end-to-end tests run it: under
// wine (tools/wine-run), in the wine prefix of its build, behind wine's own
// console.
#pragma once

#include <string>

#include "e2e/harness/pty_session.h"

namespace e2e {

// The kcfg.exe that KCFG_WINDOWS_BINARY names; "" when it names none.
std::string WindowsProgramUnderTest();

// The wine prefix it runs in: KCFG_WINDOWS_WINE_PREFIX, else the one that
// its build's tests made, wine-prefix beside the exe.
std::string WindowsWinePrefix();

// Makes the wine prefix when it is not there yet (some seconds, once), so
// that no wait of a test pays for it; false when that failed.
bool PrepareWinePrefix();

// Options that start kcfg.exe under wine in `cwd`, with wine's console.
Options WindowsOptionsIn(const std::string& cwd);

}  // namespace e2e
