#include "files/replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/terminal.h"
#include "files/host_calls.h"
#include "files/read_only.h"
#include "files/trusted_links.h"

namespace files {

namespace {

// The one named new file being written, if any (at most one file is open at
// a time). It stays named here until it is renamed or removed, so that the
// clean-up at the program's end can try again; a fixed buffer, so that a
// signal handler can read it.
struct Unfinished {
  char path[PATH_MAX + 1] = {};
  volatile sig_atomic_t set = 0;
};

Unfinished unfinished;

void MarkUnfinished(const std::string& path) {
  unfinished.set = 0;
  const std::size_t length = std::min(path.size(), sizeof unfinished.path - 1);
  std::memcpy(unfinished.path, path.data(), length);
  unfinished.path[length] = '\0';
  unfinished.set = 1;
}

void ClearUnfinished() {
  unfinished.set = 0;
}

// Removes the named new file that the program's end leaves unfinished: at
// exit, and from the handler of a signal that ends the process.
void DiscardUnfinished() {
  if (!unfinished.set) return;
  unfinished.set = 0;
  (void)host::UnlinkAtExit(unfinished.path);
}

void CleanUpOnEveryEnd() {
  static const bool registered = [] {
    console::SetFatalSignalCleanup(DiscardUnfinished);
    return std::atexit(DiscardUnfinished) == 0;
  }();
  (void)registered;
}

constexpr std::string_view kTemporaryMark = ".kcfg-";

// A name no other run and no DOS name look-up of the target can take for the
// target itself: hidden, with this process's id and a counter.
std::string HiddenPrefix(const std::string& target) {
  std::string prefix(1, '.');
  prefix.append(BaseOf(target)).append(kTemporaryMark);
  return prefix;
}

std::string TemporaryName(const std::string& target, int attempt) {
  std::string name = DirectoryOf(target);
  name.append(1, '/').append(HiddenPrefix(target)).append(std::to_string(getpid()));
  name.append(1, '-').append(std::to_string(attempt));
  return name;
}

// Removes the new files of `target` that earlier runs left when they were
// killed: hidden names of the program's pattern whose process is gone.
void RemoveLeftovers(const std::string& target) {
  const std::string directory = DirectoryOf(target);
  const std::string prefix = HiddenPrefix(target);
  std::vector<std::string> names;
  if (host::ListDirectory(directory.c_str(), names) != 0) return;
  for (const std::string& name : names) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos) continue;
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (end != rest.c_str() + dash || pid <= 0 || pid == getpid()) continue;
    if (host::ProcessGone(static_cast<pid_t>(pid))) {
      std::string leftover = directory;
      leftover.append(1, '/').append(name);
      (void)host::Unlink(leftover.c_str());
    }
  }
}

void SyncDirectory(const std::string& directory) {
  const int fd = host::Open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  host::Sync(fd);  // some file systems do not sync directories; nothing to do then
  host::Close(fd);
}

// Whether the new content must go into the file itself: a rename cannot
// replace it when its directory may not be written, when it has other hard
// links (they would keep the old content), or when it is mounted on its own.
// Returns 0 or the errno of a look-up that failed.
int ChooseInPlace(const std::string& target, const struct stat& info, bool& in_place) {
  in_place = true;
  if (info.st_nlink > 1) return 0;
  const std::string directory = DirectoryOf(target);
  struct stat dir {};
  if (host::Stat(directory.c_str(), &dir) != 0) return errno;
  if (dir.st_dev != info.st_dev) return 0;
  if (host::CanWrite(directory.c_str()) != 0) {
    return errno == EACCES || errno == EPERM || errno == EROFS ? 0 : errno;
  }
  in_place = false;
  return 0;
}

