// A file read in blocks of bounded size, and a file written whole from
// pieces: new texts and ranges of the old file, copied from it while it is
// still open. The way LORD's list is read and written back, whatever its
// size. A file can also be read whole into memory.
#pragma once

#include <cstdint>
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

// An existing ordinary file, open to be read in blocks and copied from;
// `read_as`, when given, gets its identity as it was opened. What goes wrong
// is the failure stop.
host::File OpenForBlocks(std::string_view path, Where where = Where(),
                         FileIdentity* read_as = nullptr);

// The next bytes of the file, up to `size`; 0 at its end. The interrupt key
// is acted on first.
std::size_t ReadNextBlock(host::File file, char* buffer, std::size_t size, Where where = Where());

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

// A piece of a file's new content: a new text, or a range of the old file;
// either as it stands or with each of its lines followed by CR LF.
struct FilePiece {
  std::string_view text;
  bool from_old = false;
  std::uint64_t offset = 0;  // from_old: the range of the old file
  std::uint64_t size = 0;
  bool as_lines = false;
};

// Makes the pieces, in order, the file's whole content, whole or nothing,
// the ranges copied from `old`, the old file open (OpenForBlocks), which is
// closed before the new content takes its place. With
// `unchanged_since`, a file that another program changed since it was read
// that way is left as it is, and the answer is false; so it is when `old`
// ends before a range does.
bool WriteFileFromPieces(std::string_view path, const std::vector<FilePiece>& pieces,
                         host::File& old, Where where = Where(),
                         const std::optional<FileIdentity>& unchanged_since = std::nullopt);

// Makes the pieces, in order, the file's whole content, whole or nothing
// (the file is created anew, as CreateTextFile does). With `unchanged_since`,
// a file that another program changed since it was read that way is left as
// it is, and the answer is false.
bool WriteWholeFile(std::string_view path, const std::vector<ContentPiece>& pieces,
                    Where where = Where(),
                    const std::optional<FileIdentity>& unchanged_since = std::nullopt);

}  // namespace files
