// Text files: lines end at a CR (an LF right after it belongs to the line
// end, any other LF is a character), and the end-of-file mark Ctrl-Z ends the
// readable content and is never passed. Written lines end with CR LF.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "files/dos_path.h"
#include "files/error_numbers.h"
#include "files/file_access.h"
#include "files/host_calls.h"
#include "files/program_end.h"

namespace files {

namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kEndMark = 26;
constexpr std::size_t kReadBufferSize = std::size_t{64} * 1024;
constexpr off_t kAppendSearchSize = 128;

[[noreturn]] void Fail(int host_error, FileOp op, Where where) {
  FailureStop(ErrorNumberFor(host_error, op), where);
}

// Resolves the path, stopping the program when a directory on the way is
// missing or cannot be searched.
HostPath ResolveOrFail(std::string_view path, Where where) {
  HostPath resolved = ResolveDosPath(path);
  if (resolved.error != 0) Fail(resolved.error, FileOp::kOpen, where);
  return resolved;
}

// Makes sure a byte is ahead of the reading position, if the file has one.
bool FillReadBuffer(TextFile& file, Where where) {
  if (file.in_pos < file.in_len) return true;
  if (file.in_exhausted) return false;
  if (file.in.size() != kReadBufferSize) file.in.resize(kReadBufferSize);
  const ssize_t n = host::Read(file.fd, file.in.data(), file.in.size());
  if (n < 0) Fail(errno, FileOp::kRead, where);
  file.in_pos = 0;
  file.in_len = static_cast<std::size_t>(n);
  if (n == 0) file.in_exhausted = true;
  return n > 0;
}

bool NextByteIs(TextFile& file, char byte, Where where) {
  return FillReadBuffer(file, where) && file.in[file.in_pos] == byte;
}

// Writes one block at the place the file writes to next.
void WriteBlock(TextFile& file, std::string_view block, Where where) {
  if (!file.replacing && host::Seek(file.fd, file.write_offset, SEEK_SET) < 0) {
    Fail(errno, FileOp::kWrite, where);
  }
  const ssize_t n = host::Write(file.fd, block.data(), block.size());
  if (n < 0) Fail(errno, FileOp::kWrite, where);
  if (static_cast<std::size_t>(n) != block.size()) FailureStop(kDiskWriteError, where);
  file.write_offset += n;
  if (file.cut_at >= 0) {
    // The mark and whatever stood behind it go only once the new text is in.
    if (host::Truncate(file.fd, file.write_offset) != 0) Fail(errno, FileOp::kWrite, where);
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
  file.write_offset = 0;
  file.cut_at = -1;
}

}  // namespace

void OpenTextForReading(TextFile& file, std::string_view path, Where where) {
  CloseIfOpen(file, where);
  const HostPath resolved = ResolveOrFail(path, where);
  const int fd = host::Open(resolved.path.c_str(), O_RDONLY);
  if (fd < 0) Fail(errno, FileOp::kOpen, where);
  struct stat info {};
  if (host::FileStat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    host::Close(fd);
    Fail(EISDIR, FileOp::kOpen, where);
  }
  ResetTextFile(file, resolved.path, TextState::kReading, fd);
}

void CreateTextFile(TextFile& file, std::string_view path, Where where, std::size_t block_size) {
  CloseIfOpen(file, where);
  const HostPath resolved = ResolveOrFail(path, where);
  Replacement replacement;
  if (const int error = BeginReplacement(resolved.path, replacement)) {
    Fail(error, FileOp::kOpen, where);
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
  if (host::Stat(resolved.path.c_str(), &info) != 0) Fail(errno, FileOp::kOpen, where);
  if (S_ISDIR(info.st_mode)) Fail(EISDIR, FileOp::kOpen, where);
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) Fail(EACCES, FileOp::kOpen, where);
  const int fd = host::Open(resolved.path.c_str(), O_RDWR);
  if (fd < 0) Fail(errno, FileOp::kOpen, where);
  ResetTextFile(file, resolved.path, TextState::kWriting, fd);

  const off_t size = host::Seek(fd, 0, SEEK_END);
  if (size < 0) Fail(errno, FileOp::kRead, where);
  const off_t start = std::max<off_t>(0, size - kAppendSearchSize);
  char tail[kAppendSearchSize];
  if (host::Seek(fd, start, SEEK_SET) < 0) Fail(errno, FileOp::kRead, where);
  const ssize_t n = host::Read(fd, tail, static_cast<std::size_t>(size - start));
  if (n < 0) Fail(errno, FileOp::kRead, where);
  const char* mark = std::find(tail, tail + n, kEndMark);
  file.write_offset = size;
  if (mark != tail + n) {
    file.write_offset = start + (mark - tail);
    file.cut_at = file.write_offset;
  }
}

void AppendWholeTextLine(TextFile& file, std::string& out, Where where) {
  while (FillReadBuffer(file, where)) {
    const char* begin = file.in.data() + file.in_pos;
    const char* end = file.in.data() + file.in_len;
    const char* stop = std::find_if(begin, end, [](char c) { return c == kCr || c == kEndMark; });
    out.append(begin, stop);
    file.in_pos += static_cast<std::size_t>(stop - begin);
    if (stop != end) break;
  }
  if (NextByteIs(file, kCr, where)) {
    ++file.in_pos;
    if (NextByteIs(file, kLf, where)) ++file.in_pos;
  }
}

std::string ReadWholeTextLine(TextFile& file, Where where) {
  std::string line;
  AppendWholeTextLine(file, line, where);
  return line;
}

std::size_t TextFileSize(TextFile& file, Where where) {
  struct stat info {};
  if (host::FileStat(file.fd, &info) != 0) Fail(errno, FileOp::kRead, where);
  return static_cast<std::size_t>(info.st_size);
}

console::ShortString ReadTextLine(TextFile& file, Where where) {
  return console::ToShortString(ReadWholeTextLine(file, where));
}

bool AtEndOfText(TextFile& file, Where where) {
  return !FillReadBuffer(file, where) || file.in[file.in_pos] == kEndMark;
}

std::string RemainderAfterEndMark(TextFile& file, Where where) {
  std::string rest;
  if (!NextByteIs(file, kEndMark, where)) return rest;
  while (FillReadBuffer(file, where)) {
    rest.append(file.in.data() + file.in_pos, file.in_len - file.in_pos);
    file.in_pos = file.in_len;
  }
  return rest;
}

void WriteTextLine(TextFile& file, std::string_view text, Where where) {
  file.out.append(text);
  WriteRawText(file, "\r\n", where);
}

void WriteRawText(TextFile& file, std::string_view bytes, Where where) {
  file.out.append(bytes);
  std::size_t written = 0;
  while (file.out.size() - written >= file.block_size) {
    WriteBlock(file, std::string_view(file.out).substr(written, file.block_size), where);
    written += file.block_size;
  }
  file.out.erase(0, written);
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
    Fail(errno, FileOp::kWrite, where);
  }
  file.state = TextState::kClosed;
  if (file.replacing) {
    if (const int error = CommitReplacement(file.replacement)) Fail(error, FileOp::kClose, where);
  } else if (host::Close(file.fd) != 0) {
    Fail(errno, FileOp::kClose, where);
  }
  file.fd = -1;
}

}  // namespace files