// The new file beside the target, unnamed where the file system allows it
// (and /proc can give it a name at the end), else named.
int OpenNewFile(Replacement& r) {
  const mode_t mode = r.target_exists ? (r.mode & 0777) | S_IWUSR : 0666;
  RemoveLeftovers(r.target);
  struct stat proc {};
  if (host::Stat("/proc/self/fd", &proc) == 0) {
    r.fd = host::Open(DirectoryOf(r.target).c_str(), O_WRONLY | O_TMPFILE, mode);
    if (r.fd >= 0) {
      r.unnamed = true;
      return 0;
    }
    // Not on this file system: a named file then.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return errno;
  }
  for (int attempt = 0;; ++attempt) {
    r.temporary = TemporaryName(r.target, attempt);
    r.fd = host::Open(r.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (r.fd >= 0) break;
    if (errno != EEXIST || attempt > 100) return errno;
  }
  MarkUnfinished(r.temporary);
  return 0;
}

// Copies the new file's content into the target itself, for a target that
// cannot be renamed over (a file mounted on its own). Returns 0 or an errno.
int CopyIntoTarget(const Replacement& r) {
  const int from = host::Open(r.temporary.c_str(), O_RDONLY);
  if (from < 0) return errno;
  const int to = host::Open(r.target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
  if (to < 0) {
    const int error = errno;
    host::Close(from);
    return error;
  }
  int error = 0;
  std::vector<char> block(std::size_t{64} * 1024);
  for (;;) {
    const ssize_t n = host::Read(from, block.data(), block.size());
    if (n < 0) error = errno;
    if (n <= 0) break;
    const ssize_t written = host::Write(to, block.data(), static_cast<std::size_t>(n));
    if (written != n) {
      error = written < 0 ? errno : ENOSPC;
      break;
    }
  }
  if (error == 0 && host::Sync(to) != 0) error = errno;
  if (host::Close(to) != 0 && error == 0) error = errno;
  host::Close(from);
  return error;
}

// Removes the named new file; it stays marked for the clean-up at the end
// when that fails.
void RemoveNewFile(const Replacement& r) {
  if (r.temporary.empty() || host::Unlink(r.temporary.c_str()) == 0) ClearUnfinished();
}

// The old file's owner and group, each on its own where the pair cannot be
// set (a user may give a file to a group of theirs), its mode and its other
// attributes. Returns 0 or an errno.
int KeepWhatTheOldFileHad(const Replacement& r) {
  // Owner first: a change of owner may clear the set-id bits the mode holds.
  if (host::ChangeOwner(r.fd, r.owner, r.group) != 0) {
    if (errno != EPERM) return errno;
    if (host::ChangeOwner(r.fd, static_cast<uid_t>(-1), r.group) != 0 && errno != EPERM) {
      return errno;
    }
  }
  if (host::ChangeMode(r.fd, r.mode) != 0) return errno;
  host::CopyAttributes(r.target.c_str(), r.fd);
  return 0;
}

// 0 when the target is as it was read; kChangedMeanwhile, or an errno.
int UnchangedCheck(const Replacement& r) {
  if (!r.unchanged_since) return 0;
  struct stat info {};
  if (host::Stat(r.target.c_str(), &info) != 0) return errno == ENOENT ? kChangedMeanwhile : errno;
  return IdentityOf(info) == *r.unchanged_since ? 0 : kChangedMeanwhile;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

int BeginReplacement(const std::string& host_path, Replacement& r,
                     const std::optional<FileIdentity>& unchanged_since) {
  r = Replacement{};
  r.unchanged_since = unchanged_since;
  CleanUpOnEveryEnd();
  if (const int error = FollowTrustedLinks(host_path, r.target)) return error;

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
    if (const int error = ChooseInPlace(r.target, info, r.in_place)) return error;
    // Written into the file itself, it is emptied now: the check comes first.
    if (r.in_place && unchanged_since && !(IdentityOf(info) == *unchanged_since)) {
      return kChangedMeanwhile;
    }
  } else if (errno != ENOENT) {
    return errno;
  } else if (unchanged_since) {
    return kChangedMeanwhile;  // gone since it was read
  }

  if (r.in_place) {
    // Created anew (emptied) and written, as a file that cannot be replaced
    // whole is.
    r.fd = host::Open(r.target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
    return r.fd < 0 ? errno : 0;
  }
  return OpenNewFile(r);
}

int CommitReplacement(Replacement& r) {
  int error = 0;
  if (host::Sync(r.fd) != 0) error = errno;
  if (r.in_place) {
    if (host::Close(r.fd) != 0 && error == 0) error = errno;
    r.fd = -1;
    return error;
  }
  if (error == 0 && r.target_exists) error = KeepWhatTheOldFileHad(r);
  if (error == 0) error = UnchangedCheck(r);
  if (error == 0 && r.unnamed) {
    r.temporary = TemporaryName(r.target, 0);
    for (int attempt = 1; host::NameUnnamedFile(r.fd, r.temporary.c_str()) != 0; ++attempt) {
      if (errno != EEXIST || attempt > 100) {
        error = errno;
        r.temporary.clear();
        break;
      }
      r.temporary = TemporaryName(r.target, attempt);
    }
    if (!r.temporary.empty()) MarkUnfinished(r.temporary);
  }
  if (host::Close(r.fd) != 0 && error == 0) error = errno;
  r.fd = -1;
  if (error == 0 && host::Rename(r.temporary.c_str(), r.target.c_str()) != 0) {
    error = errno;
    // A file mounted on its own cannot be renamed over: its content is
    // replaced in place instead.
    if (error == EBUSY) {
      error = CopyIntoTarget(r);
      if (error == 0) {
        RemoveNewFile(r);
        return 0;
      }
    }
  }
  if (error != 0) {
    RemoveNewFile(r);
    return error;
  }
  ClearUnfinished();
  SyncDirectory(DirectoryOf(r.target));
  return 0;
}

}  // namespace files
