// A text file written anew: lines, bytes, and ranges of another open file,
// going to a new content that replaces the old file as a whole, or not at
// all, when the file is closed (files/replacement.h). Every operation either
// succeeds or ends the program through the failure stop; a file changed by
// another program since it was read is left alone instead (changed_meanwhile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/aligned_block.h"
#include "files/dos_path.h"
#include "files/replacement.h"
#include "files/text_blocks.h"
#include "files/where.h"

namespace files {

struct NewTextFile {
  bool open = false;
  Replacement replacement;
  std::string held;  // bytes not yet written out
  std::size_t block_size = kTextBufferSize;
  bool changed_meanwhile = false;    // the file changed since it was read: not written
  bool kernel_copy_refused = false;  // the system copies no range into the new content
  // A range's bytes read and written, where they are not copied inside the
  // system: made when first needed.
  std::unique_ptr<AlignedBlock> copy_buffer;
};

// Open for writing a new content of the file at the DOS path (one open
// already is closed first). `block_size`
// may be larger than the usual 128 bytes where nothing happens between the
// writes of the lines.
void CreateTextFile(NewTextFile& file, std::string_view path, Where where = Where(),
                    std::size_t block_size = kTextBufferSize);

// The same at a place already found: with `unchanged_since`, a file that
// changed since it was read that way is left alone: `changed_meanwhile` is
// set, at once (nothing is open then) or at the close.
void CreateTextFileAt(NewTextFile& file, Place place, Where where, std::size_t block_size,
                      const std::optional<FileIdentity>& unchanged_since);

// The text, then CR LF.
void WriteTextLine(NewTextFile& file, std::string_view text, Where where = Where());

// Bytes as they are, with no line end.
void WriteRawText(NewTextFile& file, std::string_view bytes, Where where = Where());

// Each line of the text (as the text format splits it), whole, followed by
// CR LF. A text of no bytes holds no line.
void WriteTextLines(NewTextFile& file, std::string_view text, Where where = Where());

// `size` bytes of the open file `from`, from `offset` on, as they stand:
// copied inside the system where it can, else read and written, in pieces
// of at most 1 MiB with a look at the interrupt key before each. Gives how
// many came: fewer only where `from` ends sooner.
std::uint64_t CopyFileRange(NewTextFile& file, host::File from, std::int64_t offset,
                            std::uint64_t size, Where where = Where());

// The same range written as WriteTextLines writes a text: each of its lines
// followed by CR LF, a line end that lies across two pieces read included.
std::uint64_t CopyFileRangeAsLines(NewTextFile& file, host::File from, std::int64_t offset,
                                   std::uint64_t size, Where where = Where());

// The new content takes the old file's place.
void CloseTextFile(NewTextFile& file, Where where = Where());

// Gives the new content up before its close: the old file stays as it is.
void AbandonTextFile(NewTextFile& file);

}  // namespace files
