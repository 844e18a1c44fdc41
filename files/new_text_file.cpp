#include "files/new_text_file.h"

#include <algorithm>
#include <utility>

#include "console/ending.h"
#include "files/error_numbers.h"
#include "files/program_end.h"
#include "files/text_format.h"

namespace files {

namespace {

// A range of another file is copied in pieces of this size at most, with a
// look at the interrupt key between them.
constexpr std::size_t kCopyPieceSize = std::size_t{1} << 20;

// Blocks at least this large start their way to the disk as they are
// written, so that the flush at the end finds little left to do.
constexpr std::size_t kWritebackBlock = std::size_t{64} * 1024;

// Starts the new content written so far on its way to the disk: the disk
// writes while the rest is copied. Nothing to do for content held for the
// file itself.
void StartWriteback(NewTextFile& file) {
  if (!file.replacement.in_place) host::StartWriteback(file.replacement.file);
}

[[noreturn]] void FailWriting(int error_number, Where where) {
  FailureStop(error_number, where);
}

// One block of the new content. It is given up between its blocks when the
// interrupt key comes: the old file stays as it was (content for the file
// itself is only held until the close), and the end's clean-up removes a
// new file.
void WriteBlock(NewTextFile& file, std::string_view block, Where where) {
  console::EndIfInterrupted();
  std::size_t written = 0;
  const HostError error = WriteReplacement(file.replacement, block.data(), block.size(), written);
  if (written != block.size()) {
    FailWriting(
        Failed(error) && written == 0 ? ErrorNumberFor(error, FileOp::kWrite) : kDiskWriteError,
        where);
  }
  if (block.size() >= kWritebackBlock) StartWriteback(file);
}

// Writes out the bytes held in the block, so that what comes next can go
// straight to the file.
void FlushBlock(NewTextFile& file, Where where) {
  if (file.held.empty()) return;
  WriteBlock(file, file.held, where);
  file.held.clear();
}

// Reads the next piece of a range of `from` into the copy buffer: up to
// `size` bytes at `offset`, fewer only at the end of `from`.
std::size_t ReadPiece(NewTextFile& file, host::File from, std::int64_t offset, std::size_t size,
                      Where where) {
  if (!file.copy_buffer) file.copy_buffer = std::make_unique<AlignedBlock>(kCopyPieceSize);
  console::EndIfInterrupted();
  if (const HostError error = host::SeekTo(from, offset); Failed(error)) {
    FailWriting(ErrorNumberFor(error, FileOp::kRead), where);
  }
  std::size_t got = 0;
  while (got < size) {
    std::size_t n = 0;
    const HostError error = host::Read(from, file.copy_buffer->data + got, size - got, n);
    if (Failed(error)) FailWriting(ErrorNumberFor(error, FileOp::kRead), where);
    if (n == 0) break;
    got += n;
  }
  return got;
}

// One piece copied inside the system; false where the system will not.
bool CopyPieceInside(NewTextFile& file, host::File from, std::int64_t offset, std::size_t size,
                     std::size_t& copied, Where where) {
  console::EndIfInterrupted();
  const HostError error = CopyIntoReplacement(file.replacement, from, offset, size, copied);
  if (error == HostError::kNotSupported) {
    // What went before the refusal stays; the rest is read and written.
    file.kernel_copy_refused = true;
    return copied > 0;
  }
  if (Failed(error)) {
    FailWriting(copied == 0 ? ErrorNumberFor(error, FileOp::kWrite) : kDiskWriteError, where);
  }
  StartWriteback(file);
  return true;
}

}  // namespace

void CreateTextFile(NewTextFile& file, std::string_view path, Where where, std::size_t block_size) {
  Place place = ResolveDosPath(path);
  if (Failed(place.error)) FailOnHostError(place.error, FileOp::kOpen, where);
  CreateTextFileAt(file, std::move(place), where, block_size, std::nullopt);
}

void CreateTextFileAt(NewTextFile& file, Place place, Where where, std::size_t block_size,
                      const std::optional<FileIdentity>& unchanged_since) {
  CloseTextFile(file, where);
  file.held.clear();
  file.changed_meanwhile = false;
  file.kernel_copy_refused = false;
  file.block_size = std::max<std::size_t>(block_size, 1);
  const ReplacementResult begun =
      BeginReplacement(std::move(place), file.replacement, unchanged_since);
  if (begun.changed_meanwhile) {
    file.changed_meanwhile = true;
    return;
  }
  if (Failed(begun.error)) FailOnHostError(begun.error, FileOp::kOpen, where);
  file.open = true;
}

void WriteRawText(NewTextFile& file, std::string_view bytes, Where where) {
  WriteThroughBlock(file.held, file.block_size, bytes,
                    [&](std::string_view block) { WriteBlock(file, block, where); });
}

void WriteTextLine(NewTextFile& file, std::string_view text, Where where) {
  WriteRawText(file, text, where);
  WriteRawText(file, "\r\n", where);
}

void WriteTextLines(NewTextFile& file, std::string_view text, Where where) {
  for (std::size_t pos = 0; pos < text.size();) {
    const LinesChunk chunk = NextLinesChunk(text, pos);
    WriteRawText(file, chunk.bytes, where);
    if (chunk.add_line_end) WriteRawText(file, "\r\n", where);
    pos = chunk.next;
  }
}

std::uint64_t CopyFileRange(NewTextFile& file, host::File from, std::int64_t offset,
                            std::uint64_t size, Where where) {
  FlushBlock(file, where);
  std::uint64_t done = 0;
  while (done < size) {
    const auto piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kCopyPieceSize));
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    std::size_t copied = 0;
    if (file.kernel_copy_refused || !CopyPieceInside(file, from, at, piece, copied, where)) {
      copied = ReadPiece(file, from, at, piece, where);
      WriteRawText(file, std::string_view(file.copy_buffer->data, copied), where);
    }
    if (copied == 0) break;  // `from` ends sooner
    done += copied;
  }
  return done;
}

