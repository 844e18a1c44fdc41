/*
 * Opens an existing file, takes its kind and identity from the open handle, and hands it out to be
 * read block by block into the caller's buffer. An error after the open closes the file before the
 * failure stop, which does not return, so callers have no error to check.
 */
#include "files/old_file.h"

#include <utility>

#include "console/ending.h"
#include "files/error_numbers.h"
#include "files/program_end.h"
#include "files/trusted_links.h"

namespace files {

OldFile OpenOrdinaryFile(std::string_view path, Where where) {
  OldFile old;
  old.place = ResolveDosPath(path);
  if (Failed(old.place.error)) FailOnHostError(old.place.error, FileOp::kOpen, where);
  const HostError opened = OpenThroughTrustedLinks(old.place, host::Access::kRead, old.file);
  if (Failed(opened)) FailOnHostError(opened, FileOp::kOpen, where);
  host::EntryInfo info;
  // Asked of the open file, not of its name, so that the identity kept belongs to the file being
  // read even if the name has gone to another meanwhile.
  if (const HostError error = host::FileStat(old.file, info); Failed(error)) {
    CloseOldFile(old);
    FailOnHostError(error, FileOp::kRead, where);
  }
  if (info.kind != host::EntryKind::kFile) {
    CloseOldFile(old);
    FailOnHostError(info.kind == host::EntryKind::kDirectory ? HostError::kIsDirectory
                                                             : HostError::kAccessDenied,
                    FileOp::kOpen, where);
  }
  old.read_as = info.identity;
  return old;
}

std::size_t ReadNextBlock(OldFile& old, char* buffer, std::size_t size, Where where) {
  console::EndIfInterrupted();
  std::size_t got = 0;
  if (const HostError error = host::Read(old.file, buffer, size, got); Failed(error)) {
    CloseOldFile(old);
    FailOnHostError(error, FileOp::kRead, where);
  }
  return got;
}

void CloseOldFile(OldFile& old) {
  if (old.file.IsOpen()) (void)host::Close(old.file);
}

}  // namespace files
