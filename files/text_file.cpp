// Text files in the text format (text_format.h), read through a block of
// 64 KiB and written through a block of their own size. The end-of-file mark
// is never passed while reading.
#include "files/text_file.h"

#include <algorithm>
#include <cstring>

#include "console/ending.h"
#include "files/dos_path.h"
#include "files/error_numbers.h"
#include "files/host_calls.h"
#include "files/program_end.h"
#include "files/text_format.h"
#include "files/trusted_links.h"

namespace files {

namespace {

constexpr std::size_t kReadBufferSize = std::size_t{64} * 1024;
constexpr std::int64_t kAppendSearchSize = 128;
// A range of another file is copied in pieces of this size at most, with a
// look at the interrupt key between them.
constexpr std::size_t kCopyPieceSize = std::size_t{1} << 20;

// Resolves the path, stopping the program when a directory on the way is
// missing or cannot be searched.
HostPath ResolveOrFail(std::string_view path, Where where) {
  HostPath resolved = ResolveDosPath(path);
  if (Failed(resolved.error)) FailOnHostError(resolved.error, FileOp::kOpen, where);
  return resolved;
}

// Makes sure a byte is ahead of the reading position, if the file has one.
bool FillReadBuffer(TextFile& file, Where where) {
  if (file.in_pos < file.in_len) return true;
  if (file.in_exhausted) return false;
  if (file.in.size() != kReadBufferSize) file.in.resize(kReadBufferSize);
  // The interrupt key is acted on between the blocks: a line of a terabyte
  // is skipped block by block, and the program still ends at once.
  console::EndIfInterrupted();
  std::size_t got = 0;
  const HostError error = host::Read(file.file, file.in.data(), file.in.size(), got);
  if (Failed(error)) FailOnHostError(error, FileOp::kRead, where);
  file.in_pos = 0;
  file.in_len = got;
  if (got == 0) file.in_exhausted = true;
  return got > 0;
}

bool NextByteIs(TextFile& file, char byte, Where where) {
  return FillReadBuffer(file, where) && file.in.data()[file.in_pos] == byte;
}

// Writes one block at the place the file writes to next.
// A failed append is undone before the program stops: the file is cut back
// to where the new text began and the bytes from the mark on are put back,
// so the log never keeps half a notice.
void UndoAppend(TextFile& file) {
  if (file.replacing || file.append_only || file.append_start < 0) return;
  if (Failed(host::Truncate(file.file, file.append_start))) return;
  if (!file.append_saved.empty() && !Failed(host::SeekTo(file.file, file.append_start))) {
    std::size_t written = 0;
    (void)host::Write(file.file, file.append_saved.data(), file.append_saved.size(), written);
  }
}

[[noreturn]] void FailWriting(TextFile& file, int error_number, Where where) {
  UndoAppend(file);
  FailureStop(error_number, where);
}

void WriteBlock(TextFile& file, std::string_view block, Where where) {
  // A new content is given up between its blocks when the interrupt key
  // comes: the old file stays as it was (content for the file itself is
  // only held until the close), and the end's clean-up removes a new file.
  // An append is finished first, so that the key never leaves it cut.
  if (file.replacing) console::EndIfInterrupted();
  const bool at_a_position = !file.replacing && !file.append_only;
  if (at_a_position) {
    if (const HostError error = host::SeekTo(file.file, file.write_offset); Failed(error)) {
      FailWriting(file, ErrorNumberFor(error, FileOp::kWrite), where);
    }
  }
  std::size_t written = 0;
  const HostError error =
      file.replacing ? WriteReplacement(file.replacement, block.data(), block.size(), written)
                     : host::Write(file.file, block.data(), block.size(), written);
  if (written != block.size()) {
    FailWriting(
        file,
        Failed(error) && written == 0 ? ErrorNumberFor(error, FileOp::kWrite) : kDiskWriteError,
        where);
  }
  file.write_offset += static_cast<std::int64_t>(written);
  if (file.cut_at >= 0) {
    // The mark and whatever stood behind it go only once the new text is in.
    if (const HostError cut = host::Truncate(file.file, file.write_offset); Failed(cut)) {
      FailWriting(file, ErrorNumberFor(cut, FileOp::kWrite), where);
    }
    file.cut_at = -1;
  }
}

void CloseIfOpen(TextFile& file, Where where) {
  if (file.state != TextState::kClosed) CloseTextFile(file, where);
}

void ResetTextFile(TextFile& file, std::string host_path, TextState state, host::File opened) {
  file.path = std::move(host_path);
  file.state = state;
  file.file = opened;
  file.in_pos = 0;
  file.in_len = 0;
  file.in_exhausted = false;
  file.out.clear();
  file.block_size = kTextBufferSize;
  file.replacing = false;
  file.changed_meanwhile = false;
  file.kernel_copy_refused = false;
  file.append_only = false;
  file.write_offset = 0;
  file.cut_at = -1;
  file.append_start = -1;
  file.append_saved.clear();
}

}  // namespace

void OpenTextForReading(TextFile& file, std::string_view path, Where where) {
  CloseIfOpen(file, where);
  const HostPath resolved = ResolveOrFail(path, where);
  // Opened without waiting for a writer (host::Access::kRead); only an
  // ordinary file is read, a directory, pipe or device is refused.
  host::File opened;
  const HostError error = OpenThroughTrustedLinks(resolved.path, host::Access::kRead, opened);
  if (Failed(error)) FailOnHostError(error, FileOp::kOpen, where);
  host::EntryInfo info;
  if (!Failed(host::FileStat(opened, info)) && info.kind != host::EntryKind::kFile) {
    (void)host::Close(opened);
    FailOnHostError(info.kind == host::EntryKind::kDirectory ? HostError::kIsDirectory
                                                             : HostError::kAccessDenied,
                    FileOp::kOpen, where);
  }
  ResetTextFile(file, resolved.path, TextState::kReading, opened);
}

void CreateTextFile(TextFile& file, std::string_view path, Where where, std::size_t block_size,
                    const std::optional<FileIdentity>& unchanged_since) {
  CloseIfOpen(file, where);
  const HostPath resolved = ResolveOrFail(path, where);
  Replacement replacement;
  const ReplacementResult begun = BeginReplacement(resolved.path, replacement, unchanged_since);
  if (begun.changed_meanwhile) {
    ResetTextFile(file, resolved.path, TextState::kClosed, host::File{});
    file.changed_meanwhile = true;
    return;
  }
  if (Failed(begun.error)) FailOnHostError(begun.error, FileOp::kOpen, where);
  ResetTextFile(file, resolved.path, TextState::kWriting, replacement.file);
  file.replacing = true;
  file.replacement = replacement;
  file.block_size = std::max<std::size_t>(block_size, 1);
}

void OpenTextForAppending(TextFile& file, std::string_view path, Where where) {
  CloseIfOpen(file, where);
  const HostPath resolved = ResolveOrFail(path, where);
  host::EntryInfo info;
  if (const HostError error = host::Stat(resolved.path, info); Failed(error)) {
    FailOnHostError(error, FileOp::kOpen, where);
  }
  if (info.kind == host::EntryKind::kDirectory) {
    FailOnHostError(HostError::kIsDirectory, FileOp::kOpen, where);
  }
  // A pipe or device, or a read-only file.
  if (info.kind != host::EntryKind::kFile || info.read_only) {
    FailOnHostError(HostError::kAccessDenied, FileOp::kOpen, where);
  }
  host::File opened;
  HostError error = OpenThroughTrustedLinks(resolved.path, host::Access::kUpdate, opened);
  bool append_only = false;
  if (error == HostError::kNotPermitted) {
    // The append-only attribute: the text goes at the very end.
    error = OpenThroughTrustedLinks(resolved.path, host::Access::kAppendOnly, opened);
    append_only = !Failed(error);
  }
  if (Failed(error)) FailOnHostError(error, FileOp::kOpen, where);
  ResetTextFile(file, resolved.path, TextState::kWriting, opened);
  file.append_only = append_only;
  if (append_only) return;

  // The search for an end-of-file mark changes nothing yet: the interrupt
  // key may end the program here.
  console::EndIfInterrupted();
  std::int64_t size = 0;
  if (const HostError end = host::SeekToEnd(opened, size); Failed(end)) {
    FailOnHostError(end, FileOp::kRead, where);
  }
  const std::int64_t start = std::max<std::int64_t>(0, size - kAppendSearchSize);
  char tail[kAppendSearchSize];
  if (const HostError seek = host::SeekTo(opened, start); Failed(seek)) {
    FailOnHostError(seek, FileOp::kRead, where);
  }
  std::size_t n = 0;
  const HostError read = host::Read(opened, tail, static_cast<std::size_t>(size - start), n);
  if (Failed(read)) FailOnHostError(read, FileOp::kRead, where);
  const char* mark = std::find(tail, tail + n, kEndOfFileMark);
  file.write_offset = size;
  if (mark != tail + n) {
    file.write_offset = start + (mark - tail);
    file.cut_at = file.write_offset;
    file.append_saved.assign(mark, static_cast<std::size_t>(tail + n - mark));
  }
  file.append_start = file.write_offset;
}

namespace {

// Where the line that starts at `begin` stops: at its CR or the end-of-file
// mark, or at `end` when neither comes before it.
const char* LineStop(const char* begin, const char* end) {
  const auto size = static_cast<std::size_t>(end - begin);
  if (size == 0) return end;
  const void* cr = std::memchr(begin, kCr, size);
  const char* stop = cr != nullptr ? static_cast<const char*>(cr) : end;
  const void* mark = std::memchr(begin, kEndOfFileMark, static_cast<std::size_t>(stop - begin));
  return mark != nullptr ? static_cast<const char*>(mark) : stop;
}

// Passes over a CR and an LF right after it.
void SkipLineEnd(TextFile& file, Where where) {
  if (NextByteIs(file, kCr, where)) {
    ++file.in_pos;
    if (NextByteIs(file, kLf, where)) ++file.in_pos;
  }
}

}  // namespace

console::ShortString ReadTextLine(TextFile& file, Where where) {
  console::ShortString line;
  while (FillReadBuffer(file, where)) {
    const char* begin = file.in.data() + file.in_pos;
    const char* end = file.in.data() + file.in_len;
    const char* stop = LineStop(begin, end);
    const std::size_t room = console::kShortStringMax - line.size();
    line.append(begin, std::min(room, static_cast<std::size_t>(stop - begin)));
    file.in_pos += static_cast<std::size_t>(stop - begin);
    if (stop != end) break;
  }
  SkipLineEnd(file, where);
  return line;
}

bool AtEndOfText(TextFile& file, Where where) {
  return !FillReadBuffer(file, where) || file.in.data()[file.in_pos] == kEndOfFileMark;
}

void WriteTextLine(TextFile& file, std::string_view text, Where where) {
  WriteRawText(file, text, where);
  WriteRawText(file, "\r\n", where);
}

void WriteRawText(TextFile& file, std::string_view bytes, Where where) {
  // Top up the block in the buffer first; whole blocks beyond it go out
  // straight from the caller's bytes, without a copy.
  if (!file.out.empty() || bytes.size() < file.block_size) {
    const std::size_t room = file.block_size - std::min(file.out.size(), file.block_size);
    const std::size_t taken = std::min(room, bytes.size());
    file.out.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (file.out.size() < file.block_size) return;
    WriteBlock(file, file.out, where);
    file.out.clear();
  }
  while (bytes.size() >= file.block_size) {
    WriteBlock(file, bytes.substr(0, file.block_size), where);
    bytes.remove_prefix(file.block_size);
  }
  file.out.append(bytes);
}

void WriteTextLines(TextFile& file, std::string_view text, Where where) {
  for (std::size_t pos = 0; pos < text.size();) {
    const LinesChunk chunk = NextLinesChunk(text, pos);
    WriteRawText(file, chunk.bytes, where);
    if (chunk.add_line_end) WriteRawText(file, "\r\n", where);
    pos = chunk.next;
  }
}

namespace {

// Writes out the bytes held in the block, so that what comes next can go
// straight to the file.
void FlushBlock(TextFile& file, Where where) {
  if (file.out.empty()) return;
  WriteBlock(file, file.out, where);
  file.out.clear();
}

// Reads the next piece of a range of `from` into the file's reading block:
// up to `size` bytes at `offset`, fewer only at the end of `from`.
std::size_t ReadPiece(TextFile& file, host::File from, std::int64_t offset, std::size_t size,
                      Where where) {
  if (file.in.size() < kCopyPieceSize) file.in.resize(kCopyPieceSize);
  console::EndIfInterrupted();
  if (const HostError error = host::SeekTo(from, offset); Failed(error)) {
    FailWriting(file, ErrorNumberFor(error, FileOp::kRead), where);
  }
  std::size_t got = 0;
  while (got < size) {
    std::size_t n = 0;
    const HostError error = host::Read(from, file.in.data() + got, size - got, n);
    if (Failed(error)) FailWriting(file, ErrorNumberFor(error, FileOp::kRead), where);
    if (n == 0) break;
    got += n;
  }
  return got;
}

// One piece copied inside the system; false where the system will not.
bool CopyPieceInside(TextFile& file, host::File from, std::int64_t offset, std::size_t size,
                     std::size_t& copied, Where where) {
  console::EndIfInterrupted();
  const HostError error = CopyIntoReplacement(file.replacement, from, offset, size, copied);
  file.write_offset += static_cast<std::int64_t>(copied);
  if (error == HostError::kNotSupported) {
    // What went before the refusal stays; the rest is read and written.
    file.kernel_copy_refused = true;
    return copied > 0;
  }
  if (Failed(error)) {
    FailWriting(file, copied == 0 ? ErrorNumberFor(error, FileOp::kWrite) : kDiskWriteError, where);
  }
  return true;
}

}  // namespace

std::uint64_t CopyFileRange(TextFile& file, host::File from, std::int64_t offset,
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
      WriteRawText(file, std::string_view(file.in.data(), copied), where);
    }
    if (copied == 0) break;  // `from` ends sooner
    done += copied;
  }
  return done;
}

