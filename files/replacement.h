// Whole-or-nothing writing: a file that the program writes whole is written
// to a new file beside it and moved over the old name only when complete and
// on disk. A failure, the interrupt key or a crash leaves the old content.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

namespace files {

// What tells a file from the same file changed: which file it is, its size
// and its modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

FileIdentity IdentityOf(const struct stat& info);

// CommitReplacement's answer when the file was changed by another program
// after it was read: nothing was written.
inline constexpr int kChangedMeanwhile = -1;

struct Replacement {
  std::string target;     // the file to be replaced, links followed
  std::string temporary;  // the new file's name beside it; empty while it has none
  bool target_exists = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  // The new content goes into the file itself: where a rename cannot put a
  // new file in its place (a directory the user may not write, a file with
  // other hard links, a file mounted on its own).
  bool in_place = false;
  bool unnamed = false;  // the new file has no name until it is complete
  int fd = -1;
  // The file as it was read: when set, a file changed since is not replaced.
  std::optional<FileIdentity> unchanged_since;
};

// Makes the new file for `host_path`: an unnamed one where the file system
// allows it, else a hidden named one (removed when the program ends, also by
// a signal, unfinished; leftovers of earlier runs whose process is gone are
// removed first). The refusals of a create come here: a directory in the way
// (EISDIR), a read-only file or one the user may not write (EACCES), a link
// planted by another user (EACCES), a directory that takes no new file.
// With `unchanged_since`, a file changed since it was read that way is not
// replaced: kChangedMeanwhile, here or at the commit. Returns 0 or an errno.
int BeginReplacement(const std::string& host_path, Replacement& replacement,
                     const std::optional<FileIdentity>& unchanged_since = std::nullopt);

// Puts the new content in place: flushed to disk, given the old file's mode,
// owner and group (each on its own where the pair cannot be set) and its
// extended attributes, renamed over the target, the directory flushed. The
// descriptor is closed. Returns 0, kChangedMeanwhile, or an errno (the new
// file is removed then).
int CommitReplacement(Replacement& replacement);

}  // namespace files
