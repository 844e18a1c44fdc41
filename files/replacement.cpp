#include "files/replacement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "console/ending.h"
#include "console/terminal.h"
#include "files/host_calls.h"
#include "files/trusted_links.h"

namespace files {

namespace {

void CleanUpOnEveryEnd() {
  console::SetFileCleanUp(host::RemoveMarkedAtExit);
}

using host::EntryInfo;
using host::EntryKind;

ReplacementResult ResultOf(HostError error) {
  return ReplacementResult{error, false};
}

ReplacementResult ChangedMeanwhile() {
  return ReplacementResult{HostError::kNone, true};
}

}  // namespace

std::string TemporaryName(const std::string& target, int number) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : target) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  std::string name = ".kcfg-";
  for (int shift = 28; shift >= 0; shift -= 4)
    name.push_back("0123456789abcdef"[(hash >> shift) & 0xF]);
  name.push_back('-');
  name.push_back(static_cast<char>('0' + number));
  return name;
}

namespace {

// Removes what killed runs left of the target's new files: each name of its
// set that no live run holds.
void RemoveLeftovers(const Place& target) {
  for (int number = 0; number < kTemporaryNames; ++number) {
    (void)host::RemoveIfUnheld(target.directory, TemporaryName(target.name, number));
  }
}

// Gives the new file one of the target's names that no live run holds, by
// `make_name` (which answers kExists for a name that is taken); a name taken
// by a leftover is freed and tried again.
template <typename MakeName>
HostError TakeTemporaryName(Replacement& r, MakeName make_name) {
  HostError error = HostError::kExists;
  for (int number = 0; number < kTemporaryNames && error == HostError::kExists; ++number) {
    r.temporary = TemporaryName(r.target.name, number);
    error = make_name();
    if (error == HostError::kExists &&
        !Failed(host::RemoveIfUnheld(r.target.directory, r.temporary))) {
      error = make_name();
    }
  }
  if (Failed(error)) r.temporary.clear();
  return error;
}

// Whether the new content must go into the file itself: a rename cannot
// replace it when its directory may not be written, when the directory is
// sticky and the file neither the user's nor the directory owner's, when it
// has other hard links (they would keep the old content), or when it is
// mounted on its own. Gives what went wrong with a look-up that failed.
HostError ChooseInPlace(const Place& target, const EntryInfo& info, bool& in_place) {
  in_place = true;
  if (info.links > 1) return HostError::kNone;
  EntryInfo dir;
  if (const HostError error = host::DirectoryStat(target.directory, dir); Failed(error)) {
    return error;
  }
  if (dir.identity.device != info.identity.device) return HostError::kNone;
  if (const HostError error = host::CanWriteDirectory(target.directory); Failed(error)) {
    return error == HostError::kAccessDenied || error == HostError::kNotPermitted ? HostError::kNone
                                                                                  : error;
  }
  if (!host::MayRenameOver(dir, info)) return HostError::kNone;
  in_place = false;
  return HostError::kNone;
}

// The new file beside the target, unnamed where the file system allows it,
// else named and held at once.
HostError OpenNewFile(Replacement& r) {
  const EntryInfo* like = r.target_exists ? &r.old : nullptr;
  RemoveLeftovers(r.target);
  const HostError unnamed = host::CreateUnnamed(r.target.directory, like, r.file);
  if (!Failed(unnamed)) {
    r.unnamed = true;
    // Held before it has a name, so that no name of it is ever unheld.
    const HostError held = host::HoldFile(r.file);
    if (Failed(held)) (void)host::Close(r.file);
    return held;
  }
  if (unnamed != HostError::kNotSupported) return unnamed;
  const HostError named = TakeTemporaryName(r, [&] {
    HostError error = host::CreateExclusive(r.target.directory, r.temporary, like, r.file);
    if (!Failed(error) && Failed(error = host::HoldFile(r.file))) {
      (void)host::Close(r.file);
      (void)host::Unlink(r.target.directory, r.temporary);
    }
    return error;
  });
  if (Failed(named)) return named;
  host::MarkForRemovalAtExit(r.target.directory, r.temporary, r.file);
  return HostError::kNone;
}

// Removes the named new file; it stays marked for the clean-up at the end
// when that fails.
void RemoveNewFile(const Replacement& r) {
  if (r.temporary.empty() || !Failed(host::Unlink(r.target.directory, r.temporary))) {
    host::ClearRemovalAtExit();
  }
}

// Whether the target is as it was read.
ReplacementResult UnchangedCheck(const Replacement& r) {
  if (!r.unchanged_since) return {};
  EntryInfo info;
  if (const HostError error = host::LinkStat(r.target.directory, r.target.name, info);
      Failed(error)) {
    return error == HostError::kNotFound ? ChangedMeanwhile() : ResultOf(error);
  }
  return info.identity == *r.unchanged_since ? ReplacementResult{} : ChangedMeanwhile();
}

// Opens the target itself to be read and written, and makes sure it is the
// file that was looked at (`info`): one put in its place meanwhile is not
// written.
ReplacementResult OpenTargetForUpdate(Replacement& r, const EntryInfo& info) {
  if (const HostError error =
          host::Open(r.target.directory, r.target.name, host::Access::kUpdate, r.file);
      Failed(error)) {
    return ResultOf(error == HostError::kLinkLoop ? HostError::kAccessDenied : error);
  }
  EntryInfo opened;
  if (const HostError error = host::FileStat(r.file, opened); Failed(error)) {
    (void)host::Close(r.file);
    return ResultOf(error);
  }
  if (opened.kind != EntryKind::kFile || opened.identity.device != info.identity.device ||
      opened.identity.index != info.identity.index) {
    (void)host::Close(r.file);
    return r.unchanged_since ? ChangedMeanwhile() : ResultOf(HostError::kAccessDenied);
  }
  return {};
}

// --- Written in place ---

// The pieces in which new bytes go into the file itself.
constexpr std::size_t kInPlacePiece = std::size_t{1} << 20;

// Up to `size` bytes of the file from `offset` on: fewer at its end.
HostError ReadAt(host::File file, std::int64_t offset, char* buffer, std::size_t size,
                 std::size_t& got) {
  got = 0;
  if (const HostError error = host::SeekTo(file, offset); Failed(error)) return error;
  while (got < size) {
    std::size_t n = 0;
    if (const HostError error = host::Read(file, buffer + got, size - got, n); Failed(error)) {
      return error;
    }
    if (n == 0) break;
    got += n;
  }
  return HostError::kNone;
}

// Compares the next bytes of the new content with the file's at the same
// place; from the first one that differs on, they are held for the commit.
HostError HoldInPlace(Replacement& r, const char* data, std::size_t size) {
  if (r.first_change < 0 && size > 0) {
    std::vector<char> old(size);
    std::size_t got = 0;
    if (const HostError error = ReadAt(r.file, r.in_place_size, old.data(), size, got);
        Failed(error)) {
      return error;
    }
    const auto same =
        static_cast<std::size_t>(std::mismatch(data, data + got, old.data()).first - data);
    if (same < size) {
      r.first_change = r.in_place_size + static_cast<std::int64_t>(same);
      if (const HostError error =
              HoldBytes(r.changed, data + same, size - same, r.target.directory);
          Failed(error)) {
        return error;
      }
    }
  } else if (const HostError error = HoldBytes(r.changed, data, size, r.target.directory);
             Failed(error)) {
    return error;
  }
  r.in_place_size += static_cast<std::int64_t>(size);
  return HostError::kNone;
}

// Keeps the file's bytes from `from` up to `to` behind the old bytes held,
// read through `buffer`, before they are written over or cut away.
HostError KeepOldBytes(const Replacement& r, std::int64_t from, std::int64_t to,
                       std::vector<char>& buffer, HeldBytes& old_bytes) {
  for (std::int64_t at = from; at < to;) {
    const auto size = static_cast<std::size_t>(
        std::min<std::int64_t>(to - at, static_cast<std::int64_t>(buffer.size())));
    std::size_t got = 0;
    if (const HostError error = ReadAt(r.file, at, buffer.data(), size, got); Failed(error)) {
      return error;
    }
    if (got == 0) break;  // the file is shorter: nothing more to keep
    if (const HostError error = HoldBytes(old_bytes, buffer.data(), got, r.target.directory);
        Failed(error)) {
      return error;
    }
    at += static_cast<std::int64_t>(got);
  }
  return HostError::kNone;
}

// After a failed write in place: the file cut back to its old size, which
// gives back the room the new bytes took, the old bytes kept from the first
// change on written again, and flushed. What fails here is dropped: the
// error that led here is the one to report.
void PutOldBytesBack(const Replacement& r, std::int64_t old_size, const HeldBytes& old_bytes) {
  (void)host::Truncate(r.file, old_size);
  std::vector<char> piece(
      static_cast<std::size_t>(std::min<std::uint64_t>(old_bytes.size, kInPlacePiece)));
  for (std::uint64_t done = 0; done < old_bytes.size;) {
    std::size_t got = 0;
    if (Failed(ReadHeldBytes(old_bytes, done, piece.data(), piece.size(), got)) || got == 0) break;
    if (Failed(host::SeekTo(r.file, r.first_change + static_cast<std::int64_t>(done)))) break;
    std::size_t written = 0;
    if (Failed(host::Write(r.file, piece.data(), got, written)) || written != got) break;
    done += got;
  }
  (void)host::Sync(r.file);
}

// Writes the held bytes into the file from the first change on, in pieces,
// each time keeping first the old bytes the piece goes over; then the new
// size and the flush. On a failure, or the interrupt key between two
// pieces, the old bytes go back.
ReplacementResult WriteHeldBytes(Replacement& r, std::int64_t old_size, std::int64_t new_size,
                                 HeldBytes& old_bytes) {
  std::vector<char> piece(kInPlacePiece);
  std::uint64_t written = 0;
  HostError error = HostError::kNone;
  while (!Failed(error) && written < r.changed.size) {
    if (console::BreakPending()) {
      PutOldBytesBack(r, old_size, old_bytes);
      console::EndIfInterrupted();
    }
    const std::int64_t at = r.first_change + static_cast<std::int64_t>(written);
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(kInPlacePiece, r.changed.size - written));
    error = KeepOldBytes(r, at, std::min(at + static_cast<std::int64_t>(size), old_size), piece,
                         old_bytes);
    std::size_t got = 0;
    if (!Failed(error)) error = ReadHeldBytes(r.changed, written, piece.data(), size, got);
    if (!Failed(error) && got != size) error = HostError::kOther;
    if (!Failed(error)) error = host::SeekTo(r.file, at);
    if (Failed(error)) break;
    std::size_t n = 0;
    error = host::Write(r.file, piece.data(), size, n);
    written += n;
    if (!Failed(error) && n != size) error = HostError::kNoSpace;
  }
  if (!Failed(error) && new_size < old_size) {
    // The bytes that the cut takes away are kept too.
    error = KeepOldBytes(r, r.first_change + static_cast<std::int64_t>(written), old_size, piece,
                         old_bytes);
    if (!Failed(error)) error = host::Truncate(r.file, new_size);
  }
  if (!Failed(error)) error = host::Sync(r.file);
  if (Failed(error)) {
    PutOldBytesBack(r, old_size, old_bytes);
    return ResultOf(error);
  }
  return {};
}

