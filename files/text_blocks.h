// Bytes written through a block of a fixed size: they collect in the block,
// which goes out whole when full; whole blocks beyond it go out straight from
// the caller's bytes, without a copy. What is left waits in the block for
// the next bytes, or for the close.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace files {

// Lines written to a text file go out in blocks of this size.
inline constexpr std::size_t kTextBufferSize = 128;

// Adds `bytes` to the block `held` (of `block_size` bytes at most), giving
// each full block to `write_block`.
template <typename WriteBlock>
void WriteThroughBlock(std::string& held, std::size_t block_size, std::string_view bytes,
                       WriteBlock write_block) {
  if (!held.empty() || bytes.size() < block_size) {
    const std::size_t room = block_size - std::min(held.size(), block_size);
    const std::size_t taken = std::min(room, bytes.size());
    held.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (held.size() < block_size) return;
    write_block(std::string_view(held));
    held.clear();
  }
  while (bytes.size() >= block_size) {
    write_block(bytes.substr(0, block_size));
    bytes.remove_prefix(block_size);
  }
  held.append(bytes);
}

}  // namespace files
