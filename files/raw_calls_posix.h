// The system calls of the file layer, one line each and nothing more: every
// retry and loop lives above them, in host_calls_posix.cpp. A test build links
// other definitions of these in place of raw_calls_posix.cpp, which fail on
// purpose and otherwise make the same call.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>

namespace files::raw {

int Open(const char* path, int flags, mode_t mode);
ssize_t Read(int fd, void* buffer, std::size_t size);
ssize_t Write(int fd, const void* buffer, std::size_t size);
// copy_file_range from `from` at *offset (which it moves on) to `to` at its
// position.
ssize_t CopyRange(int from, off_t* offset, int to, std::size_t size);
off_t Seek(int fd, off_t offset, int whence);
int Close(int fd);
int Sync(int fd);
int Truncate(int fd, off_t length);
int Reserve(int fd, off_t offset, off_t length);  // fallocate, keeping the size
int Stat(const char* path, struct stat* info);
int LinkStat(const char* path, struct stat* info);
int FileStat(int fd, struct stat* info);
int AccessForWriting(const char* path);  // with the effective ids
ssize_t ReadLink(const char* path, char* buffer, std::size_t size);
int ChangeMode(int fd, mode_t mode);
int ChangeOwner(int fd, uid_t owner, gid_t group);
int Rename(const char* from, const char* to);
int Unlink(const char* path);
DIR* OpenDirectory(const char* path);
dirent* ReadDirectory(DIR* dir);
int CloseDirectory(DIR* dir);
int LinkAt(const char* from, const char* to);  // linkat, following a link given as `from`
ssize_t ListAttributes(const char* path, char* names, std::size_t size);
ssize_t GetAttribute(const char* path, const char* name, void* value, std::size_t size);
int SetAttribute(int fd, const char* name, const void* value, std::size_t size);
int SignalProcess(pid_t pid, int signal);
// A directory reached from another one open as `dir`, and its entries: for
// the directories above the current one, however deep it lies.
int OpenDirectoryAt(int dir, const char* path);  // openat, for reading, a directory only
int LinkStatAt(int dir, const char* name, struct stat* info);  // fstatat, a link itself
DIR* ListOpenDirectory(int fd);  // fdopendir: the DIR takes the descriptor
int Sleep(const struct timespec* duration);

// The removal of an unfinished new file as the program ends: the last try,
// after any failure of the program's own calls.
int UnlinkAtExit(const char* path);

}  // namespace files::raw
