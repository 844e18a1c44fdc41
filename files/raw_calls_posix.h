// The system calls of the file layer, one line each and nothing more: every
// retry and loop lives above them, in host_calls_posix.cpp. A test build links
// other definitions of these in place of raw_calls_posix.cpp, which fail on
// purpose and otherwise make the same call.
//
// Entries are reached relative to an open directory (`dir`, a descriptor):
// only the start of a walk is opened by a path of its own.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>

namespace files::raw {

// The flag that opens an entry itself, to name it and nothing more: O_PATH
// where the system has it.
extern const int kPathOnly;

int Open(const char* path, int flags, mode_t mode);
int OpenAt(int dir, const char* name, int flags, mode_t mode);
ssize_t Read(int fd, void* buffer, std::size_t size);
ssize_t Write(int fd, const void* buffer, std::size_t size);
// copy_file_range from `from` at *offset (which it moves on) to `to` at its
// position.
ssize_t CopyRange(int from, off_t* offset, int to, std::size_t size);
off_t Seek(int fd, off_t offset, int whence);
int Close(int fd);
int Duplicate(int fd);  // fcntl F_DUPFD_CLOEXEC, above the standard descriptors
// flock: LOCK_EX, LOCK_NB and LOCK_UN.
int Lock(int fd, int operation);
// A second descriptor of the file open as `fd`, with flags of its own (an
// open of its /proc/self/fd entry).
int Reopen(int fd, int flags);
// fcntl F_SETLEASE: F_RDLCK, F_WRLCK or F_UNLCK.
int SetLease(int fd, int type);
// fcntl F_SETSIG: the signal that a lease's break sends (0: SIGIO).
int SetLeaseSignal(int fd, int signal);
int Sync(int fd);
int StartWriteback(int fd);  // sync_file_range of the whole file, SYNC_FILE_RANGE_WRITE
int Truncate(int fd, off_t length);
int Reserve(int fd, off_t offset, off_t length);  // fallocate, keeping the size
int Stat(const char* path, struct stat* info);
int StatAt(int dir, const char* name, struct stat* info);      // fstatat, links followed
int LinkStatAt(int dir, const char* name, struct stat* info);  // fstatat, a link itself
int FileStat(int fd, struct stat* info);
int AccessForWritingAt(int dir, const char* name);  // faccessat, with the effective ids
ssize_t ReadLinkAt(int dir, const char* name, char* buffer, std::size_t size);
int ChangeMode(int fd, mode_t mode);
int ChangeOwner(int fd, uid_t owner, gid_t group);
int RenameAt(int dir, const char* from, const char* to);  // both names in `dir`
int UnlinkAt(int dir, const char* name);
dirent* ReadDirectory(DIR* dir);
int CloseDirectory(DIR* dir);
DIR* ListOpenDirectory(int fd);  // fdopendir: the DIR takes the descriptor
// linkat from a path (a /proc/self/fd entry, followed) to `name` in `dir`.
int LinkAt(const char* from, int dir, const char* name);
ssize_t ListAttributes(const char* path, char* names, std::size_t size);
ssize_t GetAttribute(const char* path, const char* name, void* value, std::size_t size);
int SetAttribute(int fd, const char* name, const void* value, std::size_t size);
int Sleep(const struct timespec* duration);

// The removal of an unfinished new file as the program ends: the last try,
// after any failure of the program's own calls.
int UnlinkAtExit(int dir, const char* name);

}  // namespace files::raw
