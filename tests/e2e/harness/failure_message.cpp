#include "e2e/harness/failure_message.h"

#include <regex>
#include <string>

namespace e2e {

std::optional<RuntimeErrorShown> FindRuntimeError(const PtySession& s) {
  static const std::regex message(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.)");
  std::optional<RuntimeErrorShown> found;
  for (int row = 0; row < 25; ++row) {
    std::smatch match;
    const std::string text = s.RowText(row);
    if (!std::regex_match(text, match, message)) continue;
    if (!found) found = RuntimeErrorShown{row, std::stoi(match[1].str()), 0};
    ++found->rows;
  }
  return found;
}

}  // namespace e2e
