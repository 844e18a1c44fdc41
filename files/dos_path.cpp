#include "files/dos_path.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/terminal.h"
#include "files/directory_listing.h"
#include "files/dos_path_text.h"
#include "files/trust.h"
#include "files/trusted_links.h"

namespace files {

namespace {

using Components = std::vector<std::string_view>;

char FoldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// The name as a UTF-8 host would spell it: bytes 128-255 become the UTF-8 of
// their code page 437 characters. Empty when that is the name itself or the
// locale is not UTF-8.
std::string Utf8Spelling(std::string_view name) {
  std::string spelled;
  bool changed = false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 128) {
      spelled.push_back(c);
    } else {
      console::AppendGlyphUtf8(spelled, byte);
      changed = true;
    }
  }
  return changed && console::LocaleIsUtf8() ? spelled : std::string();
}

// No entry of `directory` matches: kNotFound, or kPathNotFound when the
// directory itself has been removed (the current directory can be), which
// then holds nothing and takes no new file.
HostError NoMatchIn(const host::Directory& directory) {
  return host::DirectoryRemoved(directory) ? HostError::kPathNotFound : HostError::kNotFound;
}

// The name with the letters a-z in capitals; empty when the name holds a
// byte beyond ASCII, where bytes 128-255 may match other spellings too (in
// UTF-8) that sort before it.
std::string AsciiCapitals(std::string_view name) {
  std::string capitals;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 128) return {};
    capitals.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return capitals;
}

// The entry of `directory` spelt as the ASCII name `name` in capitals, when
// the directory holds one under that very spelling and may be listed: then it
// is the entry that the folded look-up would take, as capitals come before
// small letters in byte order and every other byte of a match is the name's
// own. Nothing when that cannot be told so; `error` tells what else went
// wrong.
std::optional<std::string> CapitalsEntry(const host::Directory& directory, std::string_view name,
                                         HostError& error) {
  error = HostError::kNone;
  const std::string capitals = AsciiCapitals(name);
  if (capitals.empty() || capitals == name) return std::nullopt;
  std::string stored;
  error = host::StoredSpelling(directory, capitals, stored);
  if (Failed(error)) {
    if (error == HostError::kNotFound) error = HostError::kNone;
    return std::nullopt;
  }
  // A system that finds names in any case may give another entry's spelling;
  // a directory that may only be searched offers no other match than the
  // name as given.
  if (stored != capitals || Failed(host::MayList(directory))) return std::nullopt;
  return capitals;
}

// One look-up's walk: where it stands, and the listings it made.
struct Walker {
  host::Directory directory;
  std::string shown;  // the directory's host path, for messages and tests
  DirectoryListings listings;
};

// The entry of the walker's directory named `name`: exact first, then by
// folded case. Gives nullopt with `error` kNotFound when none matches, or
// what else went wrong when the directory cannot be searched or read.
std::optional<std::string> FindEntry(Walker& walker, std::string_view name, HostError& error) {
  std::string stored;
  error = host::StoredSpelling(walker.directory, std::string(name), stored);
  if (!Failed(error)) return stored;
  if (error != HostError::kNotFound) return std::nullopt;
  if (std::optional<std::string> capitals = CapitalsEntry(walker.directory, name, error)) {
    return capitals;
  }
  if (Failed(error)) return std::nullopt;
  const std::vector<std::string>* names = nullptr;
  error = ListedNames(walker.listings, walker.directory, names);
  if (Failed(error)) {
    // Searchable but not listable: only the exact name could have matched.
    if (error == HostError::kAccessDenied) error = NoMatchIn(walker.directory);
    return std::nullopt;
  }
  const std::string spelled = Utf8Spelling(name);
  const std::string* best = nullptr;
  for (const std::string& candidate : *names) {
    const bool matches = SameIgnoringCase(candidate, name) ||
                         (!spelled.empty() && SameIgnoringCase(candidate, spelled));
    if (matches && (best == nullptr || candidate < *best)) best = &candidate;
  }
  if (best == nullptr) {
    error = NoMatchIn(walker.directory);
    return std::nullopt;
  }
  return *best;
}

// Whose entries a walk takes: anyone's, or (in a drive's tree) only those
// that count there (EntryCounts).
enum class Entries : std::uint8_t { kAnyone, kTrustedOnly };

// Whether the entry `name` of the walker's directory, opened into `entry`,
// counts for a walk of `entries`.
HostError OpenCounted(Walker& walker, const std::string& name, Entries entries,
                      host::Entry& entry) {
  if (const HostError error = host::OpenEntry(walker.directory, name, entry); Failed(error)) {
    return error;
  }
  if (entries == Entries::kAnyone) return HostError::kNone;
  host::EntryInfo directory;
  if (const HostError error = host::DirectoryStat(walker.directory, directory); Failed(error)) {
    return error;
  }
  return EntryCounts(entry.info, directory) ? HostError::kNone : HostError::kAccessDenied;
}

