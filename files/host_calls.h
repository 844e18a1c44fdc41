// The file layer's calls to the system, made robust once: interrupted calls
// are retried, short writes continued, directories listed whole. Each returns
// -1 and leaves errno on failure. Below them are the raw calls (raw_calls.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace files::host {

int Open(const char* path, int flags, mode_t mode = 0);  // close-on-exec
ssize_t Read(int fd, void* buffer, std::size_t size);
// Writes all the bytes unless an error comes first; gives how many went out
// (-1 when none did).
ssize_t Write(int fd, const void* buffer, std::size_t size);
off_t Seek(int fd, off_t offset, int whence);
int Close(int fd);
int Sync(int fd);
int Truncate(int fd, off_t length);
int Stat(const char* path, struct stat* info);
int LinkStat(const char* path, struct stat* info);
int FileStat(int fd, struct stat* info);
int CanWrite(const char* path);  // 0 when the caller may write the file
ssize_t ReadLink(const char* path, std::string& target);
int ChangeMode(int fd, mode_t mode);
int ChangeOwner(int fd, uid_t owner, gid_t group);
int Rename(const char* from, const char* to);
int Unlink(const char* path);
int ListDirectory(const char* path, std::vector<std::string>& names);
int CurrentDirectory(std::string& path);
int UnlinkAtExit(const char* path);

// Gives the unnamed file open as `fd` the name `path` (through /proc/self/fd).
int NameUnnamedFile(int fd, const char* path);

// Copies the extended attributes of the file at `from` (its ACL, an SELinux
// label, user attributes) to the file open as `to`, as far as the program
// may read and set them; what it may not is left out. Never fails.
void CopyAttributes(const char* from, int to);

// True when no process has this id (any more).
bool ProcessGone(pid_t pid);

// For the failure message on standard output; its errors are dropped.
void WriteAll(int fd, const char* data, std::size_t size);

}  // namespace files::host
