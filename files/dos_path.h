// DOS paths on the host's file system: drive letters, both separators, and
// names matched without regard to letter case.
#pragma once

#include <string_view>

#include "files/place.h"

namespace files {

// Finds the place of a DOS path. "\" and "/" both separate, empty components
// are skipped; a path with neither drive nor leading separator is relative
// to the current directory, one with a leading separator starts at the root
// ("/", or the current drive's root on a system with drives). On a system
// with network shares (Windows), one that begins with two separators and a
// server name ("\\server\share\LORD", either slash) is on that share, from
// its root.
//
// A leading "X:" names the root of the DOS drive, which an emulator such as
// DOSBox mounts from some host directory. It is found for each path anew: the
// outermost of the drive itself ("/" on a system without drive letters), the
// ancestors of the current directory (top down) and the current directory
// itself under which the path's directory part (all components but the last;
// the one component of a one-component path) is found. When none holds it,
// the root is the drive itself, and the errors are those of a look-up from
// there. The ancestors are reached from the current directory, so the host
// path may be relative to it ("../../BBS/LORD").
//
// Under a drive letter only the sysop's own tree counts (files/trust.h,
// EntryCounts): a root whose path needs an entry that does not count is
// passed over, and the look-up from the drive itself that leads to one gives
// kAccessDenied.
//
// Each directory on the way is opened as it is reached, from the one before
// (host::OpenEntry): a link on the way is followed only when trusted
// (files/trust.h, LinkIsTrusted), else kAccessDenied; each decision is made
// on the entry opened, never on a path walked again.
//
// Each component is looked up as given first, then without regard to the
// case of a-z (in a UTF-8 locale bytes 128-255 also match their code page 437
// characters spelt in UTF-8); of several such entries the first in byte order
// is taken. A directory that cannot be listed offers no such match. A last
// component that matches no entry keeps the spelling given, so a new file
// gets the program's own name. A path that holds byte 0, or is longer than
// a text holds (kLongestDosPath), names nothing: its look-up gives
// kPathNotFound, and so does a look-up in a directory that has
// been removed (the current directory can be, while the program runs).
Place ResolveDosPath(std::string_view dos_path);

}  // namespace files