// Writes the held bytes into the file: the check that it is as it was read,
// room set aside for what it grows by (a full disk stops here, with the file
// as it was; a file system that cannot set room aside relies on the putting
// back), then the new bytes from the first change on.
ReplacementResult WriteInPlace(Replacement& r) {
  if (const ReplacementResult checked = UnchangedCheck(r); !checked.Succeeded()) return checked;
  EntryInfo now;
  if (const HostError error = host::FileStat(r.file, now); Failed(error)) return ResultOf(error);
  const std::int64_t old_size = now.identity.size;
  const std::int64_t new_size = r.in_place_size;
  if (r.first_change < 0) {
    if (new_size >= old_size) return {};  // the same bytes: nothing to write
    r.first_change = new_size;            // only shorter
  }
  if (new_size > old_size) {
    const HostError reserved = host::Reserve(r.file, old_size, new_size - old_size);
    if (Failed(reserved) && reserved != HostError::kNotSupported) return ResultOf(reserved);
    // Setting room aside may give the file a new time, never a new size: a
    // size that changed tells of another program's write.
    if (r.unchanged_since) {
      if (const HostError error = host::FileStat(r.file, now); Failed(error)) {
        return ResultOf(error);
      }
      if (now.identity.size != old_size) return ChangedMeanwhile();
    }
  }
  HeldBytes old_bytes;
  const ReplacementResult result = WriteHeldBytes(r, old_size, new_size, old_bytes);
  ReleaseHeldBytes(old_bytes);
  return result;
}

