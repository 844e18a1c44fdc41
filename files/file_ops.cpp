#include "files/file_ops.h"

#include "files/dos_path.h"
#include "files/error_numbers.h"
#include "files/host_calls.h"
#include "files/program_end.h"
#include "files/trusted_links.h"

namespace files {

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  const Place place = ResolveDosPath(path);
  if (Failed(place.error) || !place.exists) return false;
  host::EntryInfo info;
  if (Failed(host::Stat(place.directory, place.name, info))) return false;
  return info.kind != host::EntryKind::kDirectory;
}

void EraseFile(std::string_view path, Where where) {
  const Place place = ResolveDosPath(path);
  if (Failed(place.error)) FailOnHostError(place.error, FileOp::kErase, where);
  // What a link in the file's place leads to decides; the name itself is
  // erased. A link another user planted stays, as any file of theirs would.
  Place target;
  if (const HostError error = TargetOf(place, target); Failed(error)) {
    FailOnHostError(error, FileOp::kErase, where);
  }
  host::EntryInfo info;
  if (const HostError error = host::LinkStat(target.directory, target.name, info); Failed(error)) {
    FailOnHostError(error, FileOp::kErase, where);
  }
  // Only an ordinary file that is not read-only is erased (for root too):
  // not a directory, pipe or device.
  if (info.kind != host::EntryKind::kFile || info.read_only) FailureStop(kAccessDenied, where);
  if (const HostError error = host::Unlink(place.directory, place.name); Failed(error)) {
    FailOnHostError(error, FileOp::kErase, where);
  }
}

}  // namespace files
