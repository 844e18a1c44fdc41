// What went wrong in a call to the system, in terms that the file layer of
// every platform gives: the program's error numbers follow from it
// (error_numbers.h), and the file layer decides by it what to do next.
#pragma once

#include <cstdint>

namespace files {

enum class HostError : std::uint8_t {
  kNone,
  kNotFound,      // no entry of that name
  kPathNotFound,  // a directory on the way is missing, or is no directory
  kTooManyOpenFiles,
  kAccessDenied,  // no right to it, a read-only file system, a file in use
  kNotPermitted,  // an attribute of the file forbids it (append-only, immutable)
  kIsDirectory,
  kExists,          // a new file's name is taken
  kLinkLoop,        // links without end, or a link where none may be followed
  kNameTooLong,     // a name longer than the system can hold: it names no file
  kBusy,            // in use as a mount point: cannot be renamed over
  kChanged,         // not as it was read: another program changed it meanwhile
  kNotSupported,    // not on this file system
  kNoSpace,         // the disk or the quota is full, or the file too large
  kWriteProtected,  // the medium is write-protected
  kNotReady,        // no medium in the drive
  kDataError,       // the medium cannot be read (a CRC error)
  kDeviceFailure,   // an input/output error of the device
  kOutOfMemory,     // the system, or the process, has no memory left for the call
  kOther,
};

inline constexpr bool Failed(HostError error) {
  return error != HostError::kNone;
}

}  // namespace files
