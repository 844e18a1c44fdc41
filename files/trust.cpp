/*
 * Judges owners and permission bits already read: drive entries go through the shared-directory
 * test, links through their own ownership test.
 */
#include "files/trust.h"

namespace files {

namespace {

constexpr std::uint32_t kGroupMayWrite = 020;

}  // namespace

bool IsShared(const host::EntryInfo& directory) {
  // Mode 01770 is shared through its group bit; 0770, without the sticky bit, is not.
  return directory.everyone_may_write ||
         (directory.sticky && (directory.permissions & kGroupMayWrite) != 0);
}

bool LinkIsTrusted(const host::EntryInfo& link, const host::EntryInfo& directory) {
  if (host::IsTrustedOwner(link.owner)) return true;
  return link.owner == directory.owner && !directory.others_may_write;
}

bool EntryCounts(const host::EntryInfo& entry, const host::EntryInfo& directory) {
  if (!IsShared(directory)) return true;
  return host::IsTrustedOwner(entry.owner) || entry.owner == directory.owner;
}

}  // namespace files
