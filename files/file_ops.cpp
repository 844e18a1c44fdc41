#include "files/file_ops.h"

#include <cerrno>

#include "files/dos_path.h"
#include "files/error_numbers.h"
#include "files/host_calls.h"
#include "files/program_end.h"
#include "files/read_only.h"
#include "files/trusted_links.h"

namespace files {

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  const HostPath resolved = ResolveDosPath(path);
  if (resolved.error != 0 || !resolved.exists) return false;
  struct stat info {};
  if (host::Stat(resolved.path.c_str(), &info) != 0) return false;
  return !S_ISDIR(info.st_mode);
}

void EraseFile(std::string_view path, Where where) {
  const HostPath resolved = ResolveDosPath(path);
  if (resolved.error != 0) FailOnHostError(resolved.error, FileOp::kErase, where);
  // A link another user planted stays, as any file of theirs would.
  std::string target;
  if (const int error = FollowTrustedLinks(resolved.path, target)) {
    FailOnHostError(error, FileOp::kErase, where);
  }
  struct stat info {};
  if (host::Stat(resolved.path.c_str(), &info) != 0) {
    FailOnHostError(errno, FileOp::kErase, where);
  }
  // Only an ordinary file with a write bit is erased: not a directory, pipe
  // or device, nor a file without any write bit (read-only, for root too).
  if (!S_ISREG(info.st_mode) || IsReadOnly(info.st_mode)) {
    FailureStop(kAccessDenied, where);
  }
  if (host::Unlink(resolved.path.c_str()) != 0) {
    FailOnHostError(errno, FileOp::kErase, where);
  }
}

}  // namespace files
