/*
 * Turns a Windows system error code into a HostError by a linear search of a constant table, with
 * kOther for a code that has no row. Several codes share one result: a sharing violation (32) and
 * a denied access (5) both give kAccessDenied.
 */
#include "files/host_error_windows.h"

#include <windows.h>

namespace files {

namespace {

// No row gives kNotPermitted, kIsDirectory, kBusy or kChanged, so a test for one of these never
// succeeds on a result of this table.
struct SystemErrorMapping {
  std::uint32_t error;
  HostError host_error;
};

// Not in every SDK's headers.
constexpr std::uint32_t kDiskQuotaExceeded = 1295;

// The codes below 20 are DOS's own error numbers, which Windows kept.
constexpr SystemErrorMapping kSystemErrorMappings[] = {
    {ERROR_FILE_NOT_FOUND, HostError::kNotFound},
    {ERROR_PATH_NOT_FOUND, HostError::kPathNotFound},
    {ERROR_DIRECTORY, HostError::kPathNotFound},  // a file where a directory must be
    {ERROR_INVALID_NAME, HostError::kPathNotFound},
    {ERROR_BAD_PATHNAME, HostError::kPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, HostError::kNameTooLong},  // a name longer than a name may be
    {ERROR_INVALID_DRIVE, HostError::kPathNotFound},
    {ERROR_BAD_NETPATH, HostError::kPathNotFound},
    {ERROR_BAD_NET_NAME, HostError::kPathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, HostError::kTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, HostError::kAccessDenied},
    {ERROR_SHARING_VIOLATION, HostError::kAccessDenied},
    {ERROR_LOCK_VIOLATION, HostError::kAccessDenied},
    {ERROR_USER_MAPPED_FILE, HostError::kAccessDenied},
    {ERROR_PRIVILEGE_NOT_HELD, HostError::kAccessDenied},
    {ERROR_FILE_EXISTS, HostError::kExists},
    {ERROR_ALREADY_EXISTS, HostError::kExists},
    {ERROR_CANT_RESOLVE_FILENAME, HostError::kLinkLoop},
    {ERROR_NOT_SUPPORTED, HostError::kNotSupported},
    {ERROR_INVALID_FUNCTION, HostError::kNotSupported},
    {ERROR_DISK_FULL, HostError::kNoSpace},
    {ERROR_HANDLE_DISK_FULL, HostError::kNoSpace},
    {kDiskQuotaExceeded, HostError::kNoSpace},
    {ERROR_FILE_TOO_LARGE, HostError::kNoSpace},
    {ERROR_WRITE_PROTECT, HostError::kWriteProtected},
    {ERROR_NOT_READY, HostError::kNotReady},
    {ERROR_CRC, HostError::kDataError},
    {ERROR_GEN_FAILURE, HostError::kDeviceFailure},
    {ERROR_IO_DEVICE, HostError::kDeviceFailure},
    {ERROR_READ_FAULT, HostError::kDeviceFailure},
    {ERROR_WRITE_FAULT, HostError::kDeviceFailure},
    {ERROR_NOT_ENOUGH_MEMORY, HostError::kOutOfMemory},
    {ERROR_OUTOFMEMORY, HostError::kOutOfMemory},
};

}  // namespace

// Takes the plain code, as GetLastError gives it. An HRESULT that wraps one, such as 0x80070005
// for access denied, matches no row and ends as kOther.
HostError HostErrorFromSystemError(std::uint32_t error) {
  for (const SystemErrorMapping& m : kSystemErrorMappings) {
    if (m.error == error) return m.host_error;
  }
  // Zero (ERROR_SUCCESS) has no row either and lands here as a failure, so success must be told
  // apart before the call.
  return HostError::kOther;
}

}  // namespace files