ReplacementResult CommitInPlace(Replacement& r) {
  ReplacementResult result = WriteInPlace(r);
  ReleaseHeldBytes(r.changed);
  if (const HostError close_error = host::Close(r.file); result.Succeeded()) {
    result.error = close_error;
  }
  return result;
}

// Puts the complete new file's content into the target itself, for a target
// that cannot be replaced whole (a file mounted on its own), as any content
// that goes into the file itself.
ReplacementResult CopyIntoTarget(Replacement& r) {
  host::File from;
  if (const HostError error =
          host::Open(r.target.directory, r.temporary, host::Access::kRead, from);
      Failed(error)) {
    return ResultOf(error);
  }
  r.in_place = true;
  if (const ReplacementResult opened = OpenTargetForUpdate(r, r.old); !opened.Succeeded()) {
    (void)host::Close(from);
    return opened;
  }
  HostError error = HostError::kNone;
  std::vector<char> block(std::size_t{64} * 1024);
  for (;;) {
    std::size_t got = 0;
    error = host::Read(from, block.data(), block.size(), got);
    if (Failed(error) || got == 0) break;
    error = HoldInPlace(r, block.data(), got);
    if (Failed(error)) break;
  }
  (void)host::Close(from);
  if (Failed(error)) {
    (void)host::Close(r.file);
    return ResultOf(error);
  }
  return CommitInPlace(r);
}

