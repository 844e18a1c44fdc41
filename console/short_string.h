// The program's text type: 0 to 255 single-byte characters of code page 437.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

using ShortString = std::string;

inline constexpr std::size_t kShortStringMax = 255;

// Joining beyond 255 characters keeps the first 255.
inline ShortString JoinShort(std::string_view first, std::string_view second) {
  ShortString joined(first.substr(0, kShortStringMax));
  joined.append(second.substr(0, kShortStringMax - joined.size()));
  return joined;
}

}  // namespace console
