// Bytes held for a later write, in bounded memory: the first MiB in memory,
// the rest in a scratch file without a name (it goes with the process,
// however it ends). The scratch file is made in the system's temporary
// directory; where that is missing, not a directory, refused or full, it is
// made beside the file being written instead, so that a bad temporary
// directory never turns into another error. Where no scratch file can be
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
  bool scratch_beside = false;  // the scratch file is beside the file written, not in TMPDIR
  bool no_scratch = false;      // the system gives none: all stay in memory
  std::uint64_t size = 0;       // all the bytes held
};

// Holds the next `size` bytes behind those held; `beside` is the directory
// of the file they are for.
HostError HoldBytes(HeldBytes& held, const char* data, std::size_t size,
                    const host::Directory& beside);

// Up to `size` of the held bytes from `offset` on: fewer only at their end.
HostError ReadHeldBytes(const HeldBytes& held, std::uint64_t offset, char* buffer, std::size_t size,
                        std::size_t& got);

// Lets every held byte go, the scratch file with them.
void ReleaseHeldBytes(HeldBytes& held);

}  // namespace files