// Gives the unnamed new file, held already, one of the target's names.
HostError NameNewFile(Replacement& r) {
  const HostError error = TakeTemporaryName(
      r, [&] { return host::NameUnnamedFile(r.file, r.target.directory, r.temporary); });
  if (Failed(error)) return error;
  host::MarkForRemovalAtExit(r.target.directory, r.temporary, r.file);
  return HostError::kNone;
}

// --- What the old file grew by after the rename ---

// The waits while another program still has the old file open for writing
// after the rename: growing, about two seconds in all.
constexpr int kFirstDrainWaitMs = 2;
constexpr int kLongestDrainWaitMs = 256;
constexpr int kDrainTimeMs = 2000;

// Appends what the old file holds beyond `copied` to the new one, open as
// `list` for writing at its end.
HostError CopyGrowth(Replacement& r, host::File list, std::int64_t& copied) {
  EntryInfo now;
  if (const HostError error = host::FileStat(r.old_open, now); Failed(error)) return error;
  if (now.identity.size <= copied) return HostError::kNone;
  std::vector<char> piece(kInPlacePiece);
  HostError error = HostError::kNone;
  while (!Failed(error) && copied < now.identity.size) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(
        now.identity.size - copied, static_cast<std::int64_t>(piece.size())));
    std::size_t got = 0;
    error = ReadAt(r.old_open, copied, piece.data(), size, got);
    if (Failed(error) || got == 0) break;
    std::size_t written = 0;
    error = host::Write(list, piece.data(), got, written);
    if (!Failed(error) && written != got) error = HostError::kNoSpace;
    copied += static_cast<std::int64_t>(written);
  }
  return error;
}

