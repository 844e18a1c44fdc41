#include "files/trusted_links.h"

#include "files/host_calls.h"

namespace files {

namespace {

constexpr int kMaxLinkDepth = 40;

// Who may have made the link `info` in `directory`: the program's own user,
// root, or the directory's owner when no one else may write the directory.
HostError LinkTrustError(const host::EntryInfo& info, const std::string& directory) {
  if (host::IsTrustedOwner(info.owner)) return HostError::kNone;
  host::EntryInfo dir;
  if (const HostError error = host::Stat(directory, dir); Failed(error)) return error;
  return dir.owner == info.owner && !dir.others_may_write ? HostError::kNone
                                                          : HostError::kAccessDenied;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // A root keeps its slash: "/", or a drive's "C:/".
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

HostError FollowTrustedLinks(const std::string& path, std::string& target) {
  target = path;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    host::EntryInfo info;
    if (const HostError error = host::LinkStat(target, info); Failed(error)) {
      return error == HostError::kNotFound ? HostError::kNone : error;
    }
    if (info.kind != host::EntryKind::kLink) return HostError::kNone;
    const std::string directory = DirectoryOf(target);
    if (const HostError error = LinkTrustError(info, directory); Failed(error)) return error;
    std::string link;
    if (const HostError error = host::ReadLink(target, link); Failed(error)) return error;
    if (link.empty() || link[0] != '/') link.insert(0, directory + "/");
    target = link;
  }
  return HostError::kLinkLoop;
}

HostError OpenThroughTrustedLinks(const std::string& path, host::Access access, host::File& file) {
  std::string target;
  if (const HostError error = FollowTrustedLinks(path, target); Failed(error)) return error;
  const HostError error = host::Open(target, access, file);
  // A link in the file's place after all.
  return error == HostError::kLinkLoop ? HostError::kAccessDenied : error;
}

}  // namespace files
