/*
 * Wraps the raw system calls on descriptors and C paths, leaving a failure to the caller as -1
 * with errno set, except where an answer is dropped. Calls that a signal can interrupt are
 * repeated inside, while those that need a growing buffer or several steps are completed here. No
 * state is kept between calls.
 */
#include "files/host_calls.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "files/raw_calls.h"

namespace files::host {

namespace {

// getcwd's buffer grows until the path fits; a path beyond this is refused.
constexpr std::size_t kLongestCurrentDirectory = std::size_t{1} << 20;

}  // namespace

int Open(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from passing to a program started later by exec.
    fd = raw::Open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// May give fewer bytes than asked for, since only an interrupted call is repeated; 0 means the end
// of the file.
ssize_t Read(int fd, void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = raw::Read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t Write(int fd, const void* buffer, std::size_t size) {
  const char* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = raw::Write(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // An error after some progress gives the count so far, so a caller must compare the result
      // with `size`, not only test for -1.
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    // A write that takes nothing would otherwise loop without end.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

off_t Seek(int fd, off_t offset, int whence) {
  return raw::Seek(fd, offset, whence);
}
// Not retried: after an interrupted close the descriptor is gone all the same.
int Close(int fd) {
  return raw::Close(fd);
}
int Sync(int fd) {
  int result;
  do {
    result = raw::Sync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}
int Truncate(int fd, off_t length) {
  int result;
  do {
    result = raw::Truncate(fd, length);
  } while (result != 0 && errno == EINTR);
  return result;
}
int Stat(const char* path, struct stat* info) {
  return raw::Stat(path, info);
}
int LinkStat(const char* path, struct stat* info) {
  return raw::LinkStat(path, info);
}
int FileStat(int fd, struct stat* info) {
  return raw::FileStat(fd, info);
}
int CanWrite(const char* path) {
  return raw::AccessForWriting(path);
}

ssize_t ReadLink(const char* path, std::string& target) {
  char buffer[4096];
  const ssize_t n = raw::ReadLink(path, buffer, sizeof buffer);
  // The system puts no terminating zero behind the target, so its length comes from `n`.
  if (n >= 0) target.assign(buffer, static_cast<std::size_t>(n));
  return n;
}

int ChangeMode(int fd, mode_t mode) {
  return raw::ChangeMode(fd, mode);
}
int ChangeOwner(int fd, uid_t owner, gid_t group) {
  return raw::ChangeOwner(fd, owner, group);
}
int Rename(const char* from, const char* to) {
  return raw::Rename(from, to);
}
int Unlink(const char* path) {
  return raw::Unlink(path);
}
int UnlinkAtExit(const char* path) {
  return raw::UnlinkAtExit(path);
}

// Names are added behind those already in `names`, "." and ".." included, and those read before an
// error stay there.
int ListDirectory(const char* path, std::vector<std::string>& names) {
  DIR* dir = raw::OpenDirectory(path);
  if (dir == nullptr) return -1;
  int error = 0;
  for (;;) {
    // A null entry means either the end or an error; only errno, cleared beforehand, tells them
    // apart.
    errno = 0;
    const dirent* entry = raw::ReadDirectory(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    names.emplace_back(entry->d_name);
  }
  (void)raw::CloseDirectory(dir);  // the names are in; nothing is lost if this fails
  // Closing the directory may have changed errno, so the reading's own result is put back.
  errno = error;
  return error == 0 ? 0 : -1;
}

int CurrentDirectory(std::string& path) {
  std::vector<char> buffer(4096);
  while (raw::CurrentDirectory(buffer.data(), buffer.size()) == nullptr) {
    // Only a buffer that is too small is worth another try. Doubling from 4096 reaches the limit
    // of 1048576 after eight steps, and a failure at that size is final.
    if (errno != ERANGE || buffer.size() >= kLongestCurrentDirectory) return -1;
    buffer.resize(buffer.size() * 2);
  }
  path.assign(buffer.data());
  return 0;
}

int NameUnnamedFile(int fd, const char* path) {
  // A file without a name has no path to link from, so its descriptor's entry stands in:
  // descriptor 7 gives "/proc/self/fd/7". This needs /proc to be mounted.
  const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
  return raw::LinkAt(descriptor.c_str(), path);
}

// Works as far as it can and reports nothing: an attribute that cannot be read or set is passed
// over, and the others are still copied.
void CopyAttributes(const char* from, int to) {
  std::vector<char> names(1024);
  ssize_t length = 0;
  for (;;) {
    length = raw::ListAttributes(from, names.data(), names.size());
    if (length >= 0) break;
    if (errno != ERANGE || names.size() >= (std::size_t{1} << 20)) return;
    names.resize(names.size() * 4);
  }
  std::vector<char> value(4096);
  for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
    const char* name = names.data() + at;
    // The list holds names that each end in a zero byte: after "user.a" at 0, the next starts at
    // 7. Moving on before the value is read lets a failed one be skipped.
    at += std::char_traits<char>::length(name) + 1;
    ssize_t size = raw::GetAttribute(from, name, value.data(), value.size());
    if (size < 0 && errno == ERANGE) {
      value.resize(std::size_t{64} * 1024);
      size = raw::GetAttribute(from, name, value.data(), value.size());
    }
    if (size >= 0) (void)raw::SetAttribute(to, name, value.data(), static_cast<std::size_t>(size));
  }
}

bool ProcessGone(pid_t pid) {
  // Signal 0 delivers nothing and only checks the process. A refusal for lack of permission means
  // that it exists, so only ESRCH counts as gone.
  return raw::SignalProcess(pid, 0) != 0 && errno == ESRCH;
}

void WriteAll(int fd, const char* data, std::size_t size) {
  (void)Write(fd, data, size);
}

}  // namespace files::host