// After the rename: lines that other programs appended to the old file since
// it was read (they opened it before the rename, or wrote between the last
// check and it) go to the end of the new one, open as `list`, until none has
// the old file open for writing. Where that cannot be told, what came up to
// now is taken.
HostError DrainOldFile(Replacement& r, host::File list) {
  std::int64_t copied = r.unchanged_since->size;
  HostError error = HostError::kNone;
  int waited = 0;
  for (int wait = kFirstDrainWaitMs;; wait = std::min(wait * 2, kLongestDrainWaitMs)) {
    const HostError writers = host::ProbeForWriters(r.old_open);
    error = CopyGrowth(r, list, copied);
    if (Failed(error) || writers != HostError::kBusy || waited >= kDrainTimeMs ||
        console::BreakPending()) {
      break;
    }
    host::Pause(wait);
    waited += wait;
  }
  if (!Failed(error) && copied > r.unchanged_since->size) error = host::Sync(list);
  return error;
}

// The new file, now in the target's place, opened again to take what the old
// one grew by at its end: nothing when another file took the name meanwhile
// (another program's rename), whose place the old file's lines no longer have.
HostError OpenNewFileAgain(const Replacement& r, const FileIdentity& new_file, host::File& list) {
  if (const HostError error =
          host::Open(r.target.directory, r.target.name, host::Access::kAppendOnly, list);
      Failed(error)) {
    return error == HostError::kLinkLoop ? HostError::kAccessDenied : error;
  }
  EntryInfo opened;
  if (const HostError error = host::FileStat(list, opened); Failed(error)) {
    (void)host::Close(list);
    return error;
  }
  if (opened.identity.device != new_file.device || opened.identity.index != new_file.index) {
    (void)host::Close(list);
  }
  return HostError::kNone;
}

// Puts the complete new file in the target's place, whole.
//
// Where the old file is watched (WatchOldFile), what it grows by goes to the
// end of the new one after the rename. Where the system lets the new file be
// held against other programs' opens (a write lease), it is held from before
// the rename until that is done and stays open across it: a program that
// wrote a line to the old file and then appends another to the new one
// waits meanwhile, so that its lines keep the order it wrote them in, and
// nothing else is written to the new file while the program writes to it.
// Elsewhere the new file is opened again after the rename, to be written at
// its end whatever else comes.
ReplacementResult CommitWhole(Replacement& r) {
  if (r.in_place) return CommitInPlace(r);
  const bool draining = r.old_open.IsOpen() && r.unchanged_since;
  HostError error = host::Sync(r.file);
  if (!Failed(error) && r.target_exists) {
    error = host::KeepProperties(r.file, r.target.directory, r.target.name, r.old);
  }
  if (!Failed(error) && r.unnamed) error = NameNewFile(r);
  EntryInfo new_file;
  if (!Failed(error) && draining) error = host::FileStat(r.file, new_file);
  const bool held =
      !Failed(error) && draining && host::HoldAgainstOpens(r.file) == HostError::kNone;
  if (!held) {
    if (const HostError close_error = host::Close(r.file); !Failed(error)) error = close_error;
    // Closed, the new file is no longer what the removal at the end closes.
    if (!r.temporary.empty()) host::MarkForRemovalAtExit(r.target.directory, r.temporary, r.file);
  }
  // The check comes last, right before the rename, so that the moment in
  // which another program's write can still be lost is as short as it can be.
  ReplacementResult result = ResultOf(error);
  if (result.Succeeded()) result = UnchangedCheck(r);
  if (result.Succeeded()) {
    result.error = host::PutInPlace(r.target.directory, r.temporary, r.target.name, r.old_open,
                                    r.file, r.unchanged_since ? &*r.unchanged_since : nullptr);
    if (result.error == HostError::kChanged) result = ChangedMeanwhile();
  }
  // A file mounted on its own cannot be replaced whole: its content goes
  // into the file itself instead.
  const bool mounted_on_its_own = result.error == HostError::kBusy;
  if (r.file.IsOpen() && (!result.Succeeded() || mounted_on_its_own)) {
    (void)host::Close(r.file);  // given up, or read again by name below
    if (!r.temporary.empty()) host::MarkForRemovalAtExit(r.target.directory, r.temporary, r.file);
  }
  if (mounted_on_its_own) {
    result = CopyIntoTarget(r);
    RemoveNewFile(r);
    return result;
  }
  if (!result.Succeeded()) {
    RemoveNewFile(r);
    return result;
  }
  host::ClearRemovalAtExit();
  if (r.file.IsOpen()) {
    result.error = DrainOldFile(r, r.file);
    if (const HostError closed = host::Close(r.file); !Failed(result.error)) result.error = closed;
  } else if (draining && r.old_open.IsOpen()) {
    host::File list;
    result.error = OpenNewFileAgain(r, new_file.identity, list);
    if (!Failed(result.error) && list.IsOpen()) {
      result.error = DrainOldFile(r, list);
      if (const HostError closed = host::Close(list); !Failed(result.error)) result.error = closed;
    }
  }
  host::SyncDirectory(r.target.directory);
  return result;
}

}  // namespace

