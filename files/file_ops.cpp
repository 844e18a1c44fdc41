#include "files/file_ops.h"

#include "files/dos_path.h"
#include "files/error_numbers.h"
#include "files/host_calls.h"
#include "files/program_end.h"
#include "files/trusted_links.h"

namespace files {

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  const HostPath resolved = ResolveDosPath(path);
  if (Failed(resolved.error) || !resolved.exists) return false;
  host::EntryInfo info;
  if (Failed(host::Stat(resolved.path, info))) return false;
  return info.kind != host::EntryKind::kDirectory;
}

void EraseFile(std::string_view path, Where where) {
  const HostPath resolved = ResolveDosPath(path);
  if (Failed(resolved.error)) FailOnHostError(resolved.error, FileOp::kErase, where);
  // A link another user planted stays, as any file of theirs would.
  std::string target;
  if (const HostError error = FollowTrustedLinks(resolved.path, target); Failed(error)) {
    FailOnHostError(error, FileOp::kErase, where);
  }
  host::EntryInfo info;
  if (const HostError error = host::Stat(resolved.path, info); Failed(error)) {
    FailOnHostError(error, FileOp::kErase, where);
  }
  // Only an ordinary file that is not read-only is erased (for root too):
  // not a directory, pipe or device.
  if (info.kind != host::EntryKind::kFile || info.read_only) FailureStop(kAccessDenied, where);
  if (const HostError error = host::Unlink(resolved.path); Failed(error)) {
    FailOnHostError(error, FileOp::kErase, where);
  }
}

}  // namespace files
