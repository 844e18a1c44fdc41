#include "files/directory_listing.h"

#include <cstdint>
#include <utility>

#include "console/keyboard.h"
#include "files/file_identity.h"
#include "files/host_calls.h"

namespace files {

namespace {

// A directory's names, and the directory as it was when they were read: its
// place on its device (whatever path led to it), its size and time.
struct Listing {
  FileIdentity directory;
  std::vector<std::string> names;
};

// The listings of the present stretch of work, and when it began: the key
// waits and the program's own entry changes up to then.
struct Listings {
  unsigned long key_waits = 0;
  std::uint64_t entry_changes = 0;
  std::vector<Listing> kept;
  std::vector<std::string> unkept;  // of a directory that could not be told apart
};

Listings listings;

}  // namespace

HostError ListedNames(const std::string& directory, const std::vector<std::string>*& names) {
  const std::string path = directory.empty() ? "." : directory;
  if (listings.key_waits != console::KeyWaits() || listings.entry_changes != host::EntryChanges()) {
    listings = Listings{console::KeyWaits(), host::EntryChanges(), {}, {}};
  }
  host::EntryInfo info;
  const bool known = !Failed(host::Stat(path, info));
  if (known) {
    for (const Listing& listing : listings.kept) {
      if (listing.directory == info.identity) {
        names = &listing.names;
        return HostError::kNone;
      }
    }
  }
  Listing listing{info.identity, {}};
  if (const HostError error = host::ListDirectory(path, listing.names); Failed(error)) {
    return error;
  }
  if (!known) {
    listings.unkept = std::move(listing.names);
    names = &listings.unkept;
    return HostError::kNone;
  }
  listings.kept.push_back(std::move(listing));
  names = &listings.kept.back().names;
  return HostError::kNone;
}

}  // namespace files
