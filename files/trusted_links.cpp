#include "files/trusted_links.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/host_calls.h"

namespace files {

namespace {

constexpr int kMaxLinkDepth = 40;

// Who may have made the link `info` in `directory`: the program's own user,
// root, or the directory's owner when no one else may write the directory.
int LinkTrustError(const struct stat& info, const std::string& directory) {
  if (info.st_uid == geteuid() || info.st_uid == 0) return 0;
  struct stat dir {};
  if (host::Stat(directory.c_str(), &dir) != 0) return errno;
  const bool others_may_write = (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return dir.st_uid == info.st_uid && !others_may_write ? 0 : EACCES;
}

}  // namespace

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

int FollowTrustedLinks(const std::string& path, std::string& target) {
  target = path;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat info {};
    if (host::LinkStat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) return 0;
    const std::string directory = DirectoryOf(target);
    if (const int error = LinkTrustError(info, directory)) return error;
    std::string link;
    if (host::ReadLink(target.c_str(), link) < 0) return errno;
    if (link.empty() || link[0] != '/') link.insert(0, directory + "/");
    target = link;
  }
  return ELOOP;
}

int OpenThroughTrustedLinks(const std::string& path, int flags) {
  std::string target;
  if (const int error = FollowTrustedLinks(path, target)) {
    errno = error;
    return -1;
  }
  const int fd = host::Open(target.c_str(), flags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) errno = EACCES;  // a link in the file's place after all
  return fd;
}

}  // namespace files
