// The host calls of the file layer, for a test build in which one of them
// fails on purpose. Every call but WriteAll and Unmap, which cannot fail, is
// counted; the call whose number is KCFG_FAULT_AT fails with the errno
// KCFG_FAULT_ERRNO (EIO when not set). With KCFG_FAULT_SHORT=1 a Write that
// is to fail writes the first half of its bytes and reports that count
// instead, as a disk that fills up does. With KCFG_FAULT_COUNT_FILE set, the
// number of calls and the name of each call in order, one a line, are
// written to that file when the program ends; an open, sync or close is
// named with what it is on: "Open write", "Sync dir", "Close read".
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/host_calls.h"

namespace files::host {

namespace {

struct FaultPlan {
  unsigned long fail_at = 0;  // 0: no call fails
  int error = EIO;
  bool short_write = false;
  std::string count_file;
  unsigned long calls = 0;
  std::vector<std::string> names;  // kept only when the count file is asked for
};

void WriteCountFile();

FaultPlan& Plan() {
  static FaultPlan* plan = [] {
    auto* p = new FaultPlan;
    if (const char* at = std::getenv("KCFG_FAULT_AT")) p->fail_at = std::strtoul(at, nullptr, 10);
    if (const char* error = std::getenv("KCFG_FAULT_ERRNO")) {
      p->error = static_cast<int>(std::strtol(error, nullptr, 10));
    }
    if (const char* s = std::getenv("KCFG_FAULT_SHORT")) p->short_write = std::string(s) == "1";
    if (const char* file = std::getenv("KCFG_FAULT_COUNT_FILE")) {
      p->count_file = file;
      std::atexit(WriteCountFile);
    }
    return p;
  }();
  return *plan;
}

void WriteCountFile() {
  const FaultPlan& plan = Plan();
  std::FILE* out = std::fopen(plan.count_file.c_str(), "w");
  if (out == nullptr) return;
  std::fprintf(out, "%lu\n", plan.calls);
  for (const std::string& name : plan.names) std::fprintf(out, "%s\n", name.c_str());
  std::fclose(out);
}

// What a descriptor is open on: a directory, a file for reading, or one for
// writing.
const char* KindOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) return " dir";
  return (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY ? " read" : " write";
}

const char* KindOfOpen(int flags) {
  if ((flags & O_DIRECTORY) != 0) return " dir";
  return (flags & O_ACCMODE) == O_RDONLY ? " read" : " write";
}

// Counts the call; true when it is the one that fails (errno is set then).
bool Fails(const char* name, const char* kind = "") {
  FaultPlan& plan = Plan();
  ++plan.calls;
  if (!plan.count_file.empty()) plan.names.push_back(std::string(name) + kind);
  if (plan.calls != plan.fail_at) return false;
  errno = plan.error;
  return true;
}

}  // namespace

int Open(const char* path, int flags, mode_t mode) {
  if (Fails("Open", KindOfOpen(flags))) return -1;
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t Read(int fd, void* buffer, std::size_t size) {
  if (Fails("Read")) return -1;
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t Write(int fd, const void* buffer, std::size_t size) {
  std::size_t limit = size;
  if (Fails("Write")) {
    if (!Plan().short_write || size < 2) return -1;
    limit = size / 2;
  }
  const char* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < limit) {
    const ssize_t n = ::write(fd, p + done, limit - done);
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

int Sync(int fd) {
  if (Fails("Sync", KindOf(fd))) return -1;
  return ::fsync(fd);
}

int Truncate(int fd, off_t length) {
  if (Fails("Truncate")) return -1;
  return ::ftruncate(fd, length);
}

int Stat(const char* path, struct stat* info) {
  if (Fails("Stat")) return -1;
  return ::stat(path, info);
}

int LinkStat(const char* path, struct stat* info) {
  if (Fails("LinkStat")) return -1;
  return ::lstat(path, info);
}

int FileStat(int fd, struct stat* info) {
  if (Fails("FileStat")) return -1;
  return ::fstat(fd, info);
}

int CanWrite(const char* path) {
  if (Fails("CanWrite")) return -1;
  return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS);
}

ssize_t ReadLink(const char* path, std::string& target) {
  if (Fails("ReadLink")) return -1;
  char buffer[4096];
  const ssize_t n = ::readlink(path, buffer, sizeof buffer);
  if (n >= 0) target.assign(buffer, static_cast<std::size_t>(n));
  return n;
}

int ChangeMode(int fd, mode_t mode) {
  if (Fails("ChangeMode")) return -1;
  return ::fchmod(fd, mode);
}

int ChangeOwner(int fd, uid_t owner, gid_t group) {
  if (Fails("ChangeOwner")) return -1;
  return ::fchown(fd, owner, group);
}

int Rename(const char* from, const char* to) {
  if (Fails("Rename")) return -1;
  return ::rename(from, to);
}

int Unlink(const char* path) {
  if (Fails("Unlink")) return -1;
  return ::unlink(path);
}

const char* MapForReading(int fd, std::size_t size) {
  if (Fails("MapForReading")) return nullptr;
  int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* address = ::mmap(nullptr, size, PROT_READ, flags, fd, 0);
  return address == MAP_FAILED ? nullptr : static_cast<const char*>(address);
}

// Cannot fail, so it is not counted.
void Unmap(const char* address, std::size_t size) {
  ::munmap(const_cast<char*>(address), size);
}

int ListDirectory(const char* path, std::vector<std::string>& names) {
  if (Fails("ListDirectory")) return -1;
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
  if (Fails("CurrentDirectory")) return -1;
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
