#include "files/rewrite.h"

#include <utility>

#include "files/new_text_file.h"

namespace files {

namespace {

// Written in one go, with nothing shown in between, so the blocks are large.
constexpr std::size_t kRewriteBlockSize = std::size_t{1} << 20;

}  // namespace

bool RewriteFromPieces(OldFile& old, const std::vector<ContentPiece>& pieces, Where where) {
  // A program that has the file open for writing would go on writing to the
  // old file once the new one is in its place: such a file is left alone,
  // as one that does not hold still.
  if (host::ProbeForWriters(old.file) == HostError::kBusy) return false;
  NewTextFile file;
  CreateTextFileAt(file, std::move(old.place), where, kRewriteBlockSize, old.read_as);
  if (file.changed_meanwhile) return false;
  for (const ContentPiece& piece : pieces) {
    if (!piece.from_old) {
      if (piece.as_lines) {
        WriteTextLines(file, piece.text, where);
      } else {
        WriteRawText(file, piece.text, where);
      }
      continue;
    }
    const auto offset = static_cast<std::int64_t>(piece.offset);
    const std::uint64_t copied =
        piece.as_lines ? CopyFileRangeAsLines(file, old.file, offset, piece.size, where)
                       : CopyFileRange(file, old.file, offset, piece.size, where);
    if (copied != piece.size) {
      // The old file is shorter than it was when read: it changed meanwhile.
      AbandonTextFile(file);
      return false;
    }
  }
  // The new content's to close: what other programs append to the old file
  // meanwhile goes to its end.
  WatchOldFile(file.replacement, old.file);
  CloseTextFile(file, where);
  return !file.changed_meanwhile;
}

}  // namespace files
