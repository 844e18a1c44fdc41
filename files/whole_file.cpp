#include "files/whole_file.h"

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
  // One byte more than the size, so that one read sees the whole file and
  // its end; a file that grew meanwhile is read on.
  std::size_t capacity = static_cast<std::size_t>(info.identity.size) + 1;
  FileBytes bytes{std::make_unique_for_overwrite<char[]>(capacity), 0};
  for (;;) {
    if (bytes.size == capacity) {
      auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(larger.get(), bytes.data.get(), bytes.size);
      bytes.data = std::move(larger);
      capacity *= 2;
    }
    std::size_t got = 0;
    const HostError error =
        host::Read(file, bytes.data.get() + bytes.size, capacity - bytes.size, got);
    if (Failed(error)) {
      (void)host::Close(file);
      FailOnHostError(error, FileOp::kRead, where);
    }
    if (got == 0) break;
    bytes.size += got;
  }
  (void)host::Close(file);  // only read: nothing is lost if the close fails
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
