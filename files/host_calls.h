// The operating-system calls that file access makes, each a thin wrapper that
// returns -1 (or null) and leaves errno on failure. They live in a library of
// their own so that a test build can link versions that fail on purpose.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace files::host {

int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, std::size_t size);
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
// Maps `size` bytes of a file open for reading into memory, read-only;
// nullptr on failure.
const char* MapForReading(int fd, std::size_t size);
void Unmap(const char* address, std::size_t size);
int ListDirectory(const char* path, std::vector<std::string>& names);  // 0, or -1 and errno
int CurrentDirectory(std::string& path);                               // 0, or -1 and errno

// For the failure message on standard output; never fails on purpose.
void WriteAll(int fd, const char* data, std::size_t size);

}  // namespace files::host