Place Stopped(Walker& walker, std::string path, HostError error) {
  Place place;
  place.directory = std::move(walker.directory);
  place.path = std::move(path);
  place.error = error;
  return place;
}

// Looks the components up one by one from `start` ("" is the current
// directory); every component but the last must be a directory. A walk of
// trusted entries only stops with kAccessDenied at an entry that does not
// count.
Place Walk(const std::string& start, const Components& components, Entries entries) {
  Walker walker;
  walker.shown = start;
  if (const HostError error = host::OpenStart(start, walker.directory); Failed(error)) {
    const bool nowhere = error == HostError::kNotFound || error == HostError::kPathNotFound ||
                         error == HostError::kLinkLoop;
    return Stopped(walker, start, nowhere ? HostError::kPathNotFound : error);
  }
  if (components.empty()) {
    Place place = Stopped(walker, start.empty() ? "." : start, HostError::kNone);
    place.name.assign(1, '.');  // the directory itself
    place.exists = true;
    return place;
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    HostError error = HostError::kNone;
    std::optional<std::string> found = FindEntry(walker, components[i], error);
    // A name longer than the system can hold names no file: on the way, no
    // directory; at the end, one that cannot be made either (kNameTooLong).
    if (!found && !last && error == HostError::kNameTooLong) error = HostError::kPathNotFound;
    if (!found) {
      if (!last || error != HostError::kNotFound) {
        return Stopped(walker, JoinHostPath(walker.shown, components[i]),
                       error == HostError::kNotFound ? HostError::kPathNotFound : error);
      }
      // A name that no entry matches: a file to be made keeps the spelling given.
      Place place = Stopped(walker, JoinHostPath(walker.shown, components[i]), HostError::kNone);
      place.name = std::string(components[i]);
      return place;
    }
    const std::string path = JoinHostPath(walker.shown, *found);
    host::Entry entry;
    error = OpenCounted(walker, *found, entries, entry);
    if (!Failed(error) && !last) error = StepInto(walker.directory, walker.shown, entry, *found);
    if (Failed(error)) {
      return Stopped(walker, path,
                     error == HostError::kNotFound ? HostError::kPathNotFound : error);
    }
    if (last) {
      Place place = Stopped(walker, path, HostError::kNone);
      place.name = std::move(*found);
      place.exists = true;
      return place;
    }
    walker.shown = path;
  }
  return Stopped(walker, walker.shown, HostError::kPathNotFound);  // not reached
}

// Whether the root that `walked` started from holds the path's directory
// part: every component but the last was found as a directory, or, for a
// path of one component, that component was found; and every entry on the
// way counted.
bool HoldsDirectoryPart(const Place& walked, const Components& components) {
  return components.size() > 1 ? !Failed(walked.error) : walked.exists;
}

// The roots a drive letter may stand for after the drive itself: each
// ancestor of the current directory below the file system's root, from the
// top down, then the current directory itself.
std::vector<std::string> DriveRootsBelowTheRoot() {
  std::vector<std::string> roots;
  if (Failed(host::AncestorsOfCurrentDirectory(roots))) roots.clear();
  return roots;
}

// The drive's root itself, then the roots below it, taking only the entries
// that count in a drive's tree. When none holds the path, the look-up from
// the drive's root gives the answer, refused where it leads to an entry
// that does not count.
Place ResolveOnDrive(char letter, const Components& components) {
  Place from_root = Walk(host::DriveRoot(letter), components, Entries::kTrustedOnly);
  if (components.empty() || HoldsDirectoryPart(from_root, components)) return from_root;
  for (const std::string& root : DriveRootsBelowTheRoot()) {
    Place walked = Walk(root, components, Entries::kTrustedOnly);
    if (HoldsDirectoryPart(walked, components)) return walked;
  }
  return from_root;
}

}  // namespace

Place ResolveDosPath(std::string_view dos_path) {
  // A byte 0 names nothing: no system call may see the path cut there. Nor
  // does a path longer than a text holds, which was never typed whole.
  if (dos_path.find('\0') != std::string_view::npos || dos_path.size() > kLongestDosPath) {
    Place nothing;
    nothing.error = HostError::kPathNotFound;
    return nothing;
  }
  const DosDrivePart drive = SplitDosDrive(dos_path);
  if (drive.letter != 0) return ResolveOnDrive(drive.letter, SplitDosComponents(drive.rest));
  // On a system with network shares, "\\server\share\..." is on that share.
  if (const NetworkSharePart share = SplitNetworkShare(dos_path);
      share.named && !host::ShareRoot(share.server, "share").empty()) {
    if (share.share.empty()) {
      Place nothing;
      nothing.error = HostError::kPathNotFound;  // a server alone holds no file
      return nothing;
    }
    return Walk(host::ShareRoot(share.server, share.share), SplitDosComponents(share.rest),
                Entries::kAnyone);
  }
  const bool from_root = !dos_path.empty() && IsDosSeparator(dos_path[0]);
  return Walk(from_root ? host::RootDirectory() : "", SplitDosComponents(dos_path),
              Entries::kAnyone);
}

}  // namespace files
