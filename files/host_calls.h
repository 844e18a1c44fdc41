// The file layer's calls to the system, in the same terms on every platform,
// each made robust once: interrupted calls are retried, short writes
// continued, directories listed whole. Each gives HostError::kNone or what
// went wrong. Paths are the system's own, with "/" between components; a
// platform whose system spells them otherwise converts them here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/file_identity.h"
#include "files/host_error.h"

namespace files::host {

// An open file, or none.
struct File {
  std::intptr_t handle = -1;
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
  std::uint64_t links = 1;          // the names the file has
  std::uint32_t owner = 0;          // the owner's user id, where files have one
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;  // the mode's permission bits, where files have them
  std::uint32_t attributes = 0;   // the DOS attributes, where files have them
  FileIdentity identity;
};

// How an existing file is opened. None follows a link in the file's own
// place (kLinkLoop), and none waits for a writer or a device.
enum class Access : std::uint8_t {
  kRead,
  kUpdate,      // read and write, at any position
  kAppendOnly,  // write, every byte at the end
  kRewrite,     // write, emptied first
};

HostError Open(const std::string& path, Access access, File& file);
// A new file of that name, which must not exist yet; given the permissions
// of `like` (and writable by its owner), or the usual ones without it.
HostError CreateExclusive(const std::string& path, const EntryInfo* like, File& file);
// A new file without a name in `directory`, named by NameUnnamedFile once it
// is complete; kNotSupported where the system cannot make one.
HostError CreateUnnamed(const std::string& directory, const EntryInfo* like, File& file);
HostError NameUnnamedFile(File file, const std::string& path);
// A scratch file to be written and read back, in the system's temporary
// directory, without a name: it goes when closed, or with the process.
// kNotSupported where the system cannot make one.
HostError CreateScratch(File& file);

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
// The file is closed whatever the answer.
HostError Close(File& file);

HostError Stat(const std::string& path, EntryInfo& info);      // links followed
HostError LinkStat(const std::string& path, EntryInfo& info);  // a link itself
HostError FileStat(File file, EntryInfo& info);
// Whether `path` names an entry (a link itself, not followed), and the
// spelling of its last component as the directory holds it: as given where
// names match exactly, else with the letters in the case the entry has.
HostError StoredSpelling(const std::string& path, std::string& spelling);
HostError CanWrite(const std::string& path);  // kNone when the program may write it
HostError ReadLink(const std::string& path, std::string& target);
// True for a link's owner whose links the program follows: its own user, or
// the system's administrator.
bool IsTrustedOwner(std::uint32_t owner);
// Whether the program may rename another file over `entry` in `directory`,
// a directory it may write: a sticky directory lets only the entry's owner,
// the directory's owner and the administrator do that.
bool MayRenameOver(const EntryInfo& directory, const EntryInfo& entry);

// Gives the new file open as `file` what the old one at `old_path` had: its
// owner and group, its mode, its other attributes (an ACL, a label), as far
// as the program may set them, where putting it in place does not keep them.
HostError KeepProperties(File file, const std::string& old_path, const EntryInfo& old);
// Puts the complete new file `from` in the place of `to`, whole, in one
// step; kBusy where `to` cannot be replaced so (mounted on its own).
HostError PutInPlace(const std::string& from, const std::string& to);
HostError Unlink(const std::string& path);
// Flushes a directory's entries to disk where the system needs that for a
// rename to last; never fails.
void SyncDirectory(const std::string& path);

HostError ListDirectory(const std::string& path, std::vector<std::string>& names);
// kNone when the directory at `path` may be listed: what ListDirectory would
// meet first (a directory that may only be searched gives kAccessDenied),
// without reading its entries.
HostError MayList(const std::string& path);
// A count that grows whenever the program itself adds, renames or removes a
// directory entry (CreateExclusive, NameUnnamedFile, PutInPlace, Unlink) and
// whenever it pauses: a directory listed before may hold other names now.
std::uint64_t EntryChanges();
// True when the directory at `path` ("" the current one) was removed while in
// use, as the current directory can be: nothing can be found or made in it.
// False when that cannot be told.
bool DirectoryRemoved(const std::string& path);
// The directories above the current one, below the file system's root, from
// the top down, then the current directory itself (""): each as a short path
// that the other calls take. They are reached from the current directory
// itself, not from its name, so that a current directory deeper than the
// system's path limit, or one removed meanwhile, still has them; one that no
// short path reaches is left out.
HostError AncestorsOfCurrentDirectory(std::vector<std::string>& directories);
// The root of the file system that a path from the top starts at: "/", or
// the current drive's root.
std::string RootDirectory();
// The root for a drive letter: "/" where the system has no drives, else the
// drive's root.
std::string DriveRoot(char letter);

// Waits about that long; a signal ends the wait early.
void Pause(int milliseconds);

long ProcessId();
// True when no process has this id (any more).
bool ProcessGone(long pid);

// The removal of an unfinished new file as the program ends: safe in a
// signal handler, its answer dropped.
void UnlinkAtExit(const char* path);

}  // namespace files::host