std::uint64_t CopyFileRangeAsLines(NewTextFile& file, host::File from, std::int64_t offset,
                                   std::uint64_t size, Where where) {
  bool cr_pending = false;  // the last piece ended in a CR: its LF is to come
  bool line_ended = true;   // what was written so far ends a line
  std::uint64_t done = 0;
  while (done < size) {
    const auto piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kCopyPieceSize));
    const std::size_t got =
        ReadPiece(file, from, offset + static_cast<std::int64_t>(done), piece, where);
    if (got == 0) break;  // `from` ends sooner
    done += got;
    const std::string_view bytes(file.copy_buffer->data, got);
    std::size_t pos = 0;
    if (cr_pending) {
      // A CR alone gets its LF; an LF right after the CR is its own.
      cr_pending = false;
      WriteRawText(file, "\n", where);
      if (bytes[0] == kLf) pos = 1;
      line_ended = true;
    }
    while (pos < bytes.size()) {
      const std::size_t cr = bytes.find(kCr, pos);
      if (cr == std::string_view::npos) {
        WriteRawText(file, bytes.substr(pos), where);
        line_ended = false;
        break;
      }
      if (cr + 1 == bytes.size()) {
        WriteRawText(file, bytes.substr(pos), where);
        cr_pending = true;
        break;
      }
      if (bytes[cr + 1] == kLf) {
        WriteRawText(file, bytes.substr(pos, cr + 2 - pos), where);
        pos = cr + 2;
      } else {
        WriteRawText(file, bytes.substr(pos, cr + 1 - pos), where);
        WriteRawText(file, "\n", where);
        pos = cr + 1;
      }
      line_ended = true;
    }
  }
  if (cr_pending) {
    WriteRawText(file, "\n", where);
  } else if (!line_ended) {
    WriteRawText(file, "\r\n", where);
  }
  return done;
}

void AbandonTextFile(NewTextFile& file) {
  if (!file.open) return;
  file.open = false;
  file.held.clear();
  AbandonReplacement(file.replacement);
}

void CloseTextFile(NewTextFile& file, Where where) {
  if (!file.open) return;
  FlushBlock(file, where);
  file.open = false;
  const ReplacementResult committed = CommitReplacement(file.replacement);
  if (committed.changed_meanwhile) {
    file.changed_meanwhile = true;
  } else if (Failed(committed.error)) {
    FailOnHostError(committed.error, FileOp::kClose, where);
  }
}

}  // namespace files
