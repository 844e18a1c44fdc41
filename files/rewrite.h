// A file rewritten from pieces: new texts and ranges of its old content,
// copied from it while it is still open. The way LORD's list is written
// back, whatever its size, to the place it was read from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/old_file.h"
#include "files/where.h"

namespace files {

// A piece of a file's new content: a new text, or a range of the old file;
// either as it stands or with each of its lines followed by CR LF.
struct ContentPiece {
  std::string text;
  bool from_old = false;
  std::uint64_t offset = 0;  // from_old: the range of the old file
  std::uint64_t size = 0;
  bool as_lines = false;
  bool operator==(const ContentPiece&) const = default;
};

// Makes the pieces, in order, the old file's whole content, whole or nothing,
// at its place. The old file is closed before the new content takes its
// place. A file that another program changed since it was opened is left as
// it is, and the answer is false; so it is when the old file ends before a
// range does.
bool RewriteFromPieces(OldFile& old, const std::vector<ContentPiece>& pieces,
                       Where where = Where());

}  // namespace files
