// Symbolic links on the way to the program's files, and in their place,
// followed only when no one but trusted users could have put them there
// (files/trust.h, LinkIsTrusted): any other gives kAccessDenied, before
// anything is written. Every step goes from the directory reached before,
// and each decision is made on the entry as opened.
#pragma once

#include <string>

#include "files/host_calls.h"
#include "files/host_error.h"
#include "files/place.h"

namespace files {

// Steps from `directory` (shown as `shown`) into `entry`, its entry `name`
// opened as it is: a directory is entered; a trusted link is followed to
// where it leads, which must be a directory. Anything else gives
// kPathNotFound; so does a link that leads nowhere, or to links without end.
HostError StepInto(host::Directory& directory, std::string& shown, host::Entry& entry,
                   const std::string& name);

// Follows the links in the place's own name to what they lead to: the place
// becomes the place of the last link's target (a file that need not exist
// yet). A place that names no link, or nothing, stays as it is.
HostError FollowTrustedLinks(Place& place);

// The place that the links in `place`'s name lead to, in `target`; `place`
// stays as it is.
HostError TargetOf(const Place& place, Place& target);

// Opens an existing file at the place through trusted links only (never
// following a link in the place they lead to, so that a link put there since
// is not followed either): the place is then the file's own.
HostError OpenThroughTrustedLinks(Place& place, host::Access access, host::File& file);

}  // namespace files
