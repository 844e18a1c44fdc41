#include "files/error_numbers.h"

#include <cerrno>

namespace files {

namespace {

struct Mapping {
  int host_error;
  int number;
  bool writes_only;  // applies only while writing out data
};

// The one table from host errors to the program's error numbers.
constexpr Mapping kMappings[] = {
    {ENOENT, kFileNotFound, false},     {ENOTDIR, kPathNotFound, false},
    {EMFILE, kTooManyOpenFiles, false}, {ENFILE, kTooManyOpenFiles, false},
    {EACCES, kAccessDenied, false},     {EPERM, kAccessDenied, false},
    {EROFS, kAccessDenied, false},      {EISDIR, kAccessDenied, false},
    {ETXTBSY, kAccessDenied, false},    {ENOSPC, kDiskWriteError, true},
    {EFBIG, kDiskWriteError, true},     {EDQUOT, kDiskWriteError, true},
    {EIO, kGeneralFailure, false},
};

int FallbackFor(FileOp op) {
  switch (op) {
    case FileOp::kOpen:
      return kAccessDenied;
    case FileOp::kWrite:
      return kDiskWriteError;
    default:
      return kGeneralFailure;
  }
}

}  // namespace

int ErrorNumberFor(int host_error, FileOp op) {
  const bool writing = op == FileOp::kWrite || op == FileOp::kClose;
  for (const Mapping& m : kMappings) {
    if (m.host_error != host_error) continue;
    if (m.writes_only && !writing) break;
    return m.number;
  }
  return FallbackFor(op);
}

}  // namespace files
