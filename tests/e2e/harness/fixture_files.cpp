// Temporary directories and exact-bytes file helpers for the fixtures.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "e2e/harness/pty_session.h"

namespace e2e {

namespace {

// The message is built from errno, so a caller that has to clean up first saves errno and puts it
// back, as WriteFileBytes does around close.
[[noreturn]] void ThrowErrno(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Gives the owner full access again to `path` and everything below it, so
// that a test that took permissions away does not keep the tree alive.
void RestoreAccess(const std::string& path) {
  struct stat st {};
  // chmod follows a symbolic link, so links are left out: otherwise a target outside the tree
  // would have its mode changed.
  if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  if (!S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), st.st_mode | S_IRUSR | S_IWUSR);
    return;
  }
  // Comes before opendir, since the owner needs read permission to list the directory, and write
  // and search permission to remove its entries.
  chmod(path.c_str(), st.st_mode | S_IRWXU);
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // The directory is closed before the descent, so the walk holds one descriptor at a time however
  // deep the tree is.
  for (const std::string& name : names) {
    std::string child = path;
    child += '/';
    child += name;
    RestoreAccess(child);
  }
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kcfg-e2e-XXXXXX";
  // mkdtemp replaces the six X in place, so `pattern` holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) ThrowErrno("mkdtemp", pattern);
  path_ = pattern;
  // mkdtemp makes the directory with mode 0700; other users, such as nobody, must be able to enter
  // it too.
  if (chmod(path_.c_str(), 0755) != 0) ThrowErrno("chmod", path_);
}

TempDir::~TempDir() {
  RestoreAccess(path_);
  // With an error code, remove_all reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) ThrowErrno("open", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked: with 4 of 10 written, the next turn writes 6 from
    // offset 4.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      close(fd);
      errno = error;
      ThrowErrno("write", path);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (close(fd) != 0) ThrowErrno("close", path);
}

std::string ReadFileBytes(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("open", path);
  std::string bytes;
  for (;;) {
    char buffer[8192];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      errno = error;
      ThrowErrno("read", path);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

// lstat does not follow links, so a dangling symbolic link counts as existing; a path that cannot
// be looked up gives false.
bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) ThrowErrno("opendir", path);
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorted names can be compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace e2e
