// The raw system calls of the file layer, for a test build in which they
// fail on purpose: each one either fails, when the plan picks it, or makes
// the real call. Calls are counted from 1; calls on standard input, output
// and error are the console's and the failure message's, not the file
// system's, and are neither counted nor failed, and neither is the last
// clean-up at the program's end (UnlinkAtExit), so that a test sees whether
// it is tried.
//
// The plan comes from the environment:
//   KCFG_FAULT_AT=N          call N fails (none when not set)
//   KCFG_FAULT_PERSISTENT=1  and so does every call after it
//   KCFG_FAULT_ERRNO=E       with this errno (EIO when not set)
//   KCFG_FAULT_SHORT=1       a write (or a copy) that is to fail writes the
//                            first half of its bytes instead and reports that
//                            count, and every later write fails until a file
//                            is cut shorter: a disk that fills up
//   KCFG_FAULT_HALF_COPY=1   a copy (copy_file_range) that is to fail copies
//                            the first half of its bytes instead and reports
//                            that count, and the next copy is refused with
//                            EXDEV: a system that stops copying part-way
//   KCFG_FAULT_COUNT_FILE=F  the number of calls and the name of each, one a
//                            line, written to F when the program ends; an
//                            open, sync or close is named with what it is on:
//                            "Open write", "Sync dir", "Close read"
//   KCFG_FAULT_PAUSE_US=N    every counted call waits N microseconds before
//                            it is made (by nanosleep, which is not counted),
//                            so that the whole file layer runs slowly and
//                            another process may act between its calls
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "faults/fault_plan.h"
#include "files/raw_calls_posix.h"

