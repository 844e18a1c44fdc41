#include "files/wide_path.h"

#include "console/cp437.h"

namespace files {

std::u16string WidePathOf(std::string_view path) {
  std::u16string wide;
  wide.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '/') {
      wide.push_back(u'\\');
    } else if (byte < 0x80) {
      wide.push_back(static_cast<char16_t>(byte));
    } else {
      // Every upper-half glyph of the code page is in the basic plane.
      wide.push_back(static_cast<char16_t>(console::GlyphCodePoint(byte)));
    }
  }
  return wide;
}

std::string NarrowPathOf(std::u16string_view path) {
  std::string narrow;
  narrow.reserve(path.size());
  for (const char16_t c : path) {
    if (c == u'\\') {
      narrow.push_back('/');
    } else if (c < 0x80) {
      narrow.push_back(static_cast<char>(c));
    } else {
      // A surrogate half has no byte either.
      const int byte = console::UpperByteForCodePoint(c);
      narrow.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
  }
  return narrow;
}

}  // namespace files
