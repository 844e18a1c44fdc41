/*
 * Recognises the failure stop's message by taking a row's text from the front, piece by piece, and
 * finds where on the screen it stands. Each helper shortens the view it is given only when it
 * succeeds, and a row matches only if exactly the full stop is left at the end.
 */
#include "e2e/harness/failure_message.h"

#include <string>

namespace e2e {

namespace {

// Takes `count` characters that `accepts` from the front of `text`.
template <typename Accepts>
bool TakeEach(std::string_view& text, std::size_t count, Accepts accepts) {
  if (text.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!accepts(text[i])) return false;
  }
  text.remove_prefix(count);
  return true;
}

bool Take(std::string_view& text, std::string_view literal) {
  if (!text.starts_with(literal)) return false;
  text.remove_prefix(literal.size());
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsUpperHex(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<int> RuntimeErrorNumber(std::string_view text) {
  if (!Take(text, "Runtime error ")) return std::nullopt;
  // Kept before TakeEach moves `text` on; three checked digits cannot overflow std::stoi, and
  // "007" gives 7.
  const std::string_view digits = text.substr(0, 3);
  if (!TakeEach(text, 3, IsDigit) || !Take(text, " at ") || !TakeEach(text, 4, IsUpperHex) ||
      !Take(text, ":") || !TakeEach(text, 4, IsUpperHex) || text != ".") {
    return std::nullopt;
  }
  return std::stoi(std::string(digits));
}

std::optional<RuntimeErrorShown> FindRuntimeError(const PtySession& s) {
  std::optional<RuntimeErrorShown> found;
  for (int row = 0; row < 25; ++row) {
    const std::optional<int> number = RuntimeErrorNumber(s.RowText(row));
    if (!number) continue;
    // The first matching row fixes the row and number; later ones only raise the count.
    if (!found) found = RuntimeErrorShown{row, *number, 0};
    ++found->rows;
  }
  return found;
}

}  // namespace e2e
