// Symbolic links in the place of the program's files, followed only when no
// one but trusted users could have put them there.
#pragma once

#include <string>

#include "files/host_calls.h"
#include "files/host_error.h"

namespace files {

// Follows the links from `path` to what they lead to, in `target` (`path`
// itself when it is no link, or names nothing). A link is followed only when
// it belongs to the program's own user or to root, or to the owner of its
// directory when no one else may write that directory; any other gives
// kAccessDenied, before anything is written.
HostError FollowTrustedLinks(const std::string& path, std::string& target);

// Opens an existing file through trusted links only (never following a link
// in the place they lead to, so that a link put there since is not followed
// either).
HostError OpenThroughTrustedLinks(const std::string& path, host::Access access, host::File& file);

// The directory part of a host path ("." for a bare name; a root, "/" or
// "C:/", as it is).
std::string DirectoryOf(const std::string& path);

// The last component of a host path.
std::string BaseOf(const std::string& path);

}  // namespace files
