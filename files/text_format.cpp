#include "files/text_format.h"

#include <cstring>

namespace files {

namespace {

// The offset of the next CR from `pos`, or the text's size.
std::size_t NextCr(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  const void* cr = std::memchr(text.data() + pos, kCr, text.size() - pos);
  return cr == nullptr ? text.size()
                       : static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
}

bool LfAt(std::string_view text, std::size_t pos) {
  return pos < text.size() && text[pos] == kLf;
}

}  // namespace

std::size_t ReadableLength(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const void* mark = std::memchr(bytes.data(), kEndOfFileMark, bytes.size());
  return mark == nullptr ? bytes.size()
                         : static_cast<std::size_t>(static_cast<const char*>(mark) - bytes.data());
}

TextLine LineAt(std::string_view readable, std::size_t pos) {
  const std::size_t cr = NextCr(readable, pos);
  TextLine line{readable.substr(pos, cr - pos), cr};
  if (cr < readable.size()) line.next = LfAt(readable, cr + 1) ? cr + 2 : cr + 1;
  return line;
}

LinesChunk NextLinesChunk(std::string_view text, std::size_t pos) {
  std::size_t run_end = pos;
  for (;;) {
    const std::size_t cr = NextCr(text, run_end);
    if (cr < text.size() && LfAt(text, cr + 1)) {
      run_end = cr + 2;  // one more line that ends in CR LF
      continue;
    }
    if (run_end > pos) return {text.substr(pos, run_end - pos), false, run_end};
    // A line that ends in a CR alone, or at the text's end.
    return {text.substr(pos, cr - pos), true, cr < text.size() ? cr + 1 : cr};
  }
}

}  // namespace files
