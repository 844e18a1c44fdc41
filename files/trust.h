// Whose entries the program lets choose what it reads and writes. Two rules,
// side by side, both decided on what was actually opened (host::Entry and
// its directory's host::EntryInfo):
//
// - Links planted by others: a symbolic link in the place of a file or a
//   directory on the way is followed only when no one but trusted users
//   could have put it there.
// - Only the sysop's own tree: under a drive letter, an entry found in a
//   shared directory counts only when it belongs to a trusted user or to
//   the directory's owner, so that no other user chooses which file the
//   drive search takes.
#pragma once

#include "files/host_calls.h"

namespace files {

// A directory whose users do not trust each other: every user may write it
// (/tmp, any world-writable directory, sticky or not), or it is sticky and
// someone besides its owner may write it (through its group, or an access
// control list, whose mask shows in the group's bits). A group-writable
// directory that is not sticky is the group's tree, shared on purpose.
bool IsShared(const host::EntryInfo& directory);

// The link `link`, found in `directory`, may be followed: it belongs to the
// program's own user or to root, or to the directory's owner when no one
// else may write the directory.
bool LinkIsTrusted(const host::EntryInfo& link, const host::EntryInfo& directory);

// The entry `entry`, found in `directory`, counts in a drive's tree: the
// directory is not shared, or the entry belongs to the program's own user,
// to root or to the directory's owner.
bool EntryCounts(const host::EntryInfo& entry, const host::EntryInfo& directory);

}  // namespace files
