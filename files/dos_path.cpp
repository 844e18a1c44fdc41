#include "files/dos_path.h"

#include <cerrno>
#include <optional>
#include <vector>

#include "files/host_calls.h"

namespace files {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char FoldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& directory, std::string_view name) {
  std::string joined = directory;
  if (!joined.empty() && joined.back() != '/') joined.push_back('/');
  joined.append(name);
  return joined;
}

// The entry of `directory` named `name`: exact first, then by folded case.
// Gives nullopt with errno ENOENT when none matches, or another errno when
// the directory cannot be read.
std::optional<std::string> FindEntry(const std::string& directory, std::string_view name) {
  struct stat info {};
  const std::string exact = Join(directory, name);
  if (host::LinkStat(exact.c_str(), &info) == 0) return std::string(name);
  if (errno != ENOENT) return std::nullopt;
  std::vector<std::string> names;
  if (host::ListDirectory(directory.empty() ? "." : directory.c_str(), names) != 0) {
    return std::nullopt;
  }
  const std::string* best = nullptr;
  for (const std::string& candidate : names) {
    if (SameIgnoringCase(candidate, name) && (best == nullptr || candidate < *best)) {
      best = &candidate;
    }
  }
  if (best == nullptr) {
    errno = ENOENT;
    return std::nullopt;
  }
  return *best;
}

// 0 when `path` is a directory; ENOTDIR when it is something else or leads
// nowhere (a dangling or looping link); else the errno of the failed look-up,
// such as an I/O error, which is no "path not found".
int DirectoryError(const std::string& path) {
  struct stat info {};
  if (host::Stat(path.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? ENOTDIR : errno;
  }
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

HostPath ResolveDosPath(std::string_view dos_path) {
  HostPath result;
  std::string_view rest = dos_path;
  std::string current;  // empty: the current directory
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    current.assign(1, '/');
    rest.remove_prefix(2);
  }
  if (!rest.empty() && IsSeparator(rest[0])) current.assign(1, '/');

  std::vector<std::string_view> components;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > 0) components.push_back(rest.substr(0, end));
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  if (components.empty()) {
    result.path = current.empty() ? "." : current;
    result.exists = true;
    return result;
  }

  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    std::optional<std::string> entry = FindEntry(current, components[i]);
    if (!entry) {
      const int error = errno;
      if (last && error == ENOENT) {
        result.path = Join(current, components[i]);
        return result;
      }
      result.path = Join(current, components[i]);
      result.error = error == ENOENT ? ENOTDIR : error;
      return result;
    }
    current = Join(current, *entry);
    if (!last) {
      if (const int error = DirectoryError(current)) {
        result.path = current;
        result.error = error;
        return result;
      }
    }
  }
  result.path = current;
  result.exists = true;
  return result;
}

}  // namespace files
