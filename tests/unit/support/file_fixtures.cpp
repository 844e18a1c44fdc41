/*
 * Creates, reads and describes files through direct POSIX calls, so tests can compare exact bytes,
 * permission bits and links. Setup helpers throw through Trouble when a call fails, which stops a
 * test before it works on a broken fixture; ReadBytes and EntryExists report failure in their
 * result instead, because a missing file can be what a test expects. ListNames supplies sorted
 * names to NewFilesIn and to the recursive walk behind Tree.
 */
#include "unit/support/file_fixtures.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fixtures {

namespace {

// The message carries errno, so call this straight after the failing call, before another system
// call can change the number.
[[noreturn]] void Trouble(const std::string& what) {
  throw std::runtime_error(what + ": " + std::to_string(errno));
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the directory would be made directly under the
  // root.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kcfg-files-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
  // holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) Trouble("mkdtemp");
  path_ = pattern;
  // mkdtemp creates the directory with mode 0700, which would shut out other users.
  if (::chmod(path_.c_str(), 0755) != 0) Trouble("chmod " + path_);
}

TempDir::~TempDir() {
  // A test may have left entries without write bits; root removes them all.
  std::error_code ignored;
  // The overload with an error code reports failure without throwing, as a destructor must not let
  // an exception out. Symlinks are removed, not followed.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void WriteBytes(const std::string& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Trouble("create " + path);
  std::size_t done = 0;
  // write may take fewer bytes than asked for, so the loop carries on from the count done so far.
  // Empty content skips it and leaves an empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Trouble("write " + path);
    done += static_cast<std::size_t>(n);
  }
  // fchmod ignores the umask, and setting the mode last lets a file be filled even when its final
  // mode, such as 0444, forbids writing.
  if (::fchmod(fd, mode) != 0) Trouble("chmod " + path);
  ::close(fd);
}

std::optional<std::string> ReadBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string all;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      // A read that fails midway drops the bytes gathered so far, so a partial file is never taken
      // for the whole. An empty file gives an empty string, not nullopt.
      return std::nullopt;
    }
    if (n == 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return all;
}

void MakeDirectory(const std::string& path, mode_t mode) {
  // The umask may strip bits from the mode given to mkdir, so chmod sets them again exactly.
  if (::mkdir(path.c_str(), mode) != 0 || ::chmod(path.c_str(), mode) != 0) {
    Trouble("mkdir " + path);
  }
}

void MakeSymlink(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) Trouble("symlink " + link);
}

bool EntryExists(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself, so a symlink whose target is missing still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

namespace {

struct stat StatOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) Trouble("stat " + path);
  return info;
}

}  // namespace

mode_t ModeOf(const std::string& path) {
  return StatOf(path).st_mode & 07777;
}
uid_t OwnerOf(const std::string& path) {
  return StatOf(path).st_uid;
}
ino_t InodeOf(const std::string& path) {
  return StatOf(path).st_ino;
}

std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) Trouble("opendir " + dir);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // readdir promises no order, so sorting is what makes lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> NewFilesIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : ListNames(dir)) {
    if (name.starts_with(".") && name.find(".kcfg-") != std::string::npos) found.push_back(name);
  }
  return found;
}

namespace {

// Calls itself for each directory with a longer prefix, so "b" inside "sub" gets the key "sub/b".
// Because lstat is used, a link to a directory is recorded as a link and not entered, and a link
// cycle cannot trap the walk.
void AddTree(const std::string& dir, const std::string& prefix,
             std::map<std::string, std::string>& tree) {
  for (const std::string& name : ListNames(dir)) {
    std::string path = dir;
    path += "/";
    path += name;
    const std::string key = prefix + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) Trouble("lstat " + path);
    char mode[8];
    (void)std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    if (S_ISDIR(info.st_mode)) {
      tree[key] = std::string("dir ") + mode;
      AddTree(path, key + "/", tree);
    } else if (S_ISLNK(info.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
      // readlink adds no terminating zero, so the length comes from its result; a failure gives an
      // empty target.
      tree[key] = "link " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (S_ISFIFO(info.st_mode)) {
      tree[key] = std::string("pipe ") + mode;  // reading it would wait for a writer
    } else {
      tree[key] = std::string("file ") + mode + " " + ReadBytes(path).value_or("<unreadable>");
    }
  }
}

}  // namespace

std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  AddTree(dir, "", tree);
  return tree;
}

std::string DosPathOf(const std::string& host_path) {
  // "/tmp/a.cfg" becomes "C:\tmp\a.cfg"; the leading slash turns into the backslash after the
  // drive.
  std::string dos = "C:" + host_path;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

std::string SwapCase(std::string_view text) {
  std::string swapped(text);
  for (char& c : swapped) {
    // Explicit ranges keep the result independent of the locale and leave digits, punctuation and
    // bytes above 0x7F alone: "Ab1.cfg" becomes "aB1.CFG".
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return swapped;
}

}  // namespace fixtures
