// Text files in the text format (text_format.h), read through a block of
// 64 KiB and written through a block of their own size. The end-of-file mark
// is never passed while reading.
#include "files/text_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/dos_path.h"
#include "files/error_numbers.h"
#include "files/host_calls.h"
#include "files/program_end.h"
#include "files/read_only.h"
#include "files/text_format.h"
#include "files/trusted_links.h"

namespace files {

namespace {

constexpr std::size_t kReadBufferSize = std::size_t{64} * 1024;
constexpr off_t kAppendSearchSize = 128;

// Resolves the path, stopping the program when a directory on the way is
// missing or cannot be searched.
HostPath ResolveOrFail(std::string_view path, Where where) {
  HostPath resolved = ResolveDosPath(path);
  if (resolved.error != 0) FailOnHostError(resolved.error, FileOp::kOpen, where);
  return resolved;
}

// Makes sure a byte is ahead of the reading position, if the file has one.
bool FillReadBuffer(TextFile& file, Where where) {
  if (file.in_pos < file.in_len) return true;
  if (file.in_exhausted) return false;
  if (file.in.size() != kReadBufferSize) file.in.resize(kReadBufferSize);
  const ssize_t n = host::Read(file.fd, file.in.data(), file.in.size());
  if (n < 0) FailOnHostError(errno, FileOp::kRead, where);
  file.in_pos = 0;
  file.in_len = static_cast<std::size_t>(n);
  if (n == 0) file.in_exhausted = true;
  return n > 0;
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
  if (host::Truncate(file.fd, file.append_start) != 0) return;
  if (!file.append_saved.empty() && host::Seek(file.fd, file.append_start, SEEK_SET) >= 0) {
    host::Write(file.fd, file.append_saved.data(), file.append_saved.size());
  }
}

[[noreturn]] void FailWriting(TextFile& file, int error_number, Where where) {
  UndoAppend(file);
  FailureStop(error_number, where);
}

void WriteBlock(TextFile& file, std::string_view block, Where where) {
  const bool at_a_position = !file.replacing && !file.append_only;
  if (at_a_position && host::Seek(file.fd, file.write_offset, SEEK_SET) < 0) {
    FailWriting(file, ErrorNumberFor(errno, FileOp::kWrite), where);
  }
  const ssize_t n = host::Write(file.fd, block.data(), block.size());
  if (n < 0) FailWriting(file, ErrorNumberFor(errno, FileOp::kWrite), where);
  if (static_cast<std::size_t>(n) != block.size()) FailWriting(file, kDiskWriteError, where);
  file.write_offset += n;
  if (file.cut_at >= 0) {
    // The mark and whatever stood behind it go only once the new text is in.
    if (host::Truncate(file.fd, file.write_offset) != 0) {
      FailWriting(file, ErrorNumberFor(errno, FileOp::kWrite), where);
    }
    file.cut_at = -1;
  }
}

void CloseIfOpen(TextFile& file, Where where) {
  if (file.state != TextState::kClosed) CloseTextFile(file, where);
}

void ResetTextFile(TextFile& file, std::string host_path, TextState state, int fd) {
  file.path = std::move(host_path);
  file.state = state;
  file.fd = fd;
  file.in_pos = 0;
  file.in_len = 0;
  file.in_exhausted = false;
  file.out.clear();
  file.block_size = kTextBufferSize;
  file.replacing = false;
  file.changed_meanwhile = false;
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
  // Without waiting: a named pipe in the file's place would keep the open
  // waiting for a writer. Only an ordinary file is read (O_NONBLOCK has no
  // effect on one); a directory, pipe or device is refused.
  const int fd = OpenThroughTrustedLinks(resolved.path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) FailOnHostError(errno, FileOp::kOpen, where);
  struct stat info {};
  if (host::FileStat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
    host::Close(fd);
    FailOnHostError(S_ISDIR(info.st_mode) ? EISDIR : EACCES, FileOp::kOpen, where);
  }
  ResetTextFile(file, resolved.path, TextState::kReading, fd);
}

void CreateTextFile(TextFile& file, std::string_view path, Where where, std::size_t block_size,
                    const std::optional<FileIdentity>& unchanged_since) {
  CloseIfOpen(file, where);
  const HostPath resolved = ResolveOrFail(path, where);
  Replacement replacement;
  if (const int error = BeginReplacement(resolved.path, replacement, unchanged_since)) {
    if (error == kChangedMeanwhile) {
      ResetTextFile(file, resolved.path, TextState::kClosed, -1);
      file.changed_meanwhile = true;
      return;
    }
    FailOnHostError(error, FileOp::kOpen, where);
  }
  ResetTextFile(file, resolved.path, TextState::kWriting, replacement.fd);
  file.replacing = true;
  file.replacement = replacement;
  file.block_size = std::max<std::size_t>(block_size, 1);
}

void OpenTextForAppending(TextFile& file, std::string_view path, Where where) {
  CloseIfOpen(file, where);
  const HostPath resolved = ResolveOrFail(path, where);
  struct stat info {};
  if (host::Stat(resolved.path.c_str(), &info) != 0) FailOnHostError(errno, FileOp::kOpen, where);
  if (S_ISDIR(info.st_mode)) FailOnHostError(EISDIR, FileOp::kOpen, where);
  if (!S_ISREG(info.st_mode)) FailOnHostError(EACCES, FileOp::kOpen, where);  // a pipe or device
  if (IsReadOnly(info.st_mode)) FailOnHostError(EACCES, FileOp::kOpen, where);
  int fd = OpenThroughTrustedLinks(resolved.path, O_RDWR);
  bool append_only = false;
  if (fd < 0 && errno == EPERM) {
    // The append-only attribute: the text goes at the very end.
    fd = OpenThroughTrustedLinks(resolved.path, O_WRONLY | O_APPEND);
    append_only = fd >= 0;
  }
  if (fd < 0) FailOnHostError(errno, FileOp::kOpen, where);
  ResetTextFile(file, resolved.path, TextState::kWriting, fd);
  file.append_only = append_only;
  if (append_only) return;

  const off_t size = host::Seek(fd, 0, SEEK_END);
  if (size < 0) FailOnHostError(errno, FileOp::kRead, where);
  const off_t start = std::max<off_t>(0, size - kAppendSearchSize);
  char tail[kAppendSearchSize];
  if (host::Seek(fd, start, SEEK_SET) < 0) FailOnHostError(errno, FileOp::kRead, where);
  const ssize_t n = host::Read(fd, tail, static_cast<std::size_t>(size - start));
  if (n < 0) FailOnHostError(errno, FileOp::kRead, where);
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

void CloseTextFile(TextFile& file, Where where) {
  if (file.state == TextState::kClosed) return;
  if (file.state == TextState::kReading) {
    file.state = TextState::kClosed;
    host::Close(file.fd);  // nothing was written, so nothing is lost if this fails
    file.fd = -1;
    return;
  }
  if (!file.out.empty()) WriteBlock(file, file.out, where);
  file.out.clear();
  if (file.cut_at >= 0 && host::Truncate(file.fd, file.cut_at) != 0) {
    FailWriting(file, ErrorNumberFor(errno, FileOp::kWrite), where);
  }
  file.state = TextState::kClosed;
  if (file.replacing) {
    const int error = CommitReplacement(file.replacement);
    if (error == kChangedMeanwhile) {
      file.changed_meanwhile = true;
    } else if (error != 0) {
      FailOnHostError(error, FileOp::kClose, where);
    }
  } else if (host::Close(file.fd) != 0) {
    FailOnHostError(errno, FileOp::kClose, where);
  }
  file.fd = -1;
}

}  // namespace files
