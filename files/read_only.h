// The DOS read-only attribute on this system: a file whose mode has no write
// bit at all is read-only, for every user, root included.
#pragma once

#include <sys/stat.h>

namespace files {

inline bool IsReadOnly(mode_t mode) {
  return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace files
