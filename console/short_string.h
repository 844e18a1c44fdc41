// The program's text type: 0 to 255 single-byte characters of code page 437.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

using ShortString = std::string;

inline constexpr std::size_t kShortStringMax = 255;

// Storing or joining beyond 255 characters keeps the first 255.
inline ShortString ToShortString(std::string_view text) {
  return ShortString(text.substr(0, kShortStringMax));
}

inline ShortString JoinShort(std::string_view first, std::string_view second) {
  std::string joined(first);
  joined.append(second);
  return ToShortString(joined);
}

}  // namespace console
