#include "support/text_model.h"

#include <algorithm>
#include <cstdio>

namespace fuzz {

// Written with the library's searches, which the coverage instrumentation
// leaves alone, so that a long text costs little more than its copy.
TextModel SplitText(std::string_view bytes) {
  TextModel model;
  const std::string_view readable = bytes.substr(0, bytes.find('\x1A'));
  model.tail = std::string(bytes.substr(readable.size()));

  std::size_t pos = 0;
  for (;;) {
    const std::size_t cr = std::min(readable.find('\r', pos), readable.size());
    model.lines.emplace_back(readable.substr(pos, cr - pos));
    pos = cr;
    if (pos < readable.size()) {
      ++pos;  // the CR
      if (pos < readable.size() && readable[pos] == '\n') ++pos;
    }
    if (pos >= readable.size()) break;
  }
  return model;
}

std::string JoinText(const std::vector<std::string>& lines, std::string_view tail) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  text += tail;
  return text;
}

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  __builtin_trap();
}

}  // namespace fuzz
