#include "files/replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/host_calls.h"
#include "files/read_only.h"

namespace files {

namespace {

constexpr int kMaxLinkDepth = 40;

// The one new file being written, if any; at most one file is open at a time.
// It stays named here until it is renamed or removed, so that the clean-up
// at the program's end can try again.
std::string unfinished;

// Removes the new file that the program's end leaves unfinished.
void DiscardUnfinished() {
  if (unfinished.empty()) return;
  (void)host::UnlinkAtExit(unfinished.c_str());
  unfinished.clear();
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links, so that the file they point to gets the new content
// and the link itself stays. Returns 0 or an errno.
int FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat info {};
    if (host::LinkStat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) return 0;
    std::string link;
    if (host::ReadLink(target.c_str(), link) < 0) return errno;
    if (link.empty() || link[0] != '/') link.insert(0, DirectoryOf(target) + "/");
    target = link;
  }
  return ELOOP;
}

// A name no other run and no DOS name lookup of the target can take for the
// target itself: hidden, with this process's id and a counter.
std::string TemporaryName(const std::string& target, int attempt) {
  return DirectoryOf(target) + "/." + BaseOf(target) + ".kcfg-" + std::to_string(getpid()) + "-" +
         std::to_string(attempt);
}

void SyncDirectory(const std::string& directory) {
  const int fd = host::Open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  host::Sync(fd);  // some file systems do not sync directories; nothing to do then
  host::Close(fd);
}

}  // namespace

int BeginReplacement(const std::string& host_path, Replacement& r) {
  r = Replacement{};
  if (const int error = FollowLinks(host_path, r.target)) return error;

  struct stat info {};
  if (host::Stat(r.target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    // A pipe or device keeps its place: no ordinary file is put over it.
    if (!S_ISREG(info.st_mode)) return EACCES;
    // A file without any write bit is read-only, for root as well.
    if (IsReadOnly(info.st_mode)) return EACCES;
    if (host::CanWrite(r.target.c_str()) != 0) return errno;
    r.target_exists = true;
    r.mode = info.st_mode & 07777;
    r.owner = info.st_uid;
    r.group = info.st_gid;
  } else if (errno != ENOENT) {
    return errno;
  }

  for (int attempt = 0;; ++attempt) {
    r.temporary = TemporaryName(r.target, attempt);
    r.fd = host::Open(r.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL,
                      r.target_exists ? (r.mode & 0777) | S_IWUSR : 0666);
    if (r.fd >= 0) break;
    if (errno != EEXIST || attempt > 100) return errno;
  }
  static const bool clean_up_at_exit = std::atexit(DiscardUnfinished) == 0;
  (void)clean_up_at_exit;
  unfinished = r.temporary;
  return 0;
}

int CommitReplacement(Replacement& r) {
  int error = 0;
  if (host::Sync(r.fd) != 0) error = errno;
  if (error == 0 && r.target_exists) {
    // Owner first: a change of owner may clear the set-id bits the mode holds.
    if (host::ChangeOwner(r.fd, r.owner, r.group) != 0 && errno != EPERM) error = errno;
    if (error == 0 && host::ChangeMode(r.fd, r.mode) != 0) error = errno;
  }
  if (host::Close(r.fd) != 0 && error == 0) error = errno;
  r.fd = -1;
  if (error == 0 && host::Rename(r.temporary.c_str(), r.target.c_str()) != 0) error = errno;
  if (error != 0) {
    if (host::Unlink(r.temporary.c_str()) == 0) unfinished.clear();
    return error;
  }
  unfinished.clear();
  SyncDirectory(DirectoryOf(r.target));
  return 0;
}

}  // namespace files
