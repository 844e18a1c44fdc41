/*
 * Splits DOS paths by their text alone and joins host paths: the rest from SplitDosDrive goes on
 * to SplitDosComponents, and both hand out views into the caller's text, which must outlive them.
 */
#include "files/dos_path_text.h"

namespace files {

namespace {

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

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

std::vector<std::string_view> SplitDosComponents(std::string_view path) {
  std::vector<std::string_view> components;
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !IsDosSeparator(path[end])) ++end;
    if (end > 0) components.push_back(path.substr(0, end));
    // Drops the separator too, unless the text ends here: "A\B" leaves "B", then nothing.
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

}  // namespace files
