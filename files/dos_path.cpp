#include "files/dos_path.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "console/cp437.h"
#include "console/terminal.h"
#include "files/directory_listing.h"
#include "files/dos_path_text.h"
#include "files/host_calls.h"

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
HostError NoMatchIn(const std::string& directory) {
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
std::optional<std::string> CapitalsEntry(const std::string& directory, std::string_view name,
                                         HostError& error) {
  error = HostError::kNone;
  const std::string capitals = AsciiCapitals(name);
  if (capitals.empty() || capitals == name) return std::nullopt;
  std::string stored;
  error = host::StoredSpelling(JoinHostPath(directory, capitals), stored);
  if (Failed(error)) {
    if (error == HostError::kNotFound) error = HostError::kNone;
    return std::nullopt;
  }
  // A system that finds names in any case may give another entry's spelling;
  // a directory that may only be searched offers no other match than the
  // name as given.
  if (stored != capitals || Failed(host::MayList(directory.empty() ? "." : directory))) {
    return std::nullopt;
  }
  return capitals;
}

// The entry of `directory` named `name`: exact first, then by folded case.
// Gives nullopt with `error` kNotFound when none matches, or what else went
// wrong when the directory cannot be searched or read.
std::optional<std::string> FindEntry(const std::string& directory, std::string_view name,
                                     HostError& error) {
  std::string stored;
  error = host::StoredSpelling(JoinHostPath(directory, name), stored);
  if (!Failed(error)) return stored;
  if (error != HostError::kNotFound) return std::nullopt;
  if (std::optional<std::string> capitals = CapitalsEntry(directory, name, error)) return capitals;
  if (Failed(error)) return std::nullopt;
  const std::vector<std::string>* names = nullptr;
  error = ListedNames(directory, names);
  if (Failed(error)) {
    // Searchable but not listable: only the exact name could have matched.
    if (error == HostError::kAccessDenied) error = NoMatchIn(directory);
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
    error = NoMatchIn(directory);
    return std::nullopt;
  }
  return *best;
}

// kNone when `path` is a directory, with what it is in `info`; kPathNotFound
// when it is something else or leads nowhere (a dangling or looping link);
// else what went wrong with the look-up, such as an I/O error, which is no
// "path not found".
HostError DirectoryError(const std::string& path, host::EntryInfo& info) {
  if (const HostError error = host::Stat(path.empty() ? "." : path, info); Failed(error)) {
    const bool nowhere = error == HostError::kNotFound || error == HostError::kPathNotFound ||
                         error == HostError::kLinkLoop;
    return nowhere ? HostError::kPathNotFound : error;
  }
  return info.kind == host::EntryKind::kDirectory ? HostError::kNone : HostError::kPathNotFound;
}

// Whether the entry at `path`, found in the directory `directory`, counts in
// a drive's tree: in a directory that every user may write, only an entry of
// the program's own user, of root or of the directory's owner does, so that
// no other user can choose which file the program takes.
HostError TrustError(const std::string& path, const host::EntryInfo& directory) {
  if (!directory.everyone_may_write) return HostError::kNone;
  host::EntryInfo entry;
  if (const HostError error = host::LinkStat(path, entry); Failed(error)) return error;
  const bool trusted = host::IsTrustedOwner(entry.owner) || entry.owner == directory.owner;
  return trusted ? HostError::kNone : HostError::kAccessDenied;
}

// Whose entries a walk takes: anyone's, or (in a drive's tree) only those
// that TrustError lets count.
enum class Entries : std::uint8_t { kAnyone, kTrustedOnly };

// Looks the components up one by one from `start` ("" is the current
// directory); every component but the last must be a directory. A walk of
// trusted entries only stops with kAccessDenied at an entry that does not
// count.
HostPath Walk(std::string start, const Components& components, Entries entries) {
  HostPath result;
  std::string current = std::move(start);
  if (components.empty()) {
    result.path = current.empty() ? "." : current;
    result.exists = true;
    return result;
  }
  host::EntryInfo directory;
  if (entries == Entries::kTrustedOnly) {
    if (const HostError error = DirectoryError(current, directory); Failed(error)) {
      result.path = current;
      result.error = error;
      return result;
    }
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    HostError error = HostError::kNone;
    std::optional<std::string> entry = FindEntry(current, components[i], error);
    if (!entry) {
      result.path = JoinHostPath(current, components[i]);
      if (!last || error != HostError::kNotFound) {
        result.error = error == HostError::kNotFound ? HostError::kPathNotFound : error;
      }
      return result;
    }
    current = JoinHostPath(current, *entry);
    if (entries == Entries::kTrustedOnly) error = TrustError(current, directory);
    if (!Failed(error) && !last) error = DirectoryError(current, directory);
    if (Failed(error)) {
      result.path = current;
      result.error = error;
      return result;
    }
  }
  result.path = current;
  result.exists = true;
  return result;
}

// Whether the root that `walked` started from holds the path's directory
// part: every component but the last was found as a directory, or, for a
// path of one component, that component was found; and every entry on the
// way counted.
bool HoldsDirectoryPart(const HostPath& walked, const Components& components) {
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
HostPath ResolveOnDrive(char letter, const Components& components) {
  HostPath from_root = Walk(host::DriveRoot(letter), components, Entries::kTrustedOnly);
  if (components.empty() || HoldsDirectoryPart(from_root, components)) return from_root;
  for (std::string& root : DriveRootsBelowTheRoot()) {
    HostPath walked = Walk(std::move(root), components, Entries::kTrustedOnly);
    if (HoldsDirectoryPart(walked, components)) return walked;
  }
  return from_root;
}

}  // namespace

HostPath ResolveDosPath(std::string_view dos_path) {
  // A byte 0 names nothing: no system call may see the path cut there.
  if (dos_path.find('\0') != std::string_view::npos) {
    HostPath nothing;
    nothing.error = HostError::kPathNotFound;
    return nothing;
  }
  const DosDrivePart drive = SplitDosDrive(dos_path);
  if (drive.letter != 0) return ResolveOnDrive(drive.letter, SplitDosComponents(drive.rest));
  const bool from_root = !dos_path.empty() && IsDosSeparator(dos_path[0]);
  return Walk(from_root ? host::RootDirectory() : "", SplitDosComponents(dos_path),
              Entries::kAnyone);
}

}  // namespace files
