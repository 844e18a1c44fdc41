/*
 * Resolves symbolic links one at a time, asking before each is followed whether its owner and
 * directory allow it. A walk carries an open directory and the path text shown for it, and the two
 * move together as components are entered. StepIntoCounted and WalkTarget call each other, since a
 * target may lead through further links, and one countdown passed by reference bounds the whole
 * look-up. StepInto serves a directory on the way; FollowTrustedLinks serves the last name of a
 * place, which may be missing.
 */
#include "files/trusted_links.h"

#include <string_view>
#include <vector>

#include "files/dos_path_text.h"
#include "files/trust.h"

namespace files {

namespace {

// Links followed in one look-up at most: more are taken for a loop.
constexpr int kMaxLinks = 40;

// Whether the link `link`, an entry of `directory`, may be followed.
HostError LinkTrustError(const host::Entry& link, const host::Directory& directory) {
  host::EntryInfo info;
  if (const HostError error = host::DirectoryStat(directory, info); Failed(error)) return error;
  return LinkIsTrusted(link.info, info) ? HostError::kNone : HostError::kAccessDenied;
}

// A missing entry on the way is a missing directory.
HostError OnTheWay(HostError error) {
  // A link loop is folded in as well; other errors, such as a refused access, pass unchanged.
  return error == HostError::kNotFound || error == HostError::kLinkLoop ? HostError::kPathNotFound
                                                                        : error;
}

HostError StepIntoCounted(host::Directory& directory, std::string& shown, host::Entry& entry,
                          const std::string& name, int& links_left);

// Walks a link's target from the directory that holds the link: every
// component but the last is stepped into; the last one is given back in
// `last` ("." for a target that ends in its directory, "/" say).
HostError WalkTarget(host::Directory& directory, std::string& shown, const std::string& target,
                     std::string& last, int& links_left) {
  if (target.empty()) return HostError::kPathNotFound;
  // An absolute target starts over at the root; a relative one goes on from the directory that
  // holds the link.
  if (target[0] == '/') {
    shown = host::RootDirectory();
    if (const HostError error = host::OpenStart(shown, directory); Failed(error)) return error;
  }
  const std::vector<std::string_view> components = SplitHostPath(target);
  if (components.empty()) {
    last.assign(1, '.');  // the directory itself
    return HostError::kNone;
  }
  // For "a/b/c" this enters a and b and leaves c unopened in `last`, so the caller decides what it
  // may be.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const std::string name(components[i]);
    host::Entry entry;
    if (const HostError error = host::OpenEntry(directory, name, entry); Failed(error)) {
      return OnTheWay(error);
    }
    if (const HostError error = StepIntoCounted(directory, shown, entry, name, links_left);
        Failed(error)) {
      return error;
    }
  }
  last = std::string(components.back());
  return HostError::kNone;
}

HostError StepIntoCounted(host::Directory& directory, std::string& shown, host::Entry& entry,
                          const std::string& name, int& links_left) {
  if (entry.info.kind == host::EntryKind::kDirectory) {
    host::EnterDirectory(entry, directory);
    shown = JoinHostPath(shown, name);
    return HostError::kNone;
  }
  // Only links use up the count: starting from 40, the fortieth is still followed and the next one
  // fails.
  if (entry.info.kind != host::EntryKind::kLink || --links_left < 0) {
    return HostError::kPathNotFound;
  }
  // Has to come before WalkTarget, which moves `directory` away from the one holding the link.
  if (const HostError error = LinkTrustError(entry, directory); Failed(error)) return error;
  std::string target;
  if (const HostError error = host::ReadLink(entry, target); Failed(error)) return error;
  std::string last;
  if (const HostError error = WalkTarget(directory, shown, target, last, links_left);
      Failed(error)) {
    return error;
  }
  host::Entry next;
  if (const HostError error = host::OpenEntry(directory, last, next); Failed(error)) {
    return OnTheWay(error);
  }
  // The last component may be a link too, so it passes the same check with what is left of the
  // count.
  return StepIntoCounted(directory, shown, next, last, links_left);
}

}  // namespace

HostError StepInto(host::Directory& directory, std::string& shown, host::Entry& entry,
                   const std::string& name) {
  int links_left = kMaxLinks;
  return StepIntoCounted(directory, shown, entry, name, links_left);
}

HostError FollowTrustedLinks(Place& place) {
  int links_left = kMaxLinks;
  for (;;) {
    host::Entry entry;
    if (const HostError error = host::OpenEntry(place.directory, place.name, entry);
        Failed(error)) {
      // With the last name missing, the place still tells where the entry would be.
      return error == HostError::kNotFound ? HostError::kNone : error;
    }
    if (entry.info.kind != host::EntryKind::kLink) return HostError::kNone;
    if (--links_left < 0) return HostError::kLinkLoop;
    if (const HostError error = LinkTrustError(entry, place.directory); Failed(error)) {
      return error;
    }
    std::string target;
    if (const HostError error = host::ReadLink(entry, target); Failed(error)) return error;
    std::string shown = DirectoryOf(place.path);
    std::string last;
    if (const HostError error = WalkTarget(place.directory, shown, target, last, links_left);
        Failed(error)) {
      return error;
    }
    // WalkTarget has already moved the directory; name and path must follow before the next round
    // opens the name there.
    place.name = last;
    place.path = JoinHostPath(shown, last);
  }
}

HostError TargetOf(const Place& place, Place& target) {
  // The walk moves a duplicate of the directory, so `place` stays as it was.
  target = Place{};
  if (const HostError error = host::DuplicateDirectory(place.directory, target.directory);
      Failed(error)) {
    return error;
  }
  target.name = place.name;
  target.path = place.path;
  return FollowTrustedLinks(target);
}

HostError OpenThroughTrustedLinks(Place& place, host::Access access, host::File& file) {
  // `place` itself is moved to where the links lead. A loop found here is returned unchanged; only
  // one reported by the open becomes a refusal.
  if (const HostError error = FollowTrustedLinks(place); Failed(error)) return error;
  const HostError error = host::Open(place.directory, place.name, access, file);
  // A link in the file's place after all.
  return error == HostError::kLinkLoop ? HostError::kAccessDenied : error;
}

}  // namespace files
