// The names in a directory, listed at most once for one look-up rather than
// for every name looked up in it: a directory of many thousand entries costs
// one listing, not one per step that passes through it. Nothing is kept from
// one look-up to the next, so what another program or the program itself
// changed meanwhile is always seen.
#pragma once

#include <string>
#include <vector>

#include "files/file_identity.h"
#include "files/host_calls.h"
#include "files/host_error.h"

namespace files {

// The listings one look-up has made, each with the directory it is of.
struct DirectoryListings {
  struct Listing {
    FileIdentity directory;  // its place on its device; size and time left out
    std::vector<std::string> names;
  };
  std::vector<Listing> kept;
};

// The names of `directory`, into `names` (valid while `listings` lives and
// gets no other listing): listed now, or kept from before in this look-up.
HostError ListedNames(DirectoryListings& listings, const host::Directory& directory,
                      const std::vector<std::string>*& names);

// The names of `directory` that `listings` holds already; null when it has
// not been listed.
const std::vector<std::string>* KeptNamesOf(const DirectoryListings& listings,
                                            const host::Directory& directory);

}  // namespace files
