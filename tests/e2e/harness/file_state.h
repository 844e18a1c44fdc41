// A file as a test compares it before and after a run: its bytes and the
// marks that a rewrite leaves (inode, mode, modification time).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <ostream>
#include <string>

namespace e2e {

// A file's bytes and the marks of a rewrite: its inode, mode and change times.
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  mode_t mode = 0;
  timespec mtime{};
  bool operator==(const FileState& o) const {
    return bytes == o.bytes && inode == o.inode && mode == o.mode &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

std::ostream& operator<<(std::ostream& os, const FileState& f);

// The state of the file at `path` (throws when it is missing).
FileState StateOf(const std::string& path);

// The marks of a file too large to read for a test (a sparse one of many
// gigabytes): its size, inode and modification time. A rewrite changes the
// inode, a write into the file its time. All zero when it is missing.
struct FileMarks {
  off_t size = 0;
  ino_t inode = 0;
  timespec mtime{};
  bool operator==(const FileMarks& o) const {
    return size == o.size && inode == o.inode && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

std::ostream& operator<<(std::ostream& os, const FileMarks& f);

FileMarks MarksOf(const std::string& path);

// Sets a file's modification time well into the past, so that a rewrite
// within the same clock tick cannot go unseen.
void BackdateFile(const std::string& path);

}  // namespace e2e
