/*
 * Keeps one run of bytes across a string that fills first and a scratch file that takes the
 * overflow, and copies parts of it back by offset. Holding and reading share the scratch file's
 * position, so all holding comes before reading.
 */
#include "files/held_bytes.h"

#include <algorithm>
#include <cstring>

namespace files {

HostError HoldBytes(HeldBytes& held, const char* data, std::size_t size) {
  const std::size_t room =
      held.no_scratch ? size : kHeldInMemory - std::min(held.memory.size(), kHeldInMemory);
  // Once bytes lie in the scratch file, memory takes no more, which keeps the order. With 1048000
  // bytes in memory and 1000 coming, 576 go to memory and 424 to the scratch file.
  const std::size_t in_memory = held.size == held.memory.size() ? std::min(room, size) : 0;
  held.memory.append(data, in_memory);
  held.size += in_memory;
  if (in_memory == size) return HostError::kNone;
  if (!held.scratch.IsOpen()) {
    const HostError error = host::CreateScratch(held.scratch);
    if (error == HostError::kNotSupported) {
      held.no_scratch = true;
      // Nothing has spilled yet, so the second pass puts the whole remainder in memory.
      return HoldBytes(held, data + in_memory, size - in_memory);
    }
    if (Failed(error)) return error;
  }
  std::size_t written = 0;
  const HostError error = host::Write(held.scratch, data + in_memory, size - in_memory, written);
  // Counted even when the write failed, so that the size matches what is really held.
  held.size += written;
  if (Failed(error)) return error;
  return written == size - in_memory ? HostError::kNone : HostError::kNoSpace;
}

HostError ReadHeldBytes(const HeldBytes& held, std::uint64_t offset, char* buffer, std::size_t size,
                        std::size_t& got) {
  got = 0;
  if (offset < held.memory.size()) {
    got = std::min(size, held.memory.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, held.memory.data() + offset, got);
  }
  // The scratch file starts where memory ends: its byte 0 is byte memory.size() of the run.
  const std::uint64_t at = offset + got;
  if (got == size || at >= held.size || !held.scratch.IsOpen()) return HostError::kNone;
  const std::uint64_t wanted = std::min<std::uint64_t>(size - got, held.size - at);
  if (const HostError error =
          host::SeekTo(held.scratch, static_cast<std::int64_t>(at - held.memory.size()));
      Failed(error)) {
    return error;
  }
  std::size_t read = 0;
  while (read < wanted) {
    std::size_t n = 0;
    if (const HostError error = host::Read(held.scratch, buffer + got + read,
                                           static_cast<std::size_t>(wanted) - read, n);
        Failed(error)) {
      return error;
    }
    if (n == 0) break;
    read += n;
  }
  got += read;
  return HostError::kNone;
}

void ReleaseHeldBytes(HeldBytes& held) {
  if (held.scratch.IsOpen()) (void)host::Close(held.scratch);  // a scratch file: nothing to keep
  held = HeldBytes{};
}

}  // namespace files
