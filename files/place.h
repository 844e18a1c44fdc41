// Where a file is, or would be, once its path has been looked up.
#pragma once

#include <string>

#include "files/host_calls.h"
#include "files/host_error.h"

namespace files {

// Where a file is, or would be: the directory that holds its name, reached
// once and held open, and the name in it. Everything the program does with
// the file goes relative to that directory.
struct Place {
  host::Directory directory;
  std::string name;  // as the directory holds it, or as given when no entry matches
  // The host path the look-up took, for messages and tests: never walked
  // again.
  std::string path;
  // What stopped the look-up: kPathNotFound when a directory is missing.
  HostError error = HostError::kNone;
  bool exists = false;  // the name names an entry
};

}  // namespace files
