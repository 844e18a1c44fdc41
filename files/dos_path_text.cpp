/*
 * Cuts and joins path text without touching the file system. The splitters return views into the
 * caller's text, which must outlive them; the joining and cutting functions return strings of
 * their own. Splitting a DOS path takes either slash, splitting a host path only "/".
 */
#include "files/dos_path_text.h"

#include <algorithm>

namespace files {

namespace {

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// Adds no separator: "C:\LORD\" and "A.DAT" give "C:\LORD\A.DAT", but without the last backslash
// the two names would run together.
std::string JoinDosPath(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  joined.append(name);
  return joined;
}

bool IsDosSeparator(char c) {
  return c == '\\' || c == '/';
}

DosDrivePart SplitDosDrive(std::string_view dos_path) {
  DosDrivePart part;
  part.rest = dos_path;
  if (dos_path.size() >= 2 && dos_path[1] == ':' && IsDriveLetter(dos_path[0])) {
    part.letter = dos_path[0];
    part.rest.remove_prefix(2);
  }
  return part;
}

NetworkSharePart SplitNetworkShare(std::string_view dos_path) {
  NetworkSharePart part;
  // A third separator would leave the server name empty, so such a path is no share.
  if (dos_path.size() < 3 || !IsDosSeparator(dos_path[0]) || !IsDosSeparator(dos_path[1]) ||
      IsDosSeparator(dos_path[2])) {
    return part;
  }
  part.named = true;
  std::string_view rest = dos_path.substr(2);
  std::size_t end = 0;
  while (end < rest.size() && !IsDosSeparator(rest[end])) ++end;
  part.server = rest.substr(0, end);
  rest.remove_prefix(end);
  while (!rest.empty() && IsDosSeparator(rest[0])) rest.remove_prefix(1);
  end = 0;
  while (end < rest.size() && !IsDosSeparator(rest[end])) ++end;
  part.share = rest.substr(0, end);
  // The rest keeps its leading separator: "\\srv\pub\LORD" gives "srv", "pub" and "\LORD", and
  // SplitDosComponents later skips the empty component before it.
  part.rest = rest.substr(end);
  return part;
}

std::vector<std::string_view> SplitDosComponents(std::string_view path) {
  std::vector<std::string_view> components;
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !IsDosSeparator(path[end])) ++end;
    if (end > 0) components.push_back(path.substr(0, end));
    // Drops the separator too, except at the end of the text, where removing one byte more would
    // overrun the view.
    path.remove_prefix(end < path.size() ? end + 1 : end);
  }
  return components;
}

std::string JoinHostPath(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (!joined.empty() && joined.back() != '/') joined.push_back('/');
  joined.append(name);
  return joined;
}

std::vector<std::string_view> SplitHostPath(std::string_view path) {
  std::vector<std::string_view> components;
  while (!path.empty()) {
    // Without a slash, find gives npos; min turns that into the whole remaining length.
    const std::size_t end = std::min(path.find('/'), path.size());
    if (end > 0) components.push_back(path.substr(0, end));
    path.remove_prefix(end < path.size() ? end + 1 : end);
  }
  return components;
}

std::string DirectoryOf(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  // A root keeps its slash: "/", or a drive's "C:/".
  if (slash == 0 || (slash == 2 && path[1] == ':')) return std::string(path.substr(0, slash + 1));
  return std::string(path.substr(0, slash));
}

// A path that ends in "/" gives an empty name.
std::string BaseOf(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace files