ReplacementResult BeginReplacement(Place place, Replacement& r,
                                   const std::optional<FileIdentity>& unchanged_since) {
  r = Replacement{};
  r.unchanged_since = unchanged_since;
  r.target = std::move(place);
  CleanUpOnEveryEnd();
  if (const HostError error = FollowTrustedLinks(r.target); Failed(error)) return ResultOf(error);

  EntryInfo info;
  const HostError stat_error = host::LinkStat(r.target.directory, r.target.name, info);
  if (!Failed(stat_error)) {
    if (info.kind == EntryKind::kDirectory) return ResultOf(HostError::kIsDirectory);
    // A pipe or device keeps its place: no ordinary file is put over it; nor
    // over a link put there since the links were followed.
    if (info.kind != EntryKind::kFile) return ResultOf(HostError::kAccessDenied);
    // A read-only file is refused, for root as well.
    if (info.read_only) return ResultOf(HostError::kAccessDenied);
    if (const HostError error = host::CanWrite(r.target.directory, r.target.name); Failed(error)) {
      return ResultOf(error);
    }
    r.target_exists = true;
    r.old = info;
    if (const HostError error = ChooseInPlace(r.target, info, r.in_place); Failed(error)) {
      return ResultOf(error);
    }
    // Written into the file itself: one changed already is not opened (the
    // check is made again before the first byte changes).
    if (r.in_place && unchanged_since && !(info.identity == *unchanged_since)) {
      return ChangedMeanwhile();
    }
  } else if (stat_error != HostError::kNotFound) {
    return ResultOf(stat_error);
  } else if (unchanged_since) {
    return ChangedMeanwhile();  // gone since it was read
  }

  // Opened to be read and written: nothing changes before the commit.
  if (r.in_place) return OpenTargetForUpdate(r, info);
  return ResultOf(OpenNewFile(r));
}

HostError WriteReplacement(Replacement& r, const char* data, std::size_t size,
                           std::size_t& written) {
  if (!r.in_place) return host::Write(r.file, data, size, written);
  written = 0;
  const HostError error = HoldInPlace(r, data, size);
  if (!Failed(error)) written = size;
  return error;
}

HostError CopyIntoReplacement(Replacement& r, host::File from, std::int64_t offset,
                              std::size_t size, std::size_t& copied) {
  copied = 0;
  if (r.in_place) return HostError::kNotSupported;
  return host::CopyRange(from, offset, r.file, size, copied);
}

void AbandonReplacement(Replacement& r) {
  (void)host::Close(r.file);                               // given up: nothing of it is kept
  if (r.old_open.IsOpen()) (void)host::Close(r.old_open);  // only read
  ReleaseHeldBytes(r.changed);
  if (!r.in_place) RemoveNewFile(r);
}

void WatchOldFile(Replacement& r, host::File& old) {
  if (r.old_open.IsOpen()) (void)host::Close(r.old_open);  // only read
  r.old_open = old;
  old = host::File{};
}

ReplacementResult CommitReplacement(Replacement& r) {
  const ReplacementResult result = CommitWhole(r);
  if (r.old_open.IsOpen()) (void)host::Close(r.old_open);  // only read: nothing is lost
  return result;
}

}  // namespace files
