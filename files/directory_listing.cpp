#include "files/directory_listing.h"

#include <cstdint>
#include <utility>

#include "console/keyboard.h"
#include "files/host_calls.h"

namespace files {

namespace {

struct Listing {
  std::string directory;
  std::vector<std::string> names;
};

// The listings of the present stretch of work, and when it began: the key
// waits and the program's own entry changes up to then.
struct Listings {
  unsigned long key_waits = 0;
  std::uint64_t entry_changes = 0;
  std::vector<Listing> kept;
};

Listings listings;

}  // namespace

HostError ListedNames(const std::string& directory, const std::vector<std::string>*& names) {
  const std::string path = directory.empty() ? "." : directory;
  if (listings.key_waits != console::KeyWaits() || listings.entry_changes != host::EntryChanges()) {
    listings = Listings{console::KeyWaits(), host::EntryChanges(), {}};
  }
  for (const Listing& listing : listings.kept) {
    if (listing.directory == path) {
      names = &listing.names;
      return HostError::kNone;
    }
  }
  Listing listing{path, {}};
  if (const HostError error = host::ListDirectory(path, listing.names); Failed(error)) {
    return error;
  }
  listings.kept.push_back(std::move(listing));
  names = &listings.kept.back().names;
  return HostError::kNone;
}

}  // namespace files
