#include "files/error_numbers.h"

namespace files {

namespace {

struct Mapping {
  HostError host_error;
  bool writes_only;  // applies only while writing out data
  int number;
};

// The one table from host errors to the program's error numbers.
constexpr Mapping kMappings[] = {
    {HostError::kNotFound, false, kFileNotFound},
    {HostError::kPathNotFound, false, kPathNotFound},
    {HostError::kTooManyOpenFiles, false, kTooManyOpenFiles},
    {HostError::kAccessDenied, false, kAccessDenied},
    {HostError::kNotPermitted, false, kAccessDenied},
    {HostError::kIsDirectory, false, kAccessDenied},
    // A name the system cannot hold: no file of that name can be made.
    {HostError::kNameTooLong, false, kAccessDenied},
    {HostError::kNoSpace, true, kDiskWriteError},
    {HostError::kWriteProtected, false, kWriteProtected},
    {HostError::kNotReady, false, kDriveNotReady},
    {HostError::kDataError, false, kCrcError},
    {HostError::kDeviceFailure, false, kGeneralFailure},
    {HostError::kOutOfMemory, false, kHeapOverflow},
};

// Also takes errors without a row, such as kLinkLoop.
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

// kNone has no row and would get a fallback number too, so call this only after a failure.
int ErrorNumberFor(HostError host_error, FileOp op) {
  const bool writing = op == FileOp::kWrite || op == FileOp::kClose;
  for (const Mapping& m : kMappings) {
    if (m.host_error != host_error) continue;
    // Each error has one row, so the search can stop: kNoSpace gives 101 on kWrite or kClose, but
    // 5 on kOpen and 162 on kRead.
    if (m.writes_only && !writing) break;
    return m.number;
  }
  return FallbackFor(op);
}

}  // namespace files
