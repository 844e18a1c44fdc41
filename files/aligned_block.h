// A block of memory for a file's bytes that starts on a page boundary: the
// system copies a read into it at full speed (a block that starts a few
// bytes past a page takes several times as long).
#pragma once

#include <cstddef>
#include <new>

namespace files {

inline constexpr std::size_t kPageAlignment = 4096;

struct AlignedBlock {
  char* data = nullptr;
  std::size_t size = 0;

  explicit AlignedBlock(std::size_t bytes)
      : data(static_cast<char*>(::operator new[](bytes, std::align_val_t{kPageAlignment}))),
        size(bytes) {}
  AlignedBlock(const AlignedBlock&) = delete;
  AlignedBlock& operator=(const AlignedBlock&) = delete;
  ~AlignedBlock() { ::operator delete[](data, std::align_val_t{kPageAlignment}); }
};

}  // namespace files
