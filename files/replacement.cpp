#include "files/replacement.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/ending.h"
#include "files/host_calls.h"
#include "files/trusted_links.h"

namespace files {

namespace {

// The one named new file being written, if any (at most one file is open at
// a time). It stays named here until it is renamed or removed, so that the
// clean-up at the program's end can try again; a fixed buffer, so that a
// signal handler can read it.
constexpr std::size_t kLongestUnfinishedPath = 4096;

struct Unfinished {
  char path[kLongestUnfinishedPath + 1] = {};
  volatile sig_atomic_t set = 0;
};

Unfinished unfinished;

void MarkUnfinished(const std::string& path) {
  unfinished.set = 0;
  const std::size_t length = std::min(path.size(), sizeof unfinished.path - 1);
  std::memcpy(unfinished.path, path.data(), length);
  unfinished.path[length] = '\0';
  unfinished.set = 1;
}

void ClearUnfinished() {
  unfinished.set = 0;
}

// Removes the named new file that the program's end leaves unfinished,
// whichever way the end comes (console/ending.h), also from the handler of a
// signal that ends the process.
void DiscardUnfinished() {
  if (!unfinished.set) return;
  unfinished.set = 0;
  host::UnlinkAtExit(unfinished.path);
}

void CleanUpOnEveryEnd() {
  console::SetFileCleanUp(DiscardUnfinished);
}

constexpr std::string_view kTemporaryMark = ".kcfg-";

using host::EntryInfo;
using host::EntryKind;

ReplacementResult ResultOf(HostError error) {
  return ReplacementResult{error, false};
}

ReplacementResult ChangedMeanwhile() {
  return ReplacementResult{HostError::kNone, true};
}

// A name no other run and no DOS name look-up of the target can take for the
// target itself: hidden, with this process's id and a counter.
std::string HiddenPrefix(const std::string& target) {
  std::string prefix(1, '.');
  prefix.append(BaseOf(target)).append(kTemporaryMark);
  return prefix;
}

std::string TemporaryName(const std::string& target, int attempt) {
  std::string name = DirectoryOf(target);
  name.append(1, '/').append(HiddenPrefix(target)).append(std::to_string(host::ProcessId()));
  name.append(1, '-').append(std::to_string(attempt));
  return name;
}

// Removes the new files of `target` that earlier runs left when they were
// killed: hidden names of the program's pattern whose process is gone.
void RemoveLeftovers(const std::string& target) {
  const std::string directory = DirectoryOf(target);
  const std::string prefix = HiddenPrefix(target);
  std::vector<std::string> names;
  if (Failed(host::ListDirectory(directory, names))) return;
  for (const std::string& name : names) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos) continue;
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (end != rest.c_str() + dash || pid <= 0 || pid == host::ProcessId()) continue;
    if (host::ProcessGone(pid)) {
      std::string leftover = directory;
      leftover.append(1, '/').append(name);
      (void)host::Unlink(leftover);
    }
  }
}

// Whether the new content must go into the file itself: a rename cannot
// replace it when its directory may not be written, when it has other hard
// links (they would keep the old content), or when it is mounted on its own.
// Gives what went wrong with a look-up that failed.
HostError ChooseInPlace(const std::string& target, const EntryInfo& info, bool& in_place) {
  in_place = true;
  if (info.links > 1) return HostError::kNone;
  const std::string directory = DirectoryOf(target);
  EntryInfo dir;
  if (const HostError error = host::Stat(directory, dir); Failed(error)) return error;
  if (dir.identity.device != info.identity.device) return HostError::kNone;
  if (const HostError error = host::CanWrite(directory); Failed(error)) {
    return error == HostError::kAccessDenied || error == HostError::kNotPermitted ? HostError::kNone
                                                                                  : error;
  }
  in_place = false;
  return HostError::kNone;
}

// The new file beside the target, unnamed where the file system allows it,
// else named.
HostError OpenNewFile(Replacement& r) {
  const EntryInfo* like = r.target_exists ? &r.old : nullptr;
  RemoveLeftovers(r.target);
  const HostError unnamed = host::CreateUnnamed(DirectoryOf(r.target), like, r.file);
  if (!Failed(unnamed)) {
    r.unnamed = true;
    return HostError::kNone;
  }
  if (unnamed != HostError::kNotSupported) return unnamed;
  for (int attempt = 0;; ++attempt) {
    r.temporary = TemporaryName(r.target, attempt);
    const HostError error = host::CreateExclusive(r.temporary, like, r.file);
    if (!Failed(error)) break;
    if (error != HostError::kExists || attempt > 100) return error;
  }
  MarkUnfinished(r.temporary);
  return HostError::kNone;
}

