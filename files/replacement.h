// Whole-or-nothing writing: a file that the program writes whole is written
// to a new file beside it and moved over the old name only when complete and
// on disk. A failure, the interrupt key or a crash leaves the old content.
#pragma once

#include <sys/types.h>

#include <string>

namespace files {

struct Replacement {
  std::string target;     // the file to be replaced, links followed
  std::string temporary;  // the new content, beside it
  bool target_exists = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  int fd = -1;
};

// Makes the new file for `host_path`; a new file left unfinished is removed
// when the program ends (std::atexit). The refusals of a create come here: a
// directory in the way (EISDIR), a read-only file or one the user may not
// write (EACCES), a directory that takes no new file. Returns 0 or an errno.
int BeginReplacement(const std::string& host_path, Replacement& replacement);

// Puts the new content in place: flushed to disk, given the old file's mode
// and owner, renamed over the target. The descriptor is closed. Returns 0 or
// an errno (the new file is removed then).
int CommitReplacement(Replacement& replacement);

}  // namespace files