std::uint64_t CopyFileRangeAsLines(TextFile& file, host::File from, std::int64_t offset,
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
    const std::string_view bytes(file.in.data(), got);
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

void AbandonTextFile(TextFile& file) {
  if (file.state == TextState::kClosed) return;
  file.state = TextState::kClosed;
  file.out.clear();
  if (file.replacing) {
    file.file = host::File{};
    AbandonReplacement(file.replacement);
  } else {
    (void)host::Close(file.file);
  }
}

void CloseTextFile(TextFile& file, Where where) {
  if (file.state == TextState::kClosed) return;
  if (file.state == TextState::kReading) {
    file.state = TextState::kClosed;
    (void)host::Close(file.file);  // nothing was written, so nothing is lost if this fails
    return;
  }
  if (!file.out.empty()) WriteBlock(file, file.out, where);
  file.out.clear();
  if (file.cut_at >= 0) {
    if (const HostError error = host::Truncate(file.file, file.cut_at); Failed(error)) {
      FailWriting(file, ErrorNumberFor(error, FileOp::kWrite), where);
    }
  }
  file.state = TextState::kClosed;
  if (file.replacing) {
    file.file = host::File{};  // the replacement closes it
    const ReplacementResult committed = CommitReplacement(file.replacement);
    if (committed.changed_meanwhile) {
      file.changed_meanwhile = true;
    } else if (Failed(committed.error)) {
      FailOnHostError(committed.error, FileOp::kClose, where);
    }
  } else if (const HostError error = host::Close(file.file); Failed(error)) {
    FailOnHostError(error, FileOp::kClose, where);
  }
}

}  // namespace files
