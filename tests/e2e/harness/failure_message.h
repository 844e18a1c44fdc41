// The failure stop's message as the screen shows it:
// "Runtime error NNN at SSSS:OOOO.", with the error number NNN.
#pragma once

#include <optional>
#include <string_view>

#include "e2e/harness/pty_session.h"

namespace e2e {

// The first row that holds the message, its error number, and on how many
// rows it stands (once, when the program's standard output is the terminal
// itself).
struct RuntimeErrorShown {
  int row = -1;
  int number = -1;
  int rows = 0;
};

// The message on the screen; nullopt when no row holds it.
std::optional<RuntimeErrorShown> FindRuntimeError(const PtySession& s);

// The error number when `text` is the message and nothing else:
// "Runtime error ", three digits, " at ", four and four upper-case
// hexadecimal digits with a colon between, a full stop.
std::optional<int> RuntimeErrorNumber(std::string_view text);

}  // namespace e2e
