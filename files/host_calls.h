// The file layer's calls to the system, in the same terms on every platform,
// each made robust once: interrupted calls are retried, short writes
// continued, directories listed whole. Each gives HostError::kNone or what
// went wrong.
//
// Entries are named by a directory reached once (Directory) and a name in
// it: every open, create, rename and erase goes relative to that directory,
// so a path is never walked again by name between a check and its use, and
// another user who swaps a directory meanwhile changes nothing of what the
// program does. Names are single components, never holding "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_identity.h"
#include "files/host_error.h"

namespace files::host {

// An open file, or none.
struct File {
  std::intptr_t handle = -1;
  bool IsOpen() const { return handle != -1; }
};

// A directory reached once, held open until it goes out of scope: on POSIX a
// descriptor that names it (O_PATH), on Windows a handle that keeps it from
// being moved, and its full path, by which that system names its entries.
struct Directory {
  std::intptr_t handle = -1;
  std::string path;  // Windows: the directory's full path; empty on POSIX

  Directory() = default;
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();
  bool IsOpen() const { return handle != -1; }
};

enum class EntryKind : std::uint8_t { kFile, kDirectory, kLink, kOther };

struct EntryInfo {
  EntryKind kind = EntryKind::kOther;
  // The DOS read-only attribute: a file that no one may write, whoever runs
  // the program (on POSIX no write bit at all, root included).
  bool read_only = false;
  bool others_may_write = false;    // other users than the owner may write it
  bool everyone_may_write = false;  // every user may write it (/tmp, say)
  bool sticky = false;              // a directory whose users may rename only their own entries
  std::uint64_t links = 1;          // the names the file has
  std::uint32_t owner = 0;          // the owner's user id, where files have one
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;  // the mode's permission bits, where files have them
  std::uint32_t attributes = 0;   // the DOS attributes, where files have them
  FileIdentity identity;
};

// An entry itself, opened without following it and without any access to
// its content: what it is, from the opened entry, and the means to step into
// it (a directory) or read it (a link).
struct Entry {
  Directory opened;  // the open entry, whatever its kind
  EntryInfo info;
};

// --- Directories ---

// Lets the directory go (its destructor does so too).
void CloseDirectory(Directory& directory);

// The root of the file system that a path from the top starts at: "/", or
// the current drive's root.
std::string RootDirectory();
// The root for a drive letter: "/" where the system has no drives, else the
// drive's root.
std::string DriveRoot(char letter);
// The root of a network share, "//server/share/", where the system names
// shares so (Windows); empty where it has none, and a path that begins with
// two separators is one from the root as any other.
std::string ShareRoot(std::string_view server, std::string_view share);
// The directories above the current one, below the file system's root, from
// the top down, then the current directory itself (""): each as a short path
// that OpenStart takes. They are reached from the current directory itself,
// not from its name, so that a current directory deeper than the system's
// path limit, or one removed meanwhile, still has them; one that no short
// path reaches is left out.
HostError AncestorsOfCurrentDirectory(std::vector<std::string>& directories);
// The directory a walk starts from, opened by its path: a root, the current
// directory ("") or one of those above it. No other path is opened whole.
HostError OpenStart(const std::string& path, Directory& directory);

// A second hold on the same directory, to go on from without giving up the
// first.
HostError DuplicateDirectory(const Directory& directory, Directory& copy);
// The entry `name` of `directory`, opened as it is (a link is not followed).
HostError OpenEntry(const Directory& directory, const std::string& name, Entry& entry);
// The opened entry, a directory, as the directory to go on from.
void EnterDirectory(Entry& entry, Directory& directory);
// The target of the opened entry, a symbolic link.
HostError ReadLink(const Entry& link, std::string& target);

HostError DirectoryStat(const Directory& directory, EntryInfo& info);
// kNone when the program may add and remove entries of the directory.
HostError CanWriteDirectory(const Directory& directory);
HostError ListDirectory(const Directory& directory, std::vector<std::string>& names);
// kNone when the directory may be listed: what ListDirectory would meet
// first (a directory that may only be searched gives kAccessDenied), without
// reading its entries.
HostError MayList(const Directory& directory);
// True when the directory was removed while in use, as the current
// directory can be: nothing can be found or made in it. False when that
// cannot be told.
bool DirectoryRemoved(const Directory& directory);
// Flushes a directory's entries to disk where the system needs that for a
// rename to last; never fails.
void SyncDirectory(const Directory& directory);

// --- Entries of a directory ---

HostError Stat(const Directory& directory, const std::string& name, EntryInfo& info);  // followed
HostError LinkStat(const Directory& directory, const std::string& name,
                   EntryInfo& info);  // a link itself
// Whether `name` names an entry of `directory` (a link itself, not
// followed), and its spelling as the directory holds it: as given where
// names match exactly, else with the letters in the case the entry has.
HostError StoredSpelling(const Directory& directory, const std::string& name,
                         std::string& spelling);
// kNone when the program may write the entry.
HostError CanWrite(const Directory& directory, const std::string& name);
// True for a link's owner whose links the program follows: its own user, or
// the system's administrator.
bool IsTrustedOwner(std::uint32_t owner);
// Whether the program may rename another file over `entry` in `directory`,
// a directory it may write: a sticky directory lets only the entry's owner,
// the directory's owner and the administrator do that.
bool MayRenameOver(const EntryInfo& directory, const EntryInfo& entry);

// How an existing file is opened. None follows a link in the file's own
// place (kLinkLoop), and none waits for a writer or a device.
enum class Access : std::uint8_t {
  kRead,
  kUpdate,      // read and write, at any position
  kAppendOnly,  // write, every byte at the end
};

HostError Open(const Directory& directory, const std::string& name, Access access, File& file);
// A new file of that name, which must not exist yet; given the permissions
// of `like` (and writable by its owner), or the usual ones without it.
HostError CreateExclusive(const Directory& directory, const std::string& name,
                          const EntryInfo* like, File& file);
// A new file without a name in `directory`, named by NameUnnamedFile once it
// is complete; kNotSupported where the system cannot make one.
HostError CreateUnnamed(const Directory& directory, const EntryInfo* like, File& file);
HostError NameUnnamedFile(File file, const Directory& directory, const std::string& name);
// Gives the new file open as `file` what the old one `old_name` had: its
// owner and group, its mode, its other attributes (an ACL, a label), as far
// as the program may set them, where putting it in place does not keep them.
HostError KeepProperties(File file, const Directory& directory, const std::string& old_name,
                         const EntryInfo& old);
// Puts the complete new file `from` in the place of `to`, both in
// `directory`, whole, in one step; kBusy where `to` cannot be replaced so
// (mounted on its own). `old_open` is the old file as the program holds it
// open, or none: closed first where the system cannot replace a file that
// is open (Windows), else left open, so that what is still written to the
// old file can be seen; so is `new_open`, the new file if the program still
// holds it open. With `unchanged_since`, a system that tries the rename
// again while another program holds `to` (Windows) checks before each try
// that `to` is still as it was read: kChanged when not.
HostError PutInPlace(const Directory& directory, const std::string& from, const std::string& to,
                     File& old_open, File& new_open, const FileIdentity* unchanged_since);
HostError Unlink(const Directory& directory, const std::string& name);
// Holds the new file open as `file` for as long as it stays open, so that
// no other run takes its name for a leftover (POSIX: an exclusive lock,
// flock; Windows: the file is open without delete sharing already).
HostError HoldFile(File file);
// Removes the entry `name` of `directory` when no live run holds it (a
// leftover of a run that was killed): kNone when removed or not there,
// kBusy when a run holds it.
HostError RemoveIfUnheld(const Directory& directory, const std::string& name);

// A scratch file to be written and read back, in the system's temporary
// directory (TMPDIR, else /tmp; on Windows GetTempPathW), without a name
// where the system allows (else with a hidden name that goes at once, or on
// Windows when the file is closed): it goes when closed, or with the
// process. kNotSupported where the system cannot make one.
HostError CreateScratch(File& file);
// The same in `directory`, for a temporary directory that cannot take it.
HostError CreateScratchIn(const Directory& directory, File& file);

// --- Open files ---

HostError Read(File file, void* buffer, std::size_t size, std::size_t& got);
// Writes all the bytes unless an error comes first; `written` tells how many
// went out.
HostError Write(File file, const void* buffer, std::size_t size, std::size_t& written);
// Copies up to `size` bytes of `from`, from `offset` on, to the end of what
// was written to `to`, inside the system: `copied` tells how many came
// (fewer only where `from` ends sooner). kNotSupported where the system
// cannot copy between the two files (another file system, no such call):
// what is still to come is then read and written. Neither file's own
// reading position moves.
HostError CopyRange(File from, std::int64_t offset, File to, std::size_t size, std::size_t& copied);
HostError SeekTo(File file, std::int64_t offset);
HostError SeekToEnd(File file, std::int64_t& size);
HostError Truncate(File file, std::int64_t length);
// Sets room aside on the disk for `length` bytes from `offset` on, beyond
// the file's end, without changing its size, so that writing them later
// cannot find the disk full; kNotSupported where the file system cannot.
HostError Reserve(File file, std::int64_t offset, std::int64_t length);
HostError Sync(File file);
// Starts writing the file's bytes written so far out to the disk, without
// waiting for them, so that the flush at its end has less left to do;
// nothing where the system has no such call. Never fails.
void StartWriteback(File file);
HostError FileStat(File file, EntryInfo& info);
// Whether another program has the file, open here for reading, open for
// writing: kNone when none has, kBusy when one has, kNotSupported when the
// system cannot tell (on Linux a read lease, which needs the file's owner or
// CAP_LEASE and a file system that has leases).
HostError ProbeForWriters(File file);
// Makes every other program that opens the file, open here for writing,
// wait until it is closed here (on Linux a write lease: kernel's own
// break time at most): kNone when held, kBusy when another program has it
// open already, kNotSupported when the system cannot (no lease here).
HostError HoldAgainstOpens(File file);
// The file is closed whatever the answer.
HostError Close(File& file);

// --- The process ---

// Waits about that long; a signal ends the wait early.
void Pause(int milliseconds);

// The unfinished new file `name` of `directory`, open as `file` (or no
// longer open), to be removed however the program ends, also from a signal
// handler: what that removal needs is made ready here, so that it needs no
// memory then (on Windows the file is closed first: open, it holds its own
// name). One at a time; a new mark takes the place of the last.
void MarkForRemovalAtExit(const Directory& directory, const std::string& name, File file);
// The new file is in place, or removed: nothing to remove at the end.
void ClearRemovalAtExit();
// The removal as the program ends: safe in a signal handler, its answer
// dropped. Done at most once.
void RemoveMarkedAtExit();

}  // namespace files::host
