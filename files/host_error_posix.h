// The POSIX error codes (errno) in the file layer's terms.
#pragma once

#include "files/host_error.h"

namespace files {

HostError HostErrorFromErrno(int error);

}  // namespace files
