// The file layer's calls on a POSIX system, over the raw system calls
// (raw_calls.h): errno becomes a HostError, struct stat an EntryInfo.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/host_calls.h"
#include "files/host_error_posix.h"
#include "files/raw_calls.h"

namespace files::host {

namespace {

// getcwd's buffer grows until the path fits; a path beyond this is refused.
constexpr std::size_t kLongestCurrentDirectory = std::size_t{1} << 20;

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

HostError OpenRetried(const std::string& path, int flags, mode_t mode, File& file) {
  int fd;
  do {
    fd = raw::Open(path.c_str(), flags | O_CLOEXEC, mode);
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

HostError StatWith(int (*stat_call)(const char*, struct stat*), const std::string& path,
                   EntryInfo& info) {
  struct stat st {};
  if (stat_call(path.c_str(), &st) != 0) return LastError();
  info = InfoOf(st);
  return HostError::kNone;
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

}  // namespace

HostError Open(const std::string& path, Access access, File& file) {
  switch (access) {
    case Access::kRead:
      // O_NONBLOCK: a named pipe in the file's place would keep the open
      // waiting for a writer; it has no effect on an ordinary file.
      return OpenRetried(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0, file);
    case Access::kUpdate:
      return OpenRetried(path, O_RDWR | O_NOFOLLOW, 0, file);
    case Access::kAppendOnly:
      return OpenRetried(path, O_WRONLY | O_APPEND | O_NOFOLLOW, 0, file);
    case Access::kRewrite:
      return OpenRetried(path, O_WRONLY | O_TRUNC | O_NOFOLLOW, 0, file);
  }
  return HostError::kOther;
}

HostError CreateExclusive(const std::string& path, const EntryInfo* like, File& file) {
  return OpenRetried(path, O_WRONLY | O_CREAT | O_EXCL, NewFileMode(like), file);
}

HostError CreateUnnamed(const std::string& directory, const EntryInfo* like, File& file) {
  // Without /proc the file could not be given its name at the end.
  struct stat proc {};
  if (raw::Stat("/proc/self/fd", &proc) != 0) return HostError::kNotSupported;
  if (OpenRetried(directory, O_WRONLY | O_TMPFILE, NewFileMode(like), file) == HostError::kNone) {
    return HostError::kNone;
  }
  // Not on this file system.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
    return HostError::kNotSupported;
  }
  return LastError();
}

HostError NameUnnamedFile(File file, const std::string& path) {
  const std::string descriptor = "/proc/self/fd/" + std::to_string(DescriptorOf(file));
  return raw::LinkAt(descriptor.c_str(), path.c_str()) != 0 ? LastError() : HostError::kNone;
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

HostError Sync(File file) {
  return Retried([&] { return raw::Sync(DescriptorOf(file)); });
}

// Not retried: after an interrupted close the descriptor is gone all the same.
HostError Close(File& file) {
  const int fd = DescriptorOf(file);
  file.handle = -1;
  return raw::Close(fd) != 0 ? LastError() : HostError::kNone;
}

HostError Stat(const std::string& path, EntryInfo& info) {
  return StatWith(raw::Stat, path, info);
}

HostError LinkStat(const std::string& path, EntryInfo& info) {
  return StatWith(raw::LinkStat, path, info);
}

HostError FileStat(File file, EntryInfo& info) {
  struct stat st {};
  if (raw::FileStat(DescriptorOf(file), &st) != 0) return LastError();
  info = InfoOf(st);
  return HostError::kNone;
}

HostError StoredSpelling(const std::string& path, std::string& spelling) {
  EntryInfo info;
  if (const HostError error = LinkStat(path, info); Failed(error)) return error;
  const std::size_t slash = path.find_last_of('/');
  spelling = slash == std::string::npos ? path : path.substr(slash + 1);
  return HostError::kNone;
}

HostError CanWrite(const std::string& path) {
  return raw::AccessForWriting(path.c_str()) != 0 ? LastError() : HostError::kNone;
}

HostError ReadLink(const std::string& path, std::string& target) {
  char buffer[4096];
  const ssize_t n = raw::ReadLink(path.c_str(), buffer, sizeof buffer);
  if (n < 0) return LastError();
  target.assign(buffer, static_cast<std::size_t>(n));
  return HostError::kNone;
}

bool IsTrustedOwner(std::uint32_t owner) {
  return owner == geteuid() || owner == 0;
}

HostError KeepProperties(File file, const std::string& old_path, const EntryInfo& old) {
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
  CopyAttributes(old_path.c_str(), fd);
  return HostError::kNone;
}

HostError PutInPlace(const std::string& from, const std::string& to) {
  return raw::Rename(from.c_str(), to.c_str()) != 0 ? LastError() : HostError::kNone;
}

HostError Unlink(const std::string& path) {
  return raw::Unlink(path.c_str()) != 0 ? LastError() : HostError::kNone;
}

void SyncDirectory(const std::string& path) {
  File directory;
  if (OpenRetried(path, O_RDONLY | O_DIRECTORY, 0, directory) != HostError::kNone) return;
  (void)Sync(directory);  // some file systems do not sync directories; nothing to do then
  (void)Close(directory);
}

HostError ListDirectory(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = raw::OpenDirectory(path.c_str());
  if (dir == nullptr) return LastError();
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

HostError CurrentDirectory(std::string& path) {
  std::vector<char> buffer(4096);
  while (raw::CurrentDirectory(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() >= kLongestCurrentDirectory) return LastError();
    buffer.resize(buffer.size() * 2);
  }
  path.assign(buffer.data());
  return HostError::kNone;
}

std::string RootOf(const std::string& /*path*/) {
  return "/";
}

std::string RootDirectory() {
  return "/";
}

std::string DriveRoot(char /*letter*/) {
  return "/";
}

long ProcessId() {
  return static_cast<long>(getpid());
}

bool ProcessGone(long pid) {
  return raw::SignalProcess(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void UnlinkAtExit(const char* path) {
  (void)raw::UnlinkAtExit(path);
}

}  // namespace files::host
