/*
 * Turns an errno value into a HostError by searching a constant table from the top; several codes
 * share one result, so the exact errno cannot be recovered from it.
 */
#include "files/host_error_posix.h"

#include <cerrno>

namespace files {

namespace {

struct ErrnoMapping {
  int error;
  HostError host_error;
};

constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, HostError::kNotFound},
    {ENOTDIR, HostError::kPathNotFound},
    {EMFILE, HostError::kTooManyOpenFiles},
    {ENFILE, HostError::kTooManyOpenFiles},
    {EACCES, HostError::kAccessDenied},
    {EROFS, HostError::kAccessDenied},
    {ETXTBSY, HostError::kAccessDenied},
    {EPERM, HostError::kNotPermitted},
    {EISDIR, HostError::kIsDirectory},
    {EEXIST, HostError::kExists},
    {ELOOP, HostError::kLinkLoop},
    {EBUSY, HostError::kBusy},
    {EOPNOTSUPP, HostError::kNotSupported},
    {ENOSPC, HostError::kNoSpace},
    {EFBIG, HostError::kNoSpace},
    {EDQUOT, HostError::kNoSpace},
    {EIO, HostError::kDeviceFailure},
    {ENOMEM, HostError::kOutOfMemory},
    {ENAMETOOLONG, HostError::kNameTooLong},
};

}  // namespace

// Meant for a call that has failed: no row holds 0, so an errno of 0 comes back as kOther, which
// Failed() counts as an error.
HostError HostErrorFromErrno(int error) {
  for (const ErrnoMapping& m : kErrnoMappings) {
    if (m.error == error) return m.host_error;
  }
  return HostError::kOther;
}

}  // namespace files
