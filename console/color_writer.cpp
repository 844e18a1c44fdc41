#include "console/color_writer.h"

#include "console/screen.h"
#include "console/short_string.h"

namespace console {

namespace {

constexpr char kCodeMark = '`';

}  // namespace

int ColorForCode(char code) {
  if (code >= '1' && code <= '9') return code - '0';
  switch (code) {
    case '0':
      return 10;
    case '!':
      return 11;
    case '@':
      return 12;
    case '#':
      return 13;
    case '$':
      return 14;
    case '%':
      return 15;
    default:
      return -1;
  }
}

// A backtick that is not followed by a code character (another character, or
// the end of the text) is no colour code: it is written as it stands, with the
// character behind it, so no character of the text is lost.
void WriteColor(std::string_view text) {
  std::string_view rest = text.substr(0, kShortStringMax);
  std::size_t search_from = 0;
  for (;;) {
    const std::size_t mark = rest.find(kCodeMark, search_from);
    if (mark == std::string_view::npos) break;
    const int color = mark + 1 < rest.size() ? ColorForCode(rest[mark + 1]) : -1;
    if (color < 0) {
      search_from = mark + 1;
      continue;
    }
    if (mark > 0) WriteText(rest.substr(0, mark));
    SetTextColor(color);
    rest.remove_prefix(mark + 2);
    search_from = 0;
  }
  if (!rest.empty()) WriteText(rest);
}

void WriteColorLn(std::string_view text) {
  WriteColor(text);
  WriteLineEnd();
}

}  // namespace console
