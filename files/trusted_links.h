// Symbolic links in the place of the program's files, followed only when no
// one but trusted users could have put them there.
#pragma once

#include <string>

namespace files {

// Follows the links from `path` to what they lead to, in `target` (`path`
// itself when it is no link, or names nothing). A link is followed only when
// it belongs to the program's own user or to root, or to the owner of its
// directory when no one else may write that directory; any other gives
// EACCES, before anything is written. Returns 0 or an errno.
int FollowTrustedLinks(const std::string& path, std::string& target);

// Opens an existing file through trusted links only (O_NOFOLLOW on what
// they lead to, so that a link put there since is not followed either).
// Returns the descriptor, or -1 and errno.
int OpenThroughTrustedLinks(const std::string& path, int flags);

// The directory part of a host path ("." for a bare name, "/" for the root).
std::string DirectoryOf(const std::string& path);

// The last component of a host path.
std::string BaseOf(const std::string& path);

}  // namespace files