// Copies the new file's content into the target itself, for a target that
// cannot be replaced whole (a file mounted on its own).
HostError CopyIntoTarget(const Replacement& r) {
  host::File from;
  if (const HostError error = host::Open(r.temporary, host::Access::kRead, from); Failed(error)) {
    return error;
  }
  // The interrupt key may end the program before the target is emptied; once
  // it is, the copy runs to its end, so that the target is never left cut.
  console::EndIfInterrupted();
  host::File to;
  if (const HostError error = host::Open(r.target, host::Access::kRewrite, to); Failed(error)) {
    (void)host::Close(from);
    return error;
  }
  HostError error = HostError::kNone;
  std::vector<char> block(std::size_t{64} * 1024);
  for (;;) {
    std::size_t got = 0;
    error = host::Read(from, block.data(), block.size(), got);
    if (Failed(error) || got == 0) break;
    std::size_t written = 0;
    const HostError write_error = host::Write(to, block.data(), got, written);
    if (written != got) {
      error = Failed(write_error) && written == 0 ? write_error : HostError::kNoSpace;
      break;
    }
  }
  if (!Failed(error)) error = host::Sync(to);
  if (const HostError close_error = host::Close(to); !Failed(error)) error = close_error;
  (void)host::Close(from);
  return error;
}

// Removes the named new file; it stays marked for the clean-up at the end
// when that fails.
void RemoveNewFile(const Replacement& r) {
  if (r.temporary.empty() || !Failed(host::Unlink(r.temporary))) ClearUnfinished();
}

// Whether the target is as it was read.
ReplacementResult UnchangedCheck(const Replacement& r) {
  if (!r.unchanged_since) return {};
  EntryInfo info;
  if (const HostError error = host::Stat(r.target, info); Failed(error)) {
    return error == HostError::kNotFound ? ChangedMeanwhile() : ResultOf(error);
  }
  return info.identity == *r.unchanged_since ? ReplacementResult{} : ChangedMeanwhile();
}

// Gives the unnamed new file its hidden name beside the target.
HostError NameNewFile(Replacement& r) {
  r.temporary = TemporaryName(r.target, 0);
  for (int attempt = 1;; ++attempt) {
    const HostError error = host::NameUnnamedFile(r.file, r.temporary);
    if (!Failed(error)) break;
    if (error != HostError::kExists || attempt > 100) {
      r.temporary.clear();
      return error;
    }
    r.temporary = TemporaryName(r.target, attempt);
  }
  MarkUnfinished(r.temporary);
  return HostError::kNone;
}

}  // namespace

ReplacementResult BeginReplacement(const std::string& host_path, Replacement& r,
                                   const std::optional<FileIdentity>& unchanged_since) {
  r = Replacement{};
  r.unchanged_since = unchanged_since;
  CleanUpOnEveryEnd();
  if (const HostError error = FollowTrustedLinks(host_path, r.target); Failed(error)) {
    return ResultOf(error);
  }

  EntryInfo info;
  const HostError stat_error = host::Stat(r.target, info);
  if (!Failed(stat_error)) {
    if (info.kind == EntryKind::kDirectory) return ResultOf(HostError::kIsDirectory);
    // A pipe or device keeps its place: no ordinary file is put over it.
    if (info.kind != EntryKind::kFile) return ResultOf(HostError::kAccessDenied);
    // A read-only file is refused, for root as well.
    if (info.read_only) return ResultOf(HostError::kAccessDenied);
    if (const HostError error = host::CanWrite(r.target); Failed(error)) return ResultOf(error);
    r.target_exists = true;
    r.old = info;
    if (const HostError error = ChooseInPlace(r.target, info, r.in_place); Failed(error)) {
      return ResultOf(error);
    }
    // Written into the file itself, it is emptied now: the check comes first.
    if (r.in_place && unchanged_since && !(info.identity == *unchanged_since)) {
      return ChangedMeanwhile();
    }
  } else if (stat_error != HostError::kNotFound) {
    return ResultOf(stat_error);
  } else if (unchanged_since) {
    return ChangedMeanwhile();  // gone since it was read
  }

  if (r.in_place) {
    // Emptied and written, as a file that cannot be replaced whole is.
    return ResultOf(host::Open(r.target, host::Access::kRewrite, r.file));
  }
  return ResultOf(OpenNewFile(r));
}

ReplacementResult CommitReplacement(Replacement& r) {
  HostError error = host::Sync(r.file);
  if (r.in_place) {
    if (const HostError close_error = host::Close(r.file); !Failed(error)) error = close_error;
    return ResultOf(error);
  }
  if (!Failed(error) && r.target_exists) error = host::KeepProperties(r.file, r.target, r.old);
  ReplacementResult result = ResultOf(error);
  if (!Failed(error)) result = UnchangedCheck(r);
  if (result.Succeeded() && r.unnamed) result.error = NameNewFile(r);
  if (const HostError close_error = host::Close(r.file); result.Succeeded()) {
    result.error = close_error;
  }
  if (result.Succeeded()) {
    result.error = host::PutInPlace(r.temporary, r.target);
    // A file mounted on its own cannot be replaced whole: its content is
    // replaced in place instead.
    if (result.error == HostError::kBusy) {
      result.error = CopyIntoTarget(r);
      if (!Failed(result.error)) {
        RemoveNewFile(r);
        return {};
      }
    }
  }
  if (!result.Succeeded()) {
    RemoveNewFile(r);
    return result;
  }
  ClearUnfinished();
  host::SyncDirectory(DirectoryOf(r.target));
  return {};
}

}  // namespace files
