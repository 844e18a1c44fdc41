// Whole-or-nothing writing: a file that the program writes whole is written
// to a new file beside it and moved over the old name only when complete and
// on disk. A failure, the interrupt key or a crash leaves the old content.
// Where no rename can put a new file in its place, the new content goes into
// the file itself, and still no error leaves half an edit: room for what it
// grows by is set aside first, only the bytes from the first one that
// changes are written, and a failed write puts the old bytes back. Only a
// kill in the middle of that write, or a disk that fails the putting back
// too, can leave the file cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "files/dos_path.h"
#include "files/file_identity.h"
#include "files/held_bytes.h"
#include "files/host_calls.h"
#include "files/host_error.h"

namespace files {

// The answer of BeginReplacement and CommitReplacement: done, the file was
// changed by another program after it was read (nothing was written), or
// what went wrong.
struct ReplacementResult {
  HostError error = HostError::kNone;
  bool changed_meanwhile = false;
  bool Succeeded() const { return !Failed(error) && !changed_meanwhile; }
};

// The new file's names: a small fixed set for each target, each held by
// the run that uses it for as long as it lives (host::HoldFile), so that
// the next rewrite finds those that killed runs left by looking each one
// up, never by listing the directory, and leaves a live run's alone
// whatever its process number means here (another pid namespace, another
// machine on a shared disk). Hidden, of one short length whatever the
// target's name is: ".kcfg-", a hash of the target's name in 8 hexadecimal
// digits, "-" and the name's number in the set, 0 to kTemporaryNames - 1.
inline constexpr int kTemporaryNames = 4;
std::string TemporaryName(const std::string& target, int number);

struct Replacement {
  Place target;           // the file to be replaced, links followed; its directory held open
  std::string temporary;  // the new file's name in that directory; empty while it has none
  bool target_exists = false;
  host::EntryInfo old;  // the target as it was, when it exists
  // The new content goes into the file itself: where a rename cannot put a
  // new file in its place (a directory the user may not write, a sticky
  // directory that keeps the file from the user's renames, a file with other
  // hard links, a file mounted on its own).
  bool in_place = false;
  // In place: how many bytes of the new content have come, where they first
  // differ from the file's (-1 while they do not), and the new bytes from
  // there on, held until the commit writes them (in bounded memory).
  std::int64_t in_place_size = 0;
  std::int64_t first_change = -1;
  HeldBytes changed;
  bool unnamed = false;  // the new file has no name until it is complete
  host::File file;
  // The old file as read, when its reader hands it over (WatchOldFile):
  // what other programs still append to it while the new file takes its
  // place goes to the end of the new one.
  host::File old_open;
  // The file as it was read: when set, a file changed since is not replaced.
  std::optional<FileIdentity> unchanged_since;
};

// Makes the new file for the file at `place`, in the place's directory: an
// unnamed one where the file system allows it, else a hidden named one
// (removed when the program ends, also by a signal, unfinished; leftovers of
// earlier runs whose process is gone are removed first). Every step after
// goes relative to that directory. The refusals of a create come here: a directory in the way
// (kIsDirectory), a read-only file or one the user may not write (kAccessDenied), a link
// planted by another user (kAccessDenied), a directory that takes no new
// file. With `unchanged_since`, a file changed since it was read that way is
// not replaced: changed_meanwhile, here or at the commit.
ReplacementResult BeginReplacement(
    Place place, Replacement& replacement,
    const std::optional<FileIdentity>& unchanged_since = std::nullopt);

// The next bytes of the new content: written to the new file, or, in place,
// held from the first one that differs from the file's bytes on. `written`
// tells how many were taken.
HostError WriteReplacement(Replacement& replacement, const char* data, std::size_t size,
                           std::size_t& written);

// The next bytes of the new content copied from the open file `from`, from
// `offset` on, inside the system (host::CopyRange): `copied` tells how many
// came. kNotSupported where they cannot be copied so (in place, where they
// are compared with the file's own, or where the system refuses): the
// caller then reads them and gives them to WriteReplacement.
HostError CopyIntoReplacement(Replacement& replacement, host::File from, std::int64_t offset,
                              std::size_t size, std::size_t& copied);

// Hands the old file, open for reading, to the replacement, which closes it.
// Where it stays open across the rename (POSIX), lines that other programs
// append to it meanwhile are not lost: after the rename, whatever it grew by
// since it was read goes to the end of the new file, until no program has
// it open for writing any more (about two seconds at most).
void WatchOldFile(Replacement& replacement, host::File& old);

// Gives the new content up: the new file is closed and removed, and the
// target stays as it is (nothing is written into it in place before the
// commit).
void AbandonReplacement(Replacement& replacement);

// Puts the new content in place: flushed to disk, given what the old file
// had (its owner, mode and attributes; host::KeepProperties), put over the
// target whole, the directory flushed; or, in place, the changed bytes
// written into the file and flushed, with the old ones put back on a
// failure. With `unchanged_since`, a file changed since it was read is left
// as it is (changed_meanwhile): that is checked right before the rename, or
// before the first byte changes in place. The file is closed. On a failure
// the new file is removed.
ReplacementResult CommitReplacement(Replacement& replacement);

}  // namespace files
