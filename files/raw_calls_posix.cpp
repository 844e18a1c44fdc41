/*
 * Hands each request to the system call behind it and gives back that call's own result, with
 * errno left as the call set it. Most answer -1 on failure; the directory calls that give a
 * pointer answer null. A short read or write, or a call broken off by a signal, comes back as it
 * is, for the caller to go on with.
 */
#include "files/raw_calls_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>

namespace files::raw {

// The sysop's files may be past 4 GiB, have inode numbers past 32 bits and
// times past 2038, on a 32-bit system too: the build asks for the wide types.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8, "64-bit file offsets and inodes");
static_assert(sizeof(std::time_t) == 8, "64-bit times");

#ifdef O_PATH
const int kPathOnly = O_PATH;
#else
// Opened this way the entry needs read permission, and a named pipe can wait for a writer.
const int kPathOnly = O_RDONLY;
#endif

int Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int OpenAt(int dir, const char* name, int flags, mode_t mode) {
  return ::openat(dir, name, flags, mode);
}
ssize_t Read(int fd, void* buffer, std::size_t size) {
  return ::read(fd, buffer, size);
}
ssize_t Write(int fd, const void* buffer, std::size_t size) {
  return ::write(fd, buffer, size);
}
ssize_t CopyRange(int from, off_t* offset, int to, std::size_t size) {
  // The null is the target's offset: its own position is used and moved on, while that of `from`
  // stays put.
  return ::copy_file_range(from, offset, to, nullptr, size, 0);
}
off_t Seek(int fd, off_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}
int Close(int fd) {
  // Linux frees the descriptor even when close reports EINTR, so a second try could close another
  // file.
  return ::close(fd);
}
int Duplicate(int fd) {
  // 3 is the lowest number allowed, so the copy cannot land on 0, 1 or 2 even when one of them is
  // closed.
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}
int Lock(int fd, int operation) {
  return ::flock(fd, operation);
}
int Reopen(int fd, int flags) {
  char path[32] = "/proc/self/fd/";
  const std::size_t prefix = std::char_traits<char>::length(path);
  // to_chars writes no terminator, so the last byte is kept back for it. The prefix takes 14
  // characters and an int at most 11, which fits in 32; descriptor 7 gives "/proc/self/fd/7".
  const std::to_chars_result end = std::to_chars(path + prefix, path + sizeof path - 1, fd);
  *end.ptr = '\0';
  return ::open(path, flags);
}
int SetLease(int fd, int type) {
  return ::fcntl(fd, F_SETLEASE, type);
}
int SetLeaseSignal(int fd, int signal) {
  return ::fcntl(fd, F_SETSIG, signal);
}
int Sync(int fd) {
  return ::fsync(fd);
}
int StartWriteback(int fd) {
  // Offset 0 with length 0 reaches to the file's end. This starts the writing without making
  // anything durable; that takes Sync.
  return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}
int Truncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}
int Reserve(int fd, off_t offset, off_t length) {
  // The size must stay as it was: WriteInPlace takes a changed size after this for another
  // program's write.
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
}
int Stat(const char* path, struct stat* info) {
  return ::stat(path, info);
}
int StatAt(int dir, const char* name, struct stat* info) {
  return ::fstatat(dir, name, info, 0);
}
int LinkStatAt(int dir, const char* name, struct stat* info) {
  return ::fstatat(dir, name, info, AT_SYMLINK_NOFOLLOW);
}
int FileStat(int fd, struct stat* info) {
  return ::fstat(fd, info);
}
int AccessForWritingAt(int dir, const char* name) {
  return ::faccessat(dir, name, W_OK, AT_EACCESS);
}
ssize_t ReadLinkAt(int dir, const char* name, char* buffer, std::size_t size) {
  // No terminating null is written, and a longer target is cut silently, so a result equal to
  // `size` may be incomplete.
  return ::readlinkat(dir, name, buffer, size);
}
int ChangeMode(int fd, mode_t mode) {
  return ::fchmod(fd, mode);
}
int ChangeOwner(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}
int RenameAt(int dir, const char* from, const char* to) {
  return ::renameat(dir, from, dir, to);
}
int UnlinkAt(int dir, const char* name) {
  return ::unlinkat(dir, name, 0);
}
dirent* ReadDirectory(DIR* dir) {
  // Null means the end as well as an error; the two differ only in errno, which must be cleared
  // beforehand.
  return ::readdir(dir);
}
int CloseDirectory(DIR* dir) {
  return ::closedir(dir);
}
DIR* ListOpenDirectory(int fd) {
  return ::fdopendir(fd);
}
int LinkAt(const char* from, int dir, const char* name) {
  // Without AT_SYMLINK_FOLLOW the link would be made to the /proc entry, itself a symbolic link.
  return ::linkat(AT_FDCWD, from, dir, name, AT_SYMLINK_FOLLOW);
}
ssize_t ListAttributes(const char* path, char* names, std::size_t size) {
  return ::listxattr(path, names, size);
}
ssize_t GetAttribute(const char* path, const char* name, void* value, std::size_t size) {
  return ::getxattr(path, name, value, size);
}
int SetAttribute(int fd, const char* name, const void* value, std::size_t size) {
  return ::fsetxattr(fd, name, value, size, 0);
}
int Sleep(const struct timespec* duration) {
  return ::nanosleep(duration, nullptr);
}
int UnlinkAtExit(int dir, const char* name) {
  return ::unlinkat(dir, name, 0);
}

}  // namespace files::raw
