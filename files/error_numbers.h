// Error numbers: what the program reports for a failed file operation, and
// the mapping from the host's error codes to them.
#pragma once

#include "console/ending.h"
#include "files/host_error.h"

namespace files {

// What was being done when the host reported an error; the fallback number
// depends on it.
enum class FileOp { kOpen, kRead, kWrite, kClose, kErase };

inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kDiskWriteError = 101;
inline constexpr int kWriteProtected = 150;
inline constexpr int kDriveNotReady = 152;
inline constexpr int kCrcError = 154;
inline constexpr int kGeneralFailure = 162;
inline constexpr int kHeapOverflow = console::kHeapOverflow;  // memory cannot be had

// The error number for a host error met during `op`.
int ErrorNumberFor(HostError host_error, FileOp op);

}  // namespace files
