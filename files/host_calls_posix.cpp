// The file layer's calls on a POSIX system, over the raw system calls
// (raw_calls_posix.h): errno becomes a HostError, struct stat an EntryInfo.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "files/host_calls.h"
#include "files/host_error_posix.h"
#include "files/raw_calls_posix.h"

namespace files::host {

namespace {

// The directories above the current one are reached by relative paths
// ("../..") up to this many levels: well under the system's path limit,
// with room for the path below them. Further up, directory by directory.
constexpr std::size_t kLevelsByRelativePath = 512;
// A directory further up is named from the root when its path is no longer
// than this; else it is left out.
constexpr std::size_t kLongestPathFromRoot = 2048;
// The most levels looked at: a file system whose ".." leads on without end
// cannot keep the program going.
constexpr std::size_t kMostLevels = std::size_t{1} << 16;

HostError LastError() {
  return HostErrorFromErrno(errno);
}

int DescriptorOf(File file) {
  return static_cast<int>(file.handle);
}

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

EntryInfo InfoOf(const struct stat& st) {
  EntryInfo info;
  info.kind = KindOf(st.st_mode);
  info.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  info.others_may_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  info.everyone_may_write = (st.st_mode & S_IWOTH) != 0;
  info.sticky = (st.st_mode & S_ISVTX) != 0;
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.permissions = st.st_mode & 07777;
  info.identity = FileIdentity{
      static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
      static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
      static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
  return info;
}

// The mode of a new file: the old one's permissions, writable by its owner,
// or the usual ones (the umask takes its part).
mode_t NewFileMode(const EntryInfo* like) {
  return like != nullptr ? static_cast<mode_t>((like->permissions & 0777) | S_IWUSR) : 0666;
}

int DescriptorOf(const Directory& directory) {
  return static_cast<int>(directory.handle);
}

HostError OpenRetried(const std::string& path, int flags, mode_t mode, File& file) {
  int fd;
  do {
    fd = raw::Open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  file.handle = fd;
  return fd < 0 ? LastError() : HostError::kNone;
}

// Opens `name` in `directory`; never follows a link in its place.
HostError OpenAtRetried(const Directory& directory, const std::string& name, int flags, mode_t mode,
                        File& file) {
  int fd;
  do {
    fd = raw::OpenAt(DescriptorOf(directory), name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
  } while (fd < 0 && errno == EINTR);
  file.handle = fd;
  return fd < 0 ? LastError() : HostError::kNone;
}

template <typename Call>
HostError Retried(Call call) {
  int result;
  do {
    result = call();
  } while (result != 0 && errno == EINTR);
  return result != 0 ? LastError() : HostError::kNone;
}

HostError StatWith(int (*stat_call)(int, const char*, struct stat*), const Directory& directory,
                   const std::string& name, EntryInfo& info) {
  struct stat st {};
  if (stat_call(DescriptorOf(directory), name.c_str(), &st) != 0) return LastError();
  info = InfoOf(st);
  return HostError::kNone;
}

// A descriptor's file, by a path that the system's calls on paths take:
// its entry under /proc/self/fd, which leads to the file itself.
std::string PathOfDescriptor(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Copies the extended attributes of the file at `from` (its ACL, an SELinux
// label, user attributes) to the file open as `to`, as far as the program
// may read and set them; what it may not is left out.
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
    at += std::char_traits<char>::length(name) + 1;
    ssize_t size = raw::GetAttribute(from, name, value.data(), value.size());
    if (size < 0 && errno == ERANGE) {
      value.resize(std::size_t{64} * 1024);
      size = raw::GetAttribute(from, name, value.data(), value.size());
    }
    if (size >= 0) (void)raw::SetAttribute(to, name, value.data(), static_cast<std::size_t>(size));
  }
}

// A directory's place on its file system: two names for one directory have
// the same.
struct DirectoryId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const DirectoryId&) const = default;
};

DirectoryId IdOf(const struct stat& st) {
  return DirectoryId{st.st_dev, st.st_ino};
}

// The path `levels` directories up from the current one: "", "..", "../..".
std::string PathUp(std::size_t levels) {
  std::string path;
  for (std::size_t i = 0; i < levels; ++i) path += i == 0 ? ".." : "/..";
  return path;
}

// The directories from the current one up, by relative paths, into
// `levels`, as far as those reach; the root's level when it was reached
// (the level whose ".." is itself).
HostError ClimbByRelativePaths(std::vector<DirectoryId>& levels, std::optional<std::size_t>& root) {
  for (std::size_t level = 0; level <= kLevelsByRelativePath; ++level) {
    struct stat st {};
    if (raw::Stat(level == 0 ? "." : PathUp(level).c_str(), &st) != 0) return LastError();
    if (level > 0 && IdOf(st) == levels.back()) {
      root = level - 1;
      return HostError::kNone;
    }
    levels.push_back(IdOf(st));
  }
  return HostError::kNone;
}

// The name under which the directory open as `parent` holds `child`; empty
// when it holds none, or cannot be read.
std::string NameOfChild(int parent, const DirectoryId& child) {
  const int listed = raw::OpenAt(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listed < 0) return {};
  DIR* dir = raw::ListOpenDirectory(listed);
  if (dir == nullptr) {
    (void)raw::Close(listed);
    return {};
  }
  std::string found;
  while (const dirent* entry = raw::ReadDirectory(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) {
      continue;
    }
    // Its own inode, not the one readdir gives: a mount point shows the
    // directory below the mount.
    struct stat st {};
    if (raw::LinkStatAt(parent, name.c_str(), &st) == 0 && IdOf(st) == child) {
      found = name;
      break;
    }
  }
  (void)raw::CloseDirectory(dir);
  return found;
}

// Goes on above the last of `levels`, directory by directory through
// descriptors, naming each directory in its parent (into `names`, from the
// first level that relative paths do not reach), up to the root, whose
// level it gives. Nothing where a directory cannot be opened or named.
std::optional<std::size_t> ClimbByDescriptors(std::vector<DirectoryId>& levels,
                                              std::vector<std::string>& names) {
  std::optional<std::size_t> root;
  int current = raw::OpenAt(AT_FDCWD, PathUp(levels.size() - 1).c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  while (current >= 0 && levels.size() < kMostLevels) {
    const int parent = raw::OpenAt(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    struct stat st {};
    if (parent < 0 || raw::FileStat(parent, &st) != 0) {
      if (parent >= 0) (void)raw::Close(parent);
      break;
    }
    if (IdOf(st) == levels.back()) {
      root = levels.size() - 1;
      (void)raw::Close(parent);
      break;
    }
    if (levels.size() - 1 > kLevelsByRelativePath) {
      names.push_back(NameOfChild(parent, levels.back()));
      if (names.back().empty()) {
        (void)raw::Close(parent);
        break;
      }
    }
    levels.push_back(IdOf(st));
    (void)raw::Close(current);
    current = parent;
  }
  if (current >= 0) (void)raw::Close(current);
  return root;
}

}  // namespace

// Only named: nothing is lost if the close fails.
void CloseDirectory(Directory& directory) {
  if (directory.handle != -1) (void)raw::Close(DescriptorOf(directory));
  directory.handle = -1;
}

std::string RootDirectory() {
  return "/";
}

std::string DriveRoot(char /*letter*/) {
  return "/";
}

std::string ShareRoot(std::string_view /*server*/, std::string_view /*share*/) {
  return {};
}

HostError AncestorsOfCurrentDirectory(std::vector<std::string>& directories) {
  std::vector<DirectoryId> levels;  // the current directory, its parent, ...
  std::optional<std::size_t> root;
  if (const HostError error = ClimbByRelativePaths(levels, root); Failed(error)) return error;
  // Further up, each directory is named from the root down.
  std::vector<std::string> names;  // of level kLevelsByRelativePath + 1 and up, in their parents
  if (!root) root = ClimbByDescriptors(levels, names);
  // Without the root, only the levels that relative paths reach.
  const std::size_t top = root ? *root : std::min(levels.size(), kLevelsByRelativePath + 1);
  std::string from_root;  // the path of the level from the root, while it is short
  for (std::size_t level = top; level-- > 0;) {
    if (level <= kLevelsByRelativePath) {
      directories.push_back(PathUp(level));
    } else if (from_root.size() <= kLongestPathFromRoot) {
      from_root += '/';
      from_root += names[level - kLevelsByRelativePath - 1];
      if (from_root.size() <= kLongestPathFromRoot) directories.push_back(from_root);
    }
  }
  return HostError::kNone;
}

HostError OpenStart(const std::string& path, Directory& directory) {
  File opened;
  const HostError error =
      OpenRetried(path.empty() ? "." : path, raw::kPathOnly | O_DIRECTORY, 0, opened);
  if (Failed(error)) return error;
  directory = Directory{};
  directory.handle = opened.handle;
  return HostError::kNone;
}

HostError DuplicateDirectory(const Directory& directory, Directory& copy) {
  const int fd = raw::Duplicate(DescriptorOf(directory));
  if (fd < 0) return LastError();
  copy = Directory{};
  copy.handle = fd;
  return HostError::kNone;
}

HostError OpenEntry(const Directory& directory, const std::string& name, Entry& entry) {
  File opened;
  if (const HostError error = OpenAtRetried(directory, name, raw::kPathOnly, 0, opened);
      Failed(error)) {
    return error;
  }
  entry.opened = Directory{};
  entry.opened.handle = opened.handle;
  struct stat st {};
  if (raw::FileStat(DescriptorOf(entry.opened), &st) != 0) return LastError();
  entry.info = InfoOf(st);
  return HostError::kNone;
}

void EnterDirectory(Entry& entry, Directory& directory) {
  directory = std::move(entry.opened);
}

HostError ReadLink(const Entry& link, std::string& target) {
  char buffer[4096];
  const ssize_t n = raw::ReadLinkAt(DescriptorOf(link.opened), "", buffer, sizeof buffer);
  if (n < 0) return LastError();
  target.assign(buffer, static_cast<std::size_t>(n));
  return HostError::kNone;
}

HostError DirectoryStat(const Directory& directory, EntryInfo& info) {
  struct stat st {};
  if (raw::FileStat(DescriptorOf(directory), &st) != 0) return LastError();
  info = InfoOf(st);
  return HostError::kNone;
}

HostError CanWriteDirectory(const Directory& directory) {
  return raw::AccessForWritingAt(DescriptorOf(directory), ".") != 0 ? LastError()
                                                                    : HostError::kNone;
}

HostError ListDirectory(const Directory& directory, std::vector<std::string>& names) {
  File listed;
  if (const HostError error = OpenAtRetried(directory, ".", O_RDONLY | O_DIRECTORY, 0, listed);
      Failed(error)) {
    return error;
  }
  DIR* dir = raw::ListOpenDirectory(DescriptorOf(listed));
  if (dir == nullptr) {
    const HostError error = LastError();
    (void)Close(listed);
    return error;
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = raw::ReadDirectory(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    names.emplace_back(entry->d_name);
  }
  (void)raw::CloseDirectory(dir);  // the names are in; nothing is lost if this fails
  return error == 0 ? HostError::kNone : HostErrorFromErrno(error);
}

HostError MayList(const Directory& directory) {
  File listed;
  if (const HostError error = OpenAtRetried(directory, ".", O_RDONLY | O_DIRECTORY, 0, listed);
      Failed(error)) {
    return error;
  }
  (void)Close(listed);  // only opened to learn that it may be
  return HostError::kNone;
}

bool DirectoryRemoved(const Directory& directory) {
  struct stat st {};
  if (raw::FileStat(DescriptorOf(directory), &st) != 0) return false;
  // A directory keeps its inode while it is in use, with no link left.
  return S_ISDIR(st.st_mode) && st.st_nlink == 0;
}

void SyncDirectory(const Directory& directory) {
  File opened;
  if (Failed(OpenAtRetried(directory, ".", O_RDONLY | O_DIRECTORY, 0, opened))) return;
  (void)Sync(opened);  // some file systems do not sync directories; nothing to do then
  (void)Close(opened);
}

HostError Stat(const Directory& directory, const std::string& name, EntryInfo& info) {
  return StatWith(raw::StatAt, directory, name, info);
}

HostError LinkStat(const Directory& directory, const std::string& name, EntryInfo& info) {
  return StatWith(raw::LinkStatAt, directory, name, info);
}

HostError StoredSpelling(const Directory& directory, const std::string& name,
                         std::string& spelling) {
  EntryInfo info;
  if (const HostError error = LinkStat(directory, name, info); Failed(error)) return error;
  spelling = name;
  return HostError::kNone;
}

HostError CanWrite(const Directory& directory, const std::string& name) {
  return raw::AccessForWritingAt(DescriptorOf(directory), name.c_str()) != 0 ? LastError()
                                                                             : HostError::kNone;
}

bool IsTrustedOwner(std::uint32_t owner) {
  return owner == geteuid() || owner == 0;
}

bool MayRenameOver(const EntryInfo& directory, const EntryInfo& entry) {
  const uid_t user = geteuid();
  return !directory.sticky || user == 0 || entry.owner == user || directory.owner == user;
}

HostError Open(const Directory& directory, const std::string& name, Access access, File& file) {
  switch (access) {
    case Access::kRead:
      // O_NONBLOCK: a named pipe in the file's place would keep the open
      // waiting for a writer; it has no effect on an ordinary file.
      return OpenAtRetried(directory, name, O_RDONLY | O_NONBLOCK, 0, file);
    case Access::kUpdate:
      return OpenAtRetried(directory, name, O_RDWR, 0, file);
    case Access::kAppendOnly:
      return OpenAtRetried(directory, name, O_WRONLY | O_APPEND, 0, file);
  }
  return HostError::kOther;
}

HostError CreateExclusive(const Directory& directory, const std::string& name,
                          const EntryInfo* like, File& file) {
  return OpenAtRetried(directory, name, O_WRONLY | O_CREAT | O_EXCL, NewFileMode(like), file);
}

HostError CreateUnnamed(const Directory& directory, const EntryInfo* like, File& file) {
  // Without /proc the file could not be given its name at the end.
  struct stat proc {};
  if (raw::Stat("/proc/self/fd", &proc) != 0) return HostError::kNotSupported;
  if (OpenAtRetried(directory, ".", O_WRONLY | O_TMPFILE, NewFileMode(like), file) ==
      HostError::kNone) {
    return HostError::kNone;
  }
  // Not on this file system.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
    return HostError::kNotSupported;
  }
  return LastError();
}

HostError NameUnnamedFile(File file, const Directory& directory, const std::string& name) {
  const std::string descriptor = PathOfDescriptor(DescriptorOf(file));
  if (raw::LinkAt(descriptor.c_str(), DescriptorOf(directory), name.c_str()) == 0) {
    return HostError::kNone;
  }
  // The file is there: what is missing is its directory (a current
  // directory removed meanwhile).
  return errno == ENOENT ? HostError::kPathNotFound : LastError();
}

HostError KeepProperties(File file, const Directory& directory, const std::string& old_name,
                         const EntryInfo& old) {
  const int fd = DescriptorOf(file);
  // Owner first: a change of owner may clear the set-id bits the mode holds.
  // Each on its own where the pair cannot be set: a user may give a file to
  // a group of theirs.
  if (raw::ChangeOwner(fd, old.owner, old.group) != 0) {
    if (errno != EPERM) return LastError();
    if (raw::ChangeOwner(fd, static_cast<uid_t>(-1), old.group) != 0 && errno != EPERM) {
      return LastError();
    }
  }
  if (raw::ChangeMode(fd, old.permissions) != 0) return LastError();
  // The old file's attributes are read through the entry as opened, never
  // through its path.
  Entry entry;
  if (!Failed(OpenEntry(directory, old_name, entry)) && entry.info.kind == EntryKind::kFile) {
    CopyAttributes(PathOfDescriptor(DescriptorOf(entry.opened)).c_str(), fd);
  }
  return HostError::kNone;
}

// Not tried again: the check that the target is unchanged comes right before.
HostError PutInPlace(const Directory& directory, const std::string& from, const std::string& to,
                     File& /*old_open*/, File& /*new_open*/,
                     const FileIdentity* /*unchanged_since*/) {
  return raw::RenameAt(DescriptorOf(directory), from.c_str(), to.c_str()) != 0 ? LastError()
                                                                               : HostError::kNone;
}

HostError Unlink(const Directory& directory, const std::string& name) {
  return raw::UnlinkAt(DescriptorOf(directory), name.c_str()) != 0 ? LastError() : HostError::kNone;
}

namespace {

// A scratch file in `directory`: unnamed where its file system allows, else
// under a hidden name that goes at once.
HostError ScratchIn(const Directory& directory, File& file) {
  if (!Failed(OpenAtRetried(directory, ".", O_RDWR | O_TMPFILE | O_EXCL, 0600, file))) {
    return HostError::kNone;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastError();
  for (int attempt = 0;; ++attempt) {
    const std::string name =
        ".kcfg-scratch-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    const HostError error = OpenAtRetried(directory, name, O_RDWR | O_CREAT | O_EXCL, 0600, file);
    if (!Failed(error)) {
      if (raw::UnlinkAt(DescriptorOf(directory), name.c_str()) == 0) return HostError::kNone;
      const HostError unlinked = LastError();
      (void)Close(file);
      return unlinked;
    }
    if (error != HostError::kExists || attempt > 100) return error;
  }
}

}  // namespace

HostError HoldFile(File file) {
  if (raw::Lock(DescriptorOf(file), LOCK_EX | LOCK_NB) == 0) return HostError::kNone;
  return errno == EWOULDBLOCK ? HostError::kBusy : LastError();
}

HostError RemoveIfUnheld(const Directory& directory, const std::string& name) {
  // Looked up first: there is rarely a leftover, and the look-up costs less.
  struct stat st {};
  if (raw::LinkStatAt(DescriptorOf(directory), name.c_str(), &st) != 0) {
    return errno == ENOENT ? HostError::kNone : LastError();
  }
  File found;
  if (const HostError error = OpenAtRetried(directory, name, O_RDONLY | O_NONBLOCK, 0, found);
      Failed(error)) {
    return error == HostError::kNotFound ? HostError::kNone : error;
  }
  HostError answer = HoldFile(found);
  if (!Failed(answer)) {
    // Still the file that was found under the name: the one to remove.
    struct stat held {};
    struct stat named {};
    if (raw::FileStat(DescriptorOf(found), &held) == 0 &&
        raw::LinkStatAt(DescriptorOf(directory), name.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      answer = Unlink(directory, name);
    }
  }
  (void)Close(found);  // only looked at: nothing is lost if this fails
  return answer == HostError::kNotFound ? HostError::kNone : answer;
}

HostError CreateScratch(File& file) {
  const char* from_environment = std::getenv("TMPDIR");
  const std::string path =
      from_environment != nullptr && from_environment[0] != '\0' ? from_environment : "/tmp";
  Directory directory;
  if (const HostError error = OpenStart(path, directory); Failed(error)) return error;
  return ScratchIn(directory, file);
}

HostError CreateScratchIn(const Directory& directory, File& file) {
  return ScratchIn(directory, file);
}

HostError Read(File file, void* buffer, std::size_t size, std::size_t& got) {
  ssize_t n;
  do {
    n = raw::Read(DescriptorOf(file), buffer, size);
  } while (n < 0 && errno == EINTR);
  got = n > 0 ? static_cast<std::size_t>(n) : 0;
  return n < 0 ? LastError() : HostError::kNone;
}

HostError Write(File file, const void* buffer, std::size_t size, std::size_t& written) {
  const char* p = static_cast<const char*>(buffer);
  written = 0;
  while (written < size) {
    const ssize_t n = raw::Write(DescriptorOf(file), p + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) break;
    written += static_cast<std::size_t>(n);
  }
  return HostError::kNone;
}

HostError CopyRange(File from, std::int64_t offset, File to, std::size_t size,
                    std::size_t& copied) {
  copied = 0;
  auto at = static_cast<off_t>(offset);
  while (copied < size) {
    const ssize_t n = raw::CopyRange(DescriptorOf(from), &at, DescriptorOf(to), size - copied);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Another file system, a file system or kernel without the call.
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        return HostError::kNotSupported;
      }
      return LastError();
    }
    if (n == 0) break;  // the end of `from`
    copied += static_cast<std::size_t>(n);
  }
  return HostError::kNone;
}

HostError SeekTo(File file, std::int64_t offset) {
  return raw::Seek(DescriptorOf(file), static_cast<off_t>(offset), SEEK_SET) < 0 ? LastError()
                                                                                 : HostError::kNone;
}

HostError SeekToEnd(File file, std::int64_t& size) {
  const off_t end = raw::Seek(DescriptorOf(file), 0, SEEK_END);
  if (end < 0) return LastError();
  size = end;
  return HostError::kNone;
}

HostError Truncate(File file, std::int64_t length) {
  return Retried([&] { return raw::Truncate(DescriptorOf(file), static_cast<off_t>(length)); });
}

HostError Reserve(File file, std::int64_t offset, std::int64_t length) {
  const HostError error = Retried([&] {
    return raw::Reserve(DescriptorOf(file), static_cast<off_t>(offset), static_cast<off_t>(length));
  });
  return Failed(error) && errno == ENOSYS ? HostError::kNotSupported : error;
}

HostError Sync(File file) {
  return Retried([&] { return raw::Sync(DescriptorOf(file)); });
}

void StartWriteback(File file) {
  (void)raw::StartWriteback(DescriptorOf(file));  // a hint: the flush at the end makes sure
}

HostError FileStat(File file, EntryInfo& info) {
  struct stat st {};
  if (raw::FileStat(DescriptorOf(file), &st) != 0) return LastError();
  info = InfoOf(st);
  return HostError::kNone;
}

HostError ProbeForWriters(File file) {
  // The look is taken with a descriptor of its own, closed right after: the
  // close lets the lease go whatever happens, so that it never outlives the
  // look (a lease the program kept would hold up its own writes).
  File look;
  look.handle = raw::Reopen(DescriptorOf(file), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (!look.IsOpen()) return HostError::kNotSupported;
  // A program that opens the file for writing while the lease is held
  // breaks it and waits for this call to end; the break's signal, SIGURG, is
  // one that nothing here hooks and that the system ignores.
  HostError answer = HostError::kNotSupported;
  if (raw::SetLeaseSignal(DescriptorOf(look), SIGURG) == 0) {
    if (raw::SetLease(DescriptorOf(look), F_RDLCK) == 0) {
      answer = HostError::kNone;
    } else if (errno == EAGAIN) {
      answer = HostError::kBusy;
    }
  }
  (void)Close(look);
  return answer;
}

HostError HoldAgainstOpens(File file) {
  // A program that opens the file breaks the lease and waits for the close
  // here; the break's signal, SIGURG, is one that nothing here hooks.
  if (raw::SetLeaseSignal(DescriptorOf(file), SIGURG) != 0) return HostError::kNotSupported;
  if (raw::SetLease(DescriptorOf(file), F_WRLCK) == 0) return HostError::kNone;
  return errno == EAGAIN ? HostError::kBusy : HostError::kNotSupported;
}

// Not retried: after an interrupted close the descriptor is gone all the same.
HostError Close(File& file) {
  const int fd = DescriptorOf(file);
  file.handle = -1;
  return raw::Close(fd) != 0 ? LastError() : HostError::kNone;
}

void Pause(int milliseconds) {
  const struct timespec duration = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  (void)raw::Sleep(&duration);  // interrupted: the signal is acted on by the caller
}

namespace {

// The one unfinished new file, as the removal at the end needs it: a
// descriptor of its directory of its own (open for as long as the mark
// stands, whatever becomes of the one it was made from) and its name, in a
// fixed buffer that a signal handler may read.
constexpr std::size_t kLongestMarkedName = 255;

struct MarkedForRemoval {
  volatile int directory = -1;
  bool own_descriptor = false;  // a duplicate, closed when the mark goes
  char name[kLongestMarkedName + 1] = {};
  volatile sig_atomic_t set = 0;
};

MarkedForRemoval marked;

}  // namespace

void MarkForRemovalAtExit(const Directory& directory, const std::string& name, File /*file*/) {
  ClearRemovalAtExit();
  const std::size_t length = std::min(name.size(), kLongestMarkedName);
  std::memcpy(marked.name, name.data(), length);
  marked.name[length] = '\0';
  // Without a duplicate, the directory's own descriptor: right for as long
  // as the new file is being written, which is when a removal matters.
  const int own = raw::Duplicate(DescriptorOf(directory));
  marked.own_descriptor = own >= 0;
  marked.directory = own >= 0 ? own : DescriptorOf(directory);
  marked.set = 1;
}

void ClearRemovalAtExit() {
  marked.set = 0;
  if (marked.own_descriptor) (void)raw::Close(marked.directory);  // only named the directory
  marked.own_descriptor = false;
  marked.directory = -1;
}

void RemoveMarkedAtExit() {
  if (!marked.set) return;
  marked.set = 0;
  (void)raw::UnlinkAtExit(marked.directory, marked.name);
}

}  // namespace files::host
