#include "files/host_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace files::host {

int Open(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t Read(int fd, void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t Write(int fd, const void* buffer, std::size_t size) {
  const char* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

off_t Seek(int fd, off_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}
int Close(int fd) {
  return ::close(fd);
}
int Sync(int fd) {
  return ::fsync(fd);
}
int Truncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}
int Stat(const char* path, struct stat* info) {
  return ::stat(path, info);
}
int LinkStat(const char* path, struct stat* info) {
  return ::lstat(path, info);
}
int FileStat(int fd, struct stat* info) {
  return ::fstat(fd, info);
}
int CanWrite(const char* path) {
  return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS);
}

ssize_t ReadLink(const char* path, std::string& target) {
  char buffer[4096];
  const ssize_t n = ::readlink(path, buffer, sizeof buffer);
  if (n >= 0) target.assign(buffer, static_cast<std::size_t>(n));
  return n;
}

int ChangeMode(int fd, mode_t mode) {
  return ::fchmod(fd, mode);
}
int ChangeOwner(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}
int Rename(const char* from, const char* to) {
  return ::rename(from, to);
}
int Unlink(const char* path) {
  return ::unlink(path);
}

const char* MapForReading(int fd, std::size_t size) {
  int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;  // all pages at once rather than a fault for each
#endif
  void* address = ::mmap(nullptr, size, PROT_READ, flags, fd, 0);
  return address == MAP_FAILED ? nullptr : static_cast<const char*>(address);
}

void Unmap(const char* address, std::size_t size) {
  ::munmap(const_cast<char*>(address), size);
}

int ListDirectory(const char* path, std::vector<std::string>& names) {
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return -1;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  const int saved = errno;
  ::closedir(dir);
  errno = saved;
  return saved == 0 ? 0 : -1;
}

// getcwd's buffer grows until the path fits; a path beyond this is refused.
constexpr std::size_t kLongestCurrentDirectory = std::size_t{1} << 20;

int CurrentDirectory(std::string& path) {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() >= kLongestCurrentDirectory) return -1;
    buffer.resize(buffer.size() * 2);
  }
  path.assign(buffer.data());
  return 0;
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace files::host
