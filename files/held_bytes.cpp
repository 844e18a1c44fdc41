/*
 * Splits a stream of bytes between a string and one scratch file, and reads it back by offset. The
 * string is the front and the scratch file the tail, so the tail's length is always `size -
 * memory.size()`. HoldBytes fills the string, then appends at the scratch file's current position.
 * ReadHeldBytes moves that position, so all holding comes before the first read.
 */
#include "files/held_bytes.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace files {

namespace {

// The scratch file, in the temporary directory, else beside the file.
HostError OpenScratch(HeldBytes& held, const host::Directory& beside) {
  const HostError in_temporary = host::CreateScratch(held.scratch);
  if (!Failed(in_temporary)) return HostError::kNone;
  const HostError here = host::CreateScratchIn(beside, held.scratch);
  held.scratch_beside = !Failed(here);
  // Only when both places answer kNotSupported does memory take everything; any other failure here
  // goes to the caller, and the first one is dropped.
  if (here == HostError::kNotSupported && in_temporary == HostError::kNotSupported) {
    held.no_scratch = true;
    return HostError::kNone;
  }
  return here;
}

// A scratch file in the temporary directory that takes no more bytes: what
// it holds goes to a new one beside the file, which takes its place.
HostError MoveScratchBeside(HeldBytes& held, const host::Directory& beside) {
  host::File moved;
  if (const HostError error = host::CreateScratchIn(beside, moved); Failed(error)) return error;
  const std::uint64_t in_scratch = held.size - held.memory.size();
  std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(in_scratch, kHeldInMemory)),
                    '\0');
  HostError error = host::SeekTo(held.scratch, 0);
  for (std::uint64_t done = 0; !Failed(error) && done < in_scratch;) {
    std::size_t got = 0;
    error = host::Read(
        held.scratch, piece.data(),
        static_cast<std::size_t>(std::min<std::uint64_t>(in_scratch - done, piece.size())), got);
    if (Failed(error)) break;
    // The scratch file ended before the counted bytes came: an error, since the copy would lack
    // some.
    if (got == 0) {
      error = HostError::kOther;
      break;
    }
    std::size_t written = 0;
    error = host::Write(moved, piece.data(), got, written);
    if (!Failed(error) && written != got) error = HostError::kNoSpace;
    done += got;
  }
  if (Failed(error)) {
    (void)host::Close(moved);  // a scratch file: nothing to keep
    return error;
  }
  (void)host::Close(held.scratch);
  // File is a bare handle without a destructor, so this assignment hands over ownership and each
  // close is explicit.
  held.scratch = moved;
  held.scratch_beside = true;
  return HostError::kNone;
}

}  // namespace

HostError HoldBytes(HeldBytes& held, const char* data, std::size_t size,
                    const host::Directory& beside) {
  const std::size_t room =
      held.no_scratch ? size : kHeldInMemory - std::min(held.memory.size(), kHeldInMemory);
  // Once the scratch file holds bytes, memory takes no more, or the order would break. With
  // 1,048,000 bytes held, 1,000 more split into 576 for memory and 424 for the scratch file.
  const std::size_t in_memory = held.size == held.memory.size() ? std::min(room, size) : 0;
  held.memory.append(data, in_memory);
  held.size += in_memory;
  if (in_memory == size) return HostError::kNone;
  if (!held.scratch.IsOpen()) {
    if (const HostError error = OpenScratch(held, beside); Failed(error)) return error;
    // One level deep: with no_scratch set, the room is the whole size.
    if (held.no_scratch) return HoldBytes(held, data + in_memory, size - in_memory, beside);
  }
  data += in_memory;
  size -= in_memory;
  for (;;) {
    std::size_t written = 0;
    HostError error = host::Write(held.scratch, data, size, written);
    // Counted even when the write fails, so that the move copies these bytes too and only the rest
    // is written again.
    held.size += written;
    if (!Failed(error) && written != size) error = HostError::kNoSpace;
    // A move sets scratch_beside, so a second failure ends the loop here.
    if (!Failed(error) || held.scratch_beside) return error;
    // The temporary directory is full, or fails: beside the file instead.
    data += written;
    size -= written;
    if (const HostError moved = MoveScratchBeside(held, beside); Failed(moved)) return moved;
    if (const HostError end =
            host::SeekTo(held.scratch, static_cast<std::int64_t>(held.size - held.memory.size()));
        Failed(end)) {
      return end;
    }
  }
}

HostError ReadHeldBytes(const HeldBytes& held, std::uint64_t offset, char* buffer, std::size_t size,
                        std::size_t& got) {
  got = 0;
  if (offset < held.memory.size()) {
    got = std::min(size, held.memory.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, held.memory.data() + offset, got);
  }
  // Reading 10 bytes from offset 1,048,570 takes 6 from a full memory part, then 4 from scratch
  // position 0.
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
  // Clears no_scratch too, so the next use tries for a scratch file again.
  held = HeldBytes{};
}

}  // namespace files
