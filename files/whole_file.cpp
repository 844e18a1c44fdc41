#include "files/whole_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

FileBytes ReadWholeFile(std::string_view path, Where where, FileIdentity* read_as) {
  const HostPath resolved = ResolveDosPath(path);
  if (resolved.error != 0) FailOnHostError(resolved.error, FileOp::kOpen, where);
  // Without waiting: a named pipe in the file's place would keep the open
  // waiting for a writer. Only an ordinary file is read.
  const int fd = OpenThroughTrustedLinks(resolved.path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) FailOnHostError(errno, FileOp::kOpen, where);
  struct stat info {};
  if (host::FileStat(fd, &info) != 0) {
    const int error = errno;
    host::Close(fd);
    FailOnHostError(error, FileOp::kRead, where);
  }
  if (!S_ISREG(info.st_mode)) {
    host::Close(fd);
    FailOnHostError(S_ISDIR(info.st_mode) ? EISDIR : EACCES, FileOp::kOpen, where);
  }
  if (read_as != nullptr) *read_as = IdentityOf(info);
  // One byte more than the size, so that one read sees the whole file and
  // its end; a file that grew meanwhile is read on.
  std::size_t capacity = static_cast<std::size_t>(info.st_size) + 1;
  FileBytes bytes{std::make_unique_for_overwrite<char[]>(capacity), 0};
  for (;;) {
    if (bytes.size == capacity) {
      auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(larger.get(), bytes.data.get(), bytes.size);
      bytes.data = std::move(larger);
      capacity *= 2;
    }
    const ssize_t n = host::Read(fd, bytes.data.get() + bytes.size, capacity - bytes.size);
    if (n < 0) {
      const int error = errno;
      host::Close(fd);
      FailOnHostError(error, FileOp::kRead, where);
    }
    if (n == 0) break;
    bytes.size += static_cast<std::size_t>(n);
  }
  host::Close(fd);  // only read: nothing is lost if the close fails
  return bytes;
}

bool WriteWholeFile(std::string_view path, const std::vector<ContentPiece>& pieces, Where where,
                    const std::optional<FileIdentity>& unchanged_since) {
  TextFile file;
  CreateTextFile(file, path, where, kWholeFileBlockSize, unchanged_since);
  if (file.changed_meanwhile) return false;
  for (const ContentPiece& piece : pieces) {
    if (piece.as_lines) {
      WriteTextLines(file, piece.bytes, where);
    } else {
      WriteRawText(file, piece.bytes, where);
    }
  }
  CloseTextFile(file, where);
  return !file.changed_meanwhile;
}

}  // namespace files
