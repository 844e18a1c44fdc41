// The Windows error codes, through the file layer's terms, to the numbers
// the failure stop reports.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "files/error_numbers.h"
#include "files/host_error_windows.h"
#include "unit/support/error_number_cases.h"

namespace {

struct SystemErrorCase {
  const char* name;
  DWORD error;
  fixtures::NumbersByOperation numbers;
};

const std::vector<SystemErrorCase> kSystemErrorCases = {
    // DOS's own numbers, which Windows kept.
    {"FileNotFound", ERROR_FILE_NOT_FOUND, {2, 2, 2, 2, 2}},
    {"PathNotFound", ERROR_PATH_NOT_FOUND, {3, 3, 3, 3, 3}},
    {"TooManyOpenFiles", ERROR_TOO_MANY_OPEN_FILES, {4, 4, 4, 4, 4}},
    {"AccessDenied", ERROR_ACCESS_DENIED, {5, 5, 5, 5, 5}},
    // A file where a directory must be, and names no path can hold.
    {"Directory", ERROR_DIRECTORY, {3, 3, 3, 3, 3}},
    {"InvalidName", ERROR_INVALID_NAME, {3, 3, 3, 3, 3}},
    {"InvalidDrive", ERROR_INVALID_DRIVE, {3, 3, 3, 3, 3}},
    {"NameTooLong", ERROR_FILENAME_EXCED_RANGE, {5, 5, 5, 5, 5}},
    // Another program has the file open or locked.
    {"SharingViolation", ERROR_SHARING_VIOLATION, {5, 5, 5, 5, 5}},
    {"LockViolation", ERROR_LOCK_VIOLATION, {5, 5, 5, 5, 5}},
    // The disk full counts only while data is written out.
    {"DiskFull", ERROR_DISK_FULL, {5, 162, 101, 101, 162}},
    {"HandleDiskFull", ERROR_HANDLE_DISK_FULL, {5, 162, 101, 101, 162}},
    {"QuotaExceeded", 1295, {5, 162, 101, 101, 162}},
    // The DOS critical errors.
    {"WriteProtect", ERROR_WRITE_PROTECT, {150, 150, 150, 150, 150}},
    {"NotReady", ERROR_NOT_READY, {152, 152, 152, 152, 152}},
    {"Crc", ERROR_CRC, {154, 154, 154, 154, 154}},
    {"GeneralFailure", ERROR_GEN_FAILURE, {162, 162, 162, 162, 162}},
    {"DeviceError", ERROR_IO_DEVICE, {162, 162, 162, 162, 162}},
    {"NotEnoughMemory", ERROR_NOT_ENOUGH_MEMORY, {203, 203, 203, 203, 203}},
    {"OutOfMemory", ERROR_OUTOFMEMORY, {203, 203, 203, 203, 203}},
    // Anything else: 5 for an opening, 101 for a write, 162 otherwise.
    {"FileExists", ERROR_FILE_EXISTS, {5, 162, 101, 162, 162}},
    {"InvalidParameter", ERROR_INVALID_PARAMETER, {5, 162, 101, 162, 162}},
    {"None", ERROR_SUCCESS, {5, 162, 101, 162, 162}},
};

TEST(SystemErrorNumbers, Table) {
  for (const SystemErrorCase& c : kSystemErrorCases) {
    SCOPED_TRACE(c.name);
    const files::HostError error = files::HostErrorFromSystemError(c.error);
    fixtures::ExpectNumbers(error, c.numbers);
  }
}

}  // namespace
