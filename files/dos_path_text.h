// The text rules of paths, apart from any look-up: a DOS path split into its
// drive letter and components, and host paths split, joined a name at a
// time and cut at their last component.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// The longest DOS path: a text holds no more. A longer one, which only the
// joining of two texts can make, names no file.
inline constexpr std::size_t kLongestDosPath = 255;

// A directory as stored and a file name in it, joined in full: never cut to
// another path (a look-up of one longer than kLongestDosPath finds nothing).
std::string JoinDosPath(std::string_view directory, std::string_view name);

// "\" and "/" both separate the components of a DOS path.
bool IsDosSeparator(char c);

struct DosDrivePart {
  char letter = 0;        // the drive named by a leading "X:" (X a-z or A-Z); 0 when none
  std::string_view rest;  // the path after the drive, or the whole path
};

// The drive a path names, told from its text alone.
DosDrivePart SplitDosDrive(std::string_view dos_path);

// A path that begins with two separators and a server name
// ("\\server\share\LORD", either slash): the network share it names, where
// the system has them, and the path on it.
struct NetworkSharePart {
  bool named = false;  // two separators and a server name came first
  std::string_view server;
  std::string_view share;  // empty when none follows the server
  std::string_view rest;
};

NetworkSharePart SplitNetworkShare(std::string_view dos_path);

// The components of a DOS path (or its rest after the drive), in order:
// empty ones are skipped, the rest kept byte for byte ("." and ".." too;
// the look-up takes them as names).
std::vector<std::string_view> SplitDosComponents(std::string_view path);

// A host path and a name in it: "/" between them unless the path is empty
// (the current directory) or already ends in one.
std::string JoinHostPath(std::string_view directory, std::string_view name);

// The components of a host path (a link's target), in order, empty ones
// skipped; whether it starts from the root is told by its first byte.
std::vector<std::string_view> SplitHostPath(std::string_view path);

// The directory part of a host path ("." for a bare name; a root, "/" or
// "C:/", as it is).
std::string DirectoryOf(std::string_view path);

// The last component of a host path.
std::string BaseOf(std::string_view path);

}  // namespace files
