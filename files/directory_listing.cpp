/*
 * Compares directories by device and index, so two paths to one directory share a listing.
 * ListedNames asks KeptNamesOf first, lists through the host only on a miss, and appends the
 * result to the caller's listings.
 */
#include "files/directory_listing.h"

#include <utility>

namespace files {

namespace {

// The directory's place on its device: the same whichever way led to it.
bool PlaceOf(const host::Directory& directory, FileIdentity& place) {
  host::EntryInfo info;
  if (Failed(host::DirectoryStat(directory, info))) return false;
  place = FileIdentity{info.identity.device, info.identity.index, 0, 0, 0};
  return true;
}

}  // namespace

const std::vector<std::string>* KeptNamesOf(const DirectoryListings& listings,
                                            const host::Directory& directory) {
  FileIdentity place;
  if (!PlaceOf(directory, place)) return nullptr;
  for (const DirectoryListings::Listing& listing : listings.kept) {
    if (listing.directory == place) return &listing.names;
  }
  return nullptr;
}

HostError ListedNames(DirectoryListings& listings, const host::Directory& directory,
                      const std::vector<std::string>*& names) {
  if ((names = KeptNamesOf(listings, directory)) != nullptr) return HostError::kNone;
  DirectoryListings::Listing listing;
  // A directory that cannot be told apart is listed each time.
  const bool known = PlaceOf(directory, listing.directory);
  // On failure nothing is kept, and `names` stays null from the look-up above.
  if (const HostError error = host::ListDirectory(directory, listing.names); Failed(error)) {
    return error;
  }
  // PlaceOf sets size and times to 0, so these -1 values match no later look-up; the listing is
  // kept only to give `names` storage.
  if (!known) listing.directory = FileIdentity{~0ULL, ~0ULL, -1, -1, -1};
  listings.kept.push_back(std::move(listing));
  names = &listings.kept.back().names;
  return HostError::kNone;
}

}  // namespace files
