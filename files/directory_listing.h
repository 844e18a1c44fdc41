// The names in a directory, listed once for a stretch of the program's work
// rather than for every look-up: a directory of many thousand entries costs
// one listing, not one per path that passes through it.
#pragma once

#include <string>
#include <vector>

#include "files/host_error.h"

namespace files {

// The names of the directory at `directory` ("" the current one), into
// `names`, valid until the next call. A listing is kept for the directory
// itself, whichever path leads to it, while its size and time stay as they
// were, and only while the program neither waits (for a key, or a pause) nor
// adds, renames or removes an entry itself: after either, the directory is
// listed anew, so that what another program did while the sysop read the
// screen, and what the program did itself, is seen.
HostError ListedNames(const std::string& directory, const std::vector<std::string>*& names);

}  // namespace files
