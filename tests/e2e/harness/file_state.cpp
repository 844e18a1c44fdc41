/*
 * Takes a file's marks with stat, with or without its bytes, and prints them when a comparison
 * fails.
 */
#include "e2e/harness/file_state.h"

#include <fcntl.h>

#include "e2e/harness/pty_session.h"

namespace e2e {

// std::dec has to follow the mode, or the times and whatever the caller prints next would come out
// in octal.
std::ostream& operator<<(std::ostream& os, const FileState& f) {
  return os << "{" << f.bytes.size() << " bytes, inode " << f.inode << ", mode 0" << std::oct
            << f.mode << std::dec << ", mtime " << f.mtime.tv_sec << "." << f.mtime.tv_nsec << "}";
}

FileState StateOf(const std::string& path) {
  FileState state;
  state.bytes = ReadFileBytes(path);
  struct stat info {};
  // A file that cannot be opened has thrown in ReadFileBytes by now; if stat alone fails, the
  // marks stay zero.
  if (::stat(path.c_str(), &info) == 0) {
    state.inode = info.st_ino;
    // Keeps the permission, set-ID and sticky bits and drops the file type.
    state.mode = info.st_mode & 07777;
    state.mtime = info.st_mtim;
  }
  return state;
}

std::ostream& operator<<(std::ostream& os, const FileMarks& f) {
  return os << "{" << f.size << " bytes, inode " << f.inode << ", mtime " << f.mtime.tv_sec << "."
            << f.mtime.tv_nsec << "}";
}

FileMarks MarksOf(const std::string& path) {
  FileMarks marks;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    marks.size = info.st_size;
    marks.inode = info.st_ino;
    marks.mtime = info.st_mtim;
  }
  return marks;
}

void BackdateFile(const std::string& path) {
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace e2e
