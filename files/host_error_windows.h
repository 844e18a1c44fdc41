// The Windows error codes (GetLastError) in the file layer's terms.
#pragma once

#include <cstdint>

#include "files/host_error.h"

namespace files {

HostError HostErrorFromSystemError(std::uint32_t error);

}  // namespace files
