// Bytes held for a later write, in bounded memory: the first MiB in memory,
// the rest in a scratch file without a name in the temporary directory (it
// goes with the process, however it ends). Where no scratch file can be
// had on this system, all of them stay in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/host_calls.h"
#include "files/host_error.h"

namespace files {

inline constexpr std::size_t kHeldInMemory = std::size_t{1} << 20;

struct HeldBytes {
  std::string memory;
  host::File scratch;
  bool no_scratch = false;  // the system gives none: all stay in memory
  std::uint64_t size = 0;   // all the bytes held
};

// Holds the next `size` bytes behind those held.
HostError HoldBytes(HeldBytes& held, const char* data, std::size_t size);

// Up to `size` of the held bytes from `offset` on: fewer only at their end.
HostError ReadHeldBytes(const HeldBytes& held, std::uint64_t offset, char* buffer, std::size_t size,
                        std::size_t& got);

// Lets every held byte go, the scratch file with them.
void ReleaseHeldBytes(HeldBytes& held);

}  // namespace files
