#include "files/whole_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "console/ending.h"
#include "files/dos_path.h"
#include "files/error_numbers.h"
#include "files/host_calls.h"
#include "files/program_end.h"
#include "files/text_file.h"
#include "files/trusted_links.h"

namespace files {

namespace {

// Written in one go, with nothing shown in between, so the blocks are large.
constexpr std::size_t kWholeFileBlockSize = std::size_t{1} << 20;

// Read in pieces of this size at most, with a look at the interrupt key
// between them: a piece takes a millisecond from the cache, and well under
// a tenth of a second even from a slow SD card.
constexpr std::size_t kReadPieceSize = std::size_t{1} << 20;

// The most a buffer of bytes can hold here; a file larger than that cannot
// be read whole into memory.
constexpr std::size_t kLargestBuffer = std::numeric_limits<std::size_t>::max() / 2;

}  // namespace

host::File OpenForBlocks(std::string_view path, Where where, FileIdentity* read_as) {
  const HostPath resolved = ResolveDosPath(path);
  if (Failed(resolved.error)) FailOnHostError(resolved.error, FileOp::kOpen, where);
  // Without waiting: a named pipe in the file's place would keep the open
  // waiting for a writer. Only an ordinary file is read.
  host::File file;
  const HostError opened = OpenThroughTrustedLinks(resolved.path, host::Access::kRead, file);
  if (Failed(opened)) FailOnHostError(opened, FileOp::kOpen, where);
  host::EntryInfo info;
  if (const HostError error = host::FileStat(file, info); Failed(error)) {
    (void)host::Close(file);
    FailOnHostError(error, FileOp::kRead, where);
  }
  if (info.kind != host::EntryKind::kFile) {
    (void)host::Close(file);
    FailOnHostError(info.kind == host::EntryKind::kDirectory ? HostError::kIsDirectory
                                                             : HostError::kAccessDenied,
                    FileOp::kOpen, where);
  }
  if (read_as != nullptr) *read_as = info.identity;
  return file;
}

std::size_t ReadNextBlock(host::File file, char* buffer, std::size_t size, Where where) {
  console::EndIfInterrupted();
  std::size_t got = 0;
  if (const HostError error = host::Read(file, buffer, size, got); Failed(error)) {
    (void)host::Close(file);
    FailOnHostError(error, FileOp::kRead, where);
  }
  return got;
}

FileBytes ReadWholeFile(std::string_view path, Where where, FileIdentity* read_as) {
  FileIdentity identity;
  host::File file = OpenForBlocks(path, where, &identity);
  if (read_as != nullptr) *read_as = identity;
  // One byte more than the size, so that the reads see the whole file and
  // its end; a file that grew meanwhile is read on. A file too large for
  // memory is the failure stop with heap overflow, as memory that cannot be
  // had is (a 40 GB file on a 32-bit system, where the size does not even
  // fit a buffer's).
  if (static_cast<std::uint64_t>(identity.size) >= kLargestBuffer) {
    (void)host::Close(file);
    FailureStop(kHeapOverflow, where);
  }
  std::size_t capacity = static_cast<std::size_t>(identity.size) + 1;
  FileBytes bytes{std::make_unique_for_overwrite<char[]>(capacity), 0};
  for (;;) {
    if (bytes.size == capacity) {
      if (capacity > kLargestBuffer) FailureStop(kHeapOverflow, where);
      auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(larger.get(), bytes.data.get(), bytes.size);
      bytes.data = std::move(larger);
      capacity *= 2;
    }
    const std::size_t got = ReadNextBlock(file, bytes.data.get() + bytes.size,
                                          std::min(capacity - bytes.size, kReadPieceSize), where);
    if (got == 0) break;
    bytes.size += got;
  }
  (void)host::Close(file);  // only read: nothing is lost if the close fails
  return bytes;
}

bool WriteFileFromPieces(std::string_view path, const std::vector<FilePiece>& pieces,
                         host::File& old, Where where,
                         const std::optional<FileIdentity>& unchanged_since) {
  TextFile file;
  CreateTextFile(file, path, where, kWholeFileBlockSize, unchanged_since);
  if (file.changed_meanwhile) return false;
  for (const FilePiece& piece : pieces) {
    if (!piece.from_old) {
      if (piece.as_lines) {
        WriteTextLines(file, piece.text, where);
      } else {
        WriteRawText(file, piece.text, where);
      }
      continue;
    }
    const auto offset = static_cast<std::int64_t>(piece.offset);
    const std::uint64_t copied = piece.as_lines
                                     ? CopyFileRangeAsLines(file, old, offset, piece.size, where)
                                     : CopyFileRange(file, old, offset, piece.size, where);
    if (copied != piece.size) {
      // The old file is shorter than it was when read: it changed meanwhile.
      AbandonTextFile(file);
      return false;
    }
  }
  // Closed before the new content takes its place: on Windows no file that
  // is open can be replaced.
  if (old.IsOpen()) (void)host::Close(old);  // only read: nothing is lost if this fails
  CloseTextFile(file, where);
  return !file.changed_meanwhile;
}

bool WriteWholeFile(std::string_view path, const std::vector<ContentPiece>& pieces, Where where,
                    const std::optional<FileIdentity>& unchanged_since) {
  std::vector<FilePiece> texts;
  texts.reserve(pieces.size());
  for (const ContentPiece& piece : pieces)
    texts.push_back({piece.bytes, false, 0, 0, piece.as_lines});
  host::File none;
  return WriteFileFromPieces(path, texts, none, where, unchanged_since);
}

}  // namespace files
