// DOS paths on a POSIX file system: drive letters, both separators, and names
// matched without regard to letter case.
#pragma once

#include <string>
#include <string_view>

namespace files {

struct HostPath {
  std::string path;     // the path on this system
  int error = 0;        // 0, or the errno that stopped the lookup (ENOTDIR: a directory is missing)
  bool exists = false;  // the last component names an entry
};

// Finds the host path for a DOS path. A leading "X:" names the root, "\" and
// "/" both separate, empty components are skipped. Each component is looked
// up as given first, then without regard to the case of a-z; of several such
// entries the first in byte order is taken. A last component that matches no
// entry keeps the spelling given, so a new file gets the program's own name.
HostPath ResolveDosPath(std::string_view dos_path);

}  // namespace files
