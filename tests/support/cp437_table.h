// Code page 437 as the project's table lists it (tests/data/cp437.txt, a copy
// of the platform notes' table): for each byte, the code point of the glyph
// the PC screen shows.
#pragma once

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test_support {

// Reads the table; throws when the file is missing or a byte is not listed.
inline std::array<char32_t, 256> Cp437Table(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::array<char32_t, 256> table{};
  std::array<bool, 256> listed{};
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string byte;
    std::string code_point;
    fields >> byte >> code_point;  // "0x41 U+0041 ..."
    const unsigned long b = std::stoul(byte, nullptr, 16);
    if (b > 255 || code_point.rfind("U+", 0) != 0) throw std::runtime_error("bad line: " + line);
    table[b] = static_cast<char32_t>(std::stoul(code_point.substr(2), nullptr, 16));
    listed[b] = true;
  }
  for (std::size_t b = 0; b < 256; ++b) {
    if (!listed[b]) throw std::runtime_error("byte " + std::to_string(b) + " not in " + path);
  }
  return table;
}

}  // namespace test_support