namespace files::raw {

unsigned long DefaultFaultError() {
  return EIO;
}

void PauseBeforeCall(unsigned long microseconds) {
  timespec left{static_cast<time_t>(microseconds / 1000000),
                static_cast<long>(microseconds % 1000000) * 1000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

namespace {

// What a descriptor is open on: a directory, an entry only named, a file for
// reading, or one for writing.
const char* KindOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) return " dir";
#ifdef O_PATH
  if ((::fcntl(fd, F_GETFL) & O_PATH) != 0) return " path";
#endif
  return (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY ? " read" : " write";
}

const char* KindOfOpen(int flags) {
  if ((flags & O_TMPFILE) == O_TMPFILE) return " write";  // a new file without a name
  if ((flags & kPathOnly) == kPathOnly && kPathOnly != O_RDONLY) return " path";  // an entry named
  if ((flags & O_DIRECTORY) != 0) return " dir";
  return (flags & O_ACCMODE) == O_RDONLY ? " read" : " write";
}

bool IsStandardStream(int fd) {
  return fd >= 0 && fd <= 2;
}

// Counts the call; true when it is to fail (errno is set then).
bool Fails(const char* name, const char* kind = "") {
  if (!CountedCallFails(std::string(name) + kind)) return false;
  errno = static_cast<int>(Plan().error);
  return true;
}

}  // namespace

#ifdef O_PATH
const int kPathOnly = O_PATH;
#else
const int kPathOnly = O_RDONLY;
#endif

int Open(const char* path, int flags, mode_t mode) {
  if (Fails("Open", KindOfOpen(flags))) return -1;
  return ::open(path, flags, mode);
}

int OpenAt(int dir, const char* name, int flags, mode_t mode) {
  if (Fails("Open", KindOfOpen(flags))) return -1;
  return ::openat(dir, name, flags, mode);
}

ssize_t Read(int fd, void* buffer, std::size_t size) {
  if (!IsStandardStream(fd) && Fails("Read")) return -1;
  return ::read(fd, buffer, size);
}

ssize_t Write(int fd, const void* buffer, std::size_t size) {
  if (IsStandardStream(fd)) return ::write(fd, buffer, size);
  FaultPlan& plan = Plan();
  const bool fails = Fails("Write");
  if (plan.disk_full) {
    errno = static_cast<int>(plan.error);
    return -1;
  }
  if (!fails) return ::write(fd, buffer, size);
  if (!plan.short_write || size < 2) return -1;
  plan.disk_full = true;
  return ::write(fd, buffer, size / 2);
}

// As a write: with KCFG_FAULT_SHORT it copies half and the disk is full from
// then on. EXDEV, ENOSYS and the like make the program read and write. With
// KCFG_FAULT_HALF_COPY it copies half, and the next copy is refused.
ssize_t CopyRange(int from, off_t* offset, int to, std::size_t size) {
  FaultPlan& plan = Plan();
  const bool fails = Fails("CopyRange");
  if (plan.disk_full) {
    errno = static_cast<int>(plan.error);
    return -1;
  }
  if (plan.refuse_next_copy) {
    plan.refuse_next_copy = false;
    errno = EXDEV;
    return -1;
  }
  if (fails && plan.half_copy && size >= 2) {
    plan.refuse_next_copy = true;
    return ::copy_file_range(from, offset, to, nullptr, size / 2, 0);
  }
  if (!fails) return ::copy_file_range(from, offset, to, nullptr, size, 0);
  if (!plan.short_write || size < 2) return -1;
  plan.disk_full = true;
  return ::copy_file_range(from, offset, to, nullptr, size / 2, 0);
}

off_t Seek(int fd, off_t offset, int whence) {
  if (Fails("Seek")) return -1;
  return ::lseek(fd, offset, whence);
}

int Close(int fd) {
  if (Fails("Close", KindOf(fd))) {
    ::close(fd);  // the descriptor is gone all the same, as after a real failed close
    return -1;
  }
  return ::close(fd);
}

int Duplicate(int fd) {
  if (Fails("Duplicate")) return -1;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

int Lock(int fd, int operation) {
  if (Fails("Lock")) return -1;
  return ::flock(fd, operation);
}

int Reopen(int fd, int flags) {
  if (Fails("Reopen")) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return ::open(path.c_str(), flags);
}

int SetLease(int fd, int type) {
  if (Fails("SetLease")) return -1;
  return ::fcntl(fd, F_SETLEASE, type);
}

int SetLeaseSignal(int fd, int signal) {
  if (Fails("SetLeaseSignal")) return -1;
  return ::fcntl(fd, F_SETSIG, signal);
}

int Sync(int fd) {
  if (Fails("Sync", KindOf(fd))) return -1;
  return ::fsync(fd);
}

int StartWriteback(int fd) {
  if (Fails("StartWriteback")) return -1;
  return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int Truncate(int fd, off_t length) {
  if (Fails("Truncate")) return -1;
  const int result = ::ftruncate(fd, length);
  if (result == 0) Plan().disk_full = false;  // the cut gives room back
  return result;
}

int Reserve(int fd, off_t offset, off_t length) {
  if (Fails("Reserve")) return -1;
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
}

int Stat(const char* path, struct stat* info) {
  if (Fails("Stat")) return -1;
  return ::stat(path, info);
}

int StatAt(int dir, const char* name, struct stat* info) {
  if (Fails("Stat")) return -1;
  return ::fstatat(dir, name, info, 0);
}

int LinkStatAt(int dir, const char* name, struct stat* info) {
  if (Fails("LinkStat")) return -1;
  return ::fstatat(dir, name, info, AT_SYMLINK_NOFOLLOW);
}

int FileStat(int fd, struct stat* info) {
  if (Fails("FileStat")) return -1;
  return ::fstat(fd, info);
}

int AccessForWritingAt(int dir, const char* name) {
  if (Fails("AccessForWriting")) return -1;
  return ::faccessat(dir, name, W_OK, AT_EACCESS);
}

ssize_t ReadLinkAt(int dir, const char* name, char* buffer, std::size_t size) {
  if (Fails("ReadLink")) return -1;
  return ::readlinkat(dir, name, buffer, size);
}

int ChangeMode(int fd, mode_t mode) {
  if (Fails("ChangeMode")) return -1;
  return ::fchmod(fd, mode);
}

int ChangeOwner(int fd, uid_t owner, gid_t group) {
  if (Fails("ChangeOwner")) return -1;
  return ::fchown(fd, owner, group);
}

int RenameAt(int dir, const char* from, const char* to) {
  if (Fails("Rename")) return -1;
  return ::renameat(dir, from, dir, to);
}

int UnlinkAt(int dir, const char* name) {
  if (Fails("Unlink")) return -1;
  return ::unlinkat(dir, name, 0);
}

dirent* ReadDirectory(DIR* dir) {
  if (Fails("ReadDirectory")) return nullptr;
  return ::readdir(dir);
}

int CloseDirectory(DIR* dir) {
  if (Fails("CloseDirectory")) {
    ::closedir(dir);  // gone all the same
    return -1;
  }
  return ::closedir(dir);
}

DIR* ListOpenDirectory(int fd) {
  if (Fails("OpenDirectory")) return nullptr;
  return ::fdopendir(fd);
}

int LinkAt(const char* from, int dir, const char* name) {
  if (Fails("LinkAt")) return -1;
  return ::linkat(AT_FDCWD, from, dir, name, AT_SYMLINK_FOLLOW);
}

ssize_t ListAttributes(const char* path, char* names, std::size_t size) {
  if (Fails("ListAttributes")) return -1;
  return ::listxattr(path, names, size);
}

ssize_t GetAttribute(const char* path, const char* name, void* value, std::size_t size) {
  if (Fails("GetAttribute")) return -1;
  return ::getxattr(path, name, value, size);
}

int SetAttribute(int fd, const char* name, const void* value, std::size_t size) {
  if (Fails("SetAttribute")) return -1;
  return ::fsetxattr(fd, name, value, size, 0);
}

int Sleep(const struct timespec* duration) {
  if (Fails("Sleep")) return -1;
  return ::nanosleep(duration, nullptr);
}

int UnlinkAtExit(int dir, const char* name) {
  return ::unlinkat(dir, name, 0);
}

}  // namespace files::raw
