// Text files, read line by line, written line by line or appended to. Every
// operation either succeeds or ends the program through the failure stop.
// Paths are DOS paths (dos_path.h); the last argument of each operation names
// the place in the program that called it, for the failure message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/short_string.h"
#include "files/replacement.h"
#include "files/where.h"

namespace files {

// Lines written to a text file go out in blocks of this size.
inline constexpr std::size_t kTextBufferSize = 128;

enum class TextState { kClosed, kReading, kWriting };

struct TextFile {
  std::string path;  // host path
  TextState state = TextState::kClosed;
  host::File file;

  // Reading: a block of the file's bytes, and the reading position in it.
  std::vector<char> in;
  std::size_t in_pos = 0;
  std::size_t in_len = 0;
  bool in_exhausted = false;

  // Writing: the bytes not yet written out, and the block size.
  std::string out;
  std::size_t block_size = kTextBufferSize;
  bool replacing = false;  // a new file that replaces the old one at close
  Replacement replacement;
  bool changed_meanwhile = false;    // replacing: the file changed since it was read, not written
  bool kernel_copy_refused = false;  // replacing: the system copies no range into the new file
  bool append_only = false;          // appending to a file that may only be appended to
  std::int64_t write_offset = 0;     // appending: where the next block goes
  std::int64_t cut_at = -1;          // appending: an end-of-file mark to cut away, or -1
  std::int64_t append_start = -1;  // appending: where the new text begins, to undo a failed append
  std::string append_saved;        // appending: the bytes from the mark on, put back on a failure
};

// Open for reading at the start; the file must exist.
void OpenTextForReading(TextFile& file, std::string_view path, Where where = Where());

// Open for writing a new content; what the file held is replaced as a whole
// when the file is closed. `block_size` may be larger than the usual 128 bytes
// where nothing happens between the writes of the lines. With
// `unchanged_since`, a file that changed since it was read that way is left
// alone: `changed_meanwhile` is set, at once (the file is then closed) or at
// the close.
void CreateTextFile(TextFile& file, std::string_view path, Where where = Where(),
                    std::size_t block_size = kTextBufferSize,
                    const std::optional<FileIdentity>& unchanged_since = std::nullopt);

// Open for writing at the end of an existing file; an end-of-file mark among
// its last 128 bytes is cut away and the new text starts where it stood. A
// file that may only be appended to gets the text at its very end.
void OpenTextForAppending(TextFile& file, std::string_view path, Where where = Where());

// The next line: at most 255 characters; the rest of a longer line is skipped
// as it is read, never held.
console::ShortString ReadTextLine(TextFile& file, Where where = Where());

// True when no byte is left or the next one is the end-of-file mark.
bool AtEndOfText(TextFile& file, Where where = Where());

// The text, then CR LF.
void WriteTextLine(TextFile& file, std::string_view text, Where where = Where());

// Bytes as they are, with no line end.
void WriteRawText(TextFile& file, std::string_view bytes, Where where = Where());

// Each line of the text (as the text format splits it), whole, followed by
// CR LF. A text of no bytes holds no line.
void WriteTextLines(TextFile& file, std::string_view text, Where where = Where());

// A new content (CreateTextFile): `size` bytes of the open file `from`, from
// `offset` on, as they stand: copied inside the system where it can, else
// read and written, in pieces of at most 1 MiB with a look at the interrupt
// key before each. Gives how many came: fewer only where `from` ends sooner.
std::uint64_t CopyFileRange(TextFile& file, host::File from, std::int64_t offset,
                            std::uint64_t size, Where where = Where());

// The same range written as WriteTextLines writes a text: each of its lines
// followed by CR LF, a line end that lies across two pieces read included.
std::uint64_t CopyFileRangeAsLines(TextFile& file, host::File from, std::int64_t offset,
                                   std::uint64_t size, Where where = Where());

void CloseTextFile(TextFile& file, Where where = Where());

// Gives a new content up before its close: the old file stays as it is.
void AbandonTextFile(TextFile& file);

}  // namespace files
