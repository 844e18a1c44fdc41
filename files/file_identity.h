// What tells a file from the same file changed: which file it is, its size
// and its modification time.
#pragma once

#include <cstdint>

namespace files {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;  // the file's number on its device
  std::int64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

}  // namespace files
