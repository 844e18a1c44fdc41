#include "files/rewrite.h"

#include <utility>

#include "files/new_text_file.h"

namespace files {

namespace {

// Written in one go, with nothing shown in between, so the blocks are large.
constexpr std::size_t kRewriteBlockSize = std::size_t{1} << 20;

}  // namespace

bool RewriteFromPieces(OldFile& old, const std::vector<ContentPiece>& pieces, Where where) {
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
  // Closed before the new content takes its place: on Windows no file that
  // is open can be replaced.
  CloseOldFile(old);
  CloseTextFile(file, where);
  return !file.changed_meanwhile;
}

}  // namespace files
