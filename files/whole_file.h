// A file read whole into memory, and a file written whole from pieces: the
// way LORD's list is read and written back.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/replacement.h"
#include "files/where.h"

namespace files {

// A file's bytes as read whole. The buffer is not cleared before the read
// fills it: a large list is touched once, by the read.
struct FileBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

// All the bytes of an existing ordinary file, read the plain way: a file
// that shrinks meanwhile gives fewer bytes, never a fault. `read_as`, when
// given, gets the file's identity as it was read.
FileBytes ReadWholeFile(std::string_view path, Where where = Where(),
                        FileIdentity* read_as = nullptr);

// A piece of a file's new content: bytes as they stand, or a text whose lines
// are each written followed by CR LF (WriteTextLines).
struct ContentPiece {
  std::string_view bytes;
  bool as_lines = false;
};

// Makes the pieces, in order, the file's whole content, whole or nothing
// (the file is created anew, as CreateTextFile does). With `unchanged_since`,
// a file that another program changed since it was read that way is left as
// it is, and the answer is false.
bool WriteWholeFile(std::string_view path, const std::vector<ContentPiece>& pieces,
                    Where where = Where(),
                    const std::optional<FileIdentity>& unchanged_since = std::nullopt);

}  // namespace files
