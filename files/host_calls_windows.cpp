// The file layer's calls on Windows, over the raw API calls
// (raw_calls_windows.h): the program's code page 437 paths become the
// system's full wide-character paths (SystemPathOf, the one place they are
// made), GetLastError a HostError, and a file that another program holds
// for a moment is waited for (RetriedWhileHeld). A file put over another
// whole goes there by one rename, with the old file's DOS attributes and
// ACL. Links are followed by the system; the DOS read-only attribute is the
// file's own.
#include <windows.h>

#include <string>

#include "files/host_calls.h"
#include "files/host_error_windows.h"
#include "files/raw_calls_windows.h"
#include "files/wide_path.h"

namespace files::host {

namespace {

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kTicksTo1970 = 116444736000000000;
constexpr DWORD kLargestTransfer = DWORD{1} << 30;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HostError HostErrorOf(DWORD error) {
  const HostError host_error = HostErrorFromSystemError(error);
  return host_error == HostError::kNone ? HostError::kOther : host_error;
}

HostError LastError() {
  return HostErrorOf(GetLastError());
}

// The File of every platform holds its handle as an integer.
HANDLE HandleOf(File file) {
  return reinterpret_cast<HANDLE>(file.handle);  // NOLINT(performance-no-int-to-ptr)
}

std::wstring WideOf(const std::string& path) {
  const std::u16string wide = WidePathOf(path);
  return std::wstring(wide.begin(), wide.end());
}

std::string NarrowOf(const std::wstring& path) {
  return NarrowPathOf(std::u16string(path.begin(), path.end()));
}

bool StartsWith(const std::wstring& text, const wchar_t* start) {
  return text.rfind(start, 0) == 0;
}

// --- Paths as the system takes them ---

// A path for the system's calls, or why there is none.
struct SystemPath {
  std::wstring path;
  HostError error = HostError::kNone;
};

// The path as every call below gives it to the system: full, from its drive
// or share (GetFullPathNameW puts a relative path below the current
// directory and takes "." and ".." out), with the prefix "\\?\" ("\\?\UNC\"
// for a share) that lets it be longer than MAX_PATH and has the system take
// it as it stands: even a name without a directory goes to the system
// full, for a call that makes names of its own beside it (wine's
// ReplaceFileW, for one, takes a temporary directory from the name as
// given). A device's name ("\\.\NUL") stays as it is.
SystemPath SystemPathOf(const std::string& path) {
  const std::wstring wide = path.empty() ? L"." : WideOf(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        raw::FullPathName(wide.c_str(), static_cast<DWORD>(full.size()), full.data());
    if (length == 0) {
      const HostError error = HostErrorFromSystemError(GetLastError());
      return {{},
              error == HostError::kNone || error == HostError::kOther ? HostError::kPathNotFound
                                                                      : error};
    }
    const bool fits = length < full.size();
    full.resize(length);  // else the size it needs, its terminating zero included
    if (fits) break;
  }
  SystemPath system;
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) {
    system.path = full;
  } else if (StartsWith(full, L"\\\\")) {
    system.path = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    system.path = L"\\\\?\\" + full;
  }
  return system;
}

// --- Files held by another program ---

// Whether the file at `path` is one being deleted: another program deleted
// it while it is still open, and until the last handle to it is closed every
// open of it fails with access denied, though its name is still in its
// directory. A file that may not be written (the read-only attribute) or a
// directory is refused for good.
bool BeingDeleted(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = raw::FindFirst(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  (void)raw::FindClose(search);
  return (found.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// The waits between the tries of a call on a file that another program holds
// (a virus scanner, an indexer, LORD writing its log): growing, about two
// seconds in all.
constexpr DWORD kHeldFileWaits[] = {16, 32, 64, 128, 256, 512, 1024};

// The retry policy for every call that opens, replaces or erases a file:
// true, after a wait, when the call that failed with `error` on `path` is to
// be tried again, for the `attempt`th time (from 0): on a sharing or lock
// violation, or access denied to a file being deleted, until the waits are
// used up.
bool WaitForHeldFile(DWORD error, const std::wstring& path, std::size_t attempt) {
  if (attempt >= std::size(kHeldFileWaits)) return false;
  const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                    (error == ERROR_ACCESS_DENIED && !path.empty() && BeingDeleted(path));
  if (!held) return false;
  raw::Sleep(kHeldFileWaits[attempt]);
  return true;
}

// Makes `call` (true when it succeeds) on the file at `path` until it
// succeeds or the retry policy gives up: ERROR_SUCCESS, or the last error.
template <typename Call>
DWORD RetriedWhileHeld(const std::wstring& path, Call call) {
  for (std::size_t attempt = 0;; ++attempt) {
    if (call()) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (!WaitForHeldFile(error, path, attempt))
      return error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error;
  }
}

HostError HostErrorOfResult(DWORD result) {
  return result == ERROR_SUCCESS ? HostError::kNone : HostErrorOf(result);
}

// Opens the file at the system path, waiting while another program holds it.
DWORD OpenHandle(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                 DWORD flags, HANDLE& handle) {
  return RetriedWhileHeld(path, [&] {
    handle = raw::Open(path.c_str(), access, share, disposition, flags);
    return handle != INVALID_HANDLE_VALUE;
  });
}

// The host path of `name` in `directory`.
std::string PathIn(const Directory& directory, const std::string& name) {
  std::string path = directory.path;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path + name;
}

HostError CreateWith(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                     File& file) {
  file.handle = -1;
  const SystemPath system = SystemPathOf(path);
  if (Failed(system.error)) return system.error;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD result =
      OpenHandle(system.path, access, share, disposition, FILE_ATTRIBUTE_NORMAL, handle);
  if (result != ERROR_SUCCESS) return HostErrorOf(result);
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  return HostError::kNone;
}

EntryInfo InfoOf(const BY_HANDLE_FILE_INFORMATION& data) {
  EntryInfo info;
  const DWORD attributes = data.dwFileAttributes;
  info.attributes = attributes;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = EntryKind::kDirectory;
  } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    info.kind = EntryKind::kOther;
  } else {
    info.kind = EntryKind::kFile;
    info.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }
  info.links = data.nNumberOfLinks;
  const std::int64_t ticks =
      static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                data.ftLastWriteTime.dwLowDateTime) -
      kTicksTo1970;
  info.identity.device = data.dwVolumeSerialNumber;
  info.identity.index = (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
  info.identity.size =
      static_cast<std::int64_t>((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
  info.identity.modified_seconds = ticks / 10000000;
  info.identity.modified_nanoseconds = (ticks % 10000000) * 100;
  return info;
}

HostError InfoOfHandle(HANDLE handle, EntryInfo& info) {
  BY_HANDLE_FILE_INFORMATION data{};
  if (raw::FileInformation(handle, &data) == 0) return LastError();
  info = InfoOf(data);
  return HostError::kNone;
}

HostError Position(HANDLE handle, std::int64_t offset, DWORD from, std::int64_t* at) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER now{};
  if (raw::Seek(handle, distance, &now, from) == 0) return LastError();
  if (at != nullptr) *at = now.QuadPart;
  return HostError::kNone;
}

// The information of the entry at `path`.
HostError StatOf(const std::string& path, EntryInfo& info) {
  const SystemPath system = SystemPathOf(path);
  if (Failed(system.error)) return system.error;
  // No access asked for: the file's information only, even of a file that
  // another program holds open; a directory needs the backup flag.
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD result =
      OpenHandle(system.path, 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, handle);
  if (result != ERROR_SUCCESS) return HostErrorOf(result);
  const HostError error = InfoOfHandle(handle, info);
  (void)raw::Close(handle);  // the information is in
  return error;
}

// Whether a failure to read or set an ACL only means there is none the
// program may copy: the program may not read or set it, or the file system
// has none. Any other failure, a file held too long among them, is one.
bool NothingToCopy(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD ||
         error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

// Gives the new file open as `file` the DACL of the file at `old_path`: its
// own entries, and whether it takes its directory's (protected or not), as
// far as the program may read and set them; what it may not is left out.
// An old file that another program holds is waited for as any held file;
// one held too long is an error, never an ACL silently left behind.
HostError CopyAccessControl(HANDLE file, const std::string& old_path) {
  const SystemPath old = SystemPathOf(old_path);
  if (Failed(old.error)) return old.error;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = RetriedWhileHeld(old.path, [&] {
    const DWORD result = raw::SecurityOf(old.path.c_str(), &dacl, &descriptor);
    SetLastError(result);
    return result == ERROR_SUCCESS;
  });
  if (read != ERROR_SUCCESS) return NothingToCopy(read) ? HostError::kNone : HostErrorOf(read);
  DWORD set = ERROR_SUCCESS;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  if (dacl != nullptr && raw::DescriptorControl(descriptor, &control) != 0) {
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
    set = raw::SetSecurity(file, what, dacl);
  }
  raw::FreeDescriptor(descriptor);
  return set == ERROR_SUCCESS || NothingToCopy(set) ? HostError::kNone : HostErrorOf(set);
}

// The first entry that `pattern` finds, waiting while another program holds
// it as any call on a held file does.
HANDLE FindFirstRetried(const std::wstring& pattern, WIN32_FIND_DATAW& found, DWORD& error) {
  HANDLE search = INVALID_HANDLE_VALUE;
  error = RetriedWhileHeld(pattern, [&] {
    search = raw::FindFirst(pattern.c_str(), &found);
    return search != INVALID_HANDLE_VALUE;
  });
  return search;
}

// The search for every entry of the directory at `path`; `none` when it has
// not one (a drive's empty root has none, not even "." and "..").
HostError SearchEverything(const std::string& path, WIN32_FIND_DATAW& found, HANDLE& search,
                           bool& none) {
  const SystemPath system = SystemPathOf(path);
  if (Failed(system.error)) return system.error;
  std::wstring pattern = system.path;
  if (pattern.back() != L'\\') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  DWORD error = ERROR_SUCCESS;
  search = FindFirstRetried(pattern, found, error);
  none = search == INVALID_HANDLE_VALUE && error == ERROR_FILE_NOT_FOUND;
  return search == INVALID_HANDLE_VALUE && !none ? HostErrorOf(error) : HostError::kNone;
}

// The current directory's full path, without a "\\?\" that it was set with.
HostError CurrentDirectory(std::string& path) {
  const DWORD size = raw::CurrentDirectory(0, nullptr);
  if (size == 0) return LastError();
  std::wstring buffer(size, L'\0');
  const DWORD length = raw::CurrentDirectory(size, buffer.data());
  if (length == 0 || length >= size) return LastError();
  buffer.resize(length);
  if (StartsWith(buffer, L"\\\\?\\UNC\\")) {
    buffer.replace(0, 8, L"\\\\");
  } else if (StartsWith(buffer, L"\\\\?\\")) {
    buffer.erase(0, 4);
  }
  path = NarrowOf(buffer);
  return HostError::kNone;
}

// The root that an absolute path starts at: a drive's "C:/" or a share's
// "//server/share/".
std::string RootOf(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + "/";
  // A network share, "//server/share/".
  if (path.compare(0, 2, "//") == 0) {
    const std::size_t server_end = path.find('/', 2);
    if (server_end != std::string::npos) {
      const std::size_t share_end = path.find('/', server_end + 1);
      return share_end == std::string::npos ? path + "/" : path.substr(0, share_end + 1);
    }
  }
  return "/";
}

// Opens the directory or entry at `path` as it stands, asking for no access
// to its content: held so that no other program moves it meanwhile (its
// deletion, and so a rename, not shared) where no other handle forbids that,
// else shared with every use.
HostError OpenHeld(const std::string& path, HANDLE& handle, std::string& full) {
  const SystemPath system = SystemPathOf(path);
  if (Failed(system.error)) return system.error;
  full = NarrowOf(system.path.substr(StartsWith(system.path, L"\\\\?\\UNC\\") ? 8 : 4));
  if (StartsWith(system.path, L"\\\\?\\UNC\\")) full.insert(0, "//");
  handle = raw::Open(system.path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS);
  if (handle != INVALID_HANDLE_VALUE) return HostError::kNone;
  if (GetLastError() != ERROR_SHARING_VIOLATION) return LastError();
  const DWORD result =
      OpenHandle(system.path, 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, handle);
  return HostErrorOfResult(result);
}

// The path of the system's own temporary files, as GetFullPathNameW would
// make it: used for the removal at the end only.
constexpr std::size_t kLongestMarkedPath = 32768;

struct MarkedForRemoval {
  wchar_t path[kLongestMarkedPath] = {};
  HANDLE open = INVALID_HANDLE_VALUE;  // the file, closed before its removal
  volatile LONG set = 0;
};

MarkedForRemoval marked;

}  // namespace

void CloseDirectory(Directory& directory) {
  if (directory.handle != -1) (void)raw::Close(HandleOf(File{directory.handle}));
  directory.handle = -1;
}

std::string RootDirectory() {
  std::string cwd;
  return Failed(CurrentDirectory(cwd)) ? "/" : RootOf(cwd);
}

std::string ShareRoot(std::string_view server, std::string_view share) {
  std::string root = "//";
  root.append(server).append(1, '/').append(share).append(1, '/');
  return root;
}

std::string DriveRoot(char letter) {
  const char upper =
      letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  return std::string{upper, ':', '/'};
}

// From the current directory's full path, which on Windows stays while the
// program runs: a directory in use cannot be removed. The current drive's
// root comes first: a drive letter of another drive (C:\BBS\LORD, typed in
// D:\BBS\KELVO on a drive that holds a whole DOS tree) does not lead there.
HostError AncestorsOfCurrentDirectory(std::vector<std::string>& directories) {
  std::string cwd;
  if (const HostError error = CurrentDirectory(cwd); Failed(error)) return error;
  const std::string root = RootOf(cwd);
  if (cwd.compare(0, root.size(), root) != 0 && cwd + "/" != root) return HostError::kNone;
  directories.push_back(root);
  if (cwd.size() <= root.size()) return HostError::kNone;
  for (std::size_t slash = cwd.find('/', root.size()); slash != std::string::npos;
       slash = cwd.find('/', slash + 1)) {
    directories.push_back(cwd.substr(0, slash));
  }
  if (cwd.back() != '/') directories.push_back(cwd);
  return HostError::kNone;
}

HostError OpenStart(const std::string& path, Directory& directory) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string full;
  if (const HostError error = OpenHeld(path.empty() ? "." : path, handle, full); Failed(error)) {
    return error;
  }
  directory = Directory{};
  directory.handle = reinterpret_cast<std::intptr_t>(handle);
  directory.path = std::move(full);
  EntryInfo info;
  if (const HostError error = InfoOfHandle(handle, info); Failed(error)) return error;
  return info.kind == EntryKind::kDirectory ? HostError::kNone : HostError::kPathNotFound;
}

HostError DuplicateDirectory(const Directory& directory, Directory& copy) {
  return OpenStart(directory.path, copy);
}

HostError OpenEntry(const Directory& directory, const std::string& name, Entry& entry) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string full;
  if (const HostError error = OpenHeld(PathIn(directory, name), handle, full); Failed(error)) {
    return error;
  }
  entry.opened = Directory{};
  entry.opened.handle = reinterpret_cast<std::intptr_t>(handle);
  entry.opened.path = std::move(full);
  return InfoOfHandle(handle, entry.info);
}

void EnterDirectory(Entry& entry, Directory& directory) {
  directory = std::move(entry.opened);
}

// Links are followed by the system itself: an entry is never one.
HostError ReadLink(const Entry& /*link*/, std::string& /*target*/) {
  return HostError::kNotSupported;
}

HostError DirectoryStat(const Directory& directory, EntryInfo& info) {
  return InfoOfHandle(HandleOf(File{directory.handle}), info);
}

// A directory's read-only attribute does not keep its entries from change.
HostError CanWriteDirectory(const Directory& /*directory*/) {
  return HostError::kNone;
}

HostError ListDirectory(const Directory& directory, std::vector<std::string>& names) {
  WIN32_FIND_DATAW found{};
  HANDLE search = INVALID_HANDLE_VALUE;
  bool none = false;
  if (const HostError error = SearchEverything(directory.path, found, search, none);
      Failed(error) || none) {
    return error;
  }
  HostError error = HostError::kNone;
  do {
    names.push_back(NarrowOf(found.cFileName));
  } while (raw::FindNext(search, &found) != 0);
  if (GetLastError() != ERROR_NO_MORE_FILES) error = LastError();
  (void)raw::FindClose(search);  // the names are in
  return error;
}

HostError MayList(const Directory& directory) {
  WIN32_FIND_DATAW found{};
  HANDLE search = INVALID_HANDLE_VALUE;
  bool none = false;
  const HostError error = SearchEverything(directory.path, found, search, none);
  if (!Failed(error) && !none) (void)raw::FindClose(search);  // only begun to learn that it may be
  return error;
}

bool DirectoryRemoved(const Directory& /*directory*/) {
  return false;  // a directory in use cannot be removed
}

void SyncDirectory(const Directory& /*directory*/) {}

HostError Stat(const Directory& directory, const std::string& name, EntryInfo& info) {
  return StatOf(PathIn(directory, name), info);
}

HostError LinkStat(const Directory& directory, const std::string& name, EntryInfo& info) {
  return StatOf(PathIn(directory, name), info);
}

HostError StoredSpelling(const Directory& directory, const std::string& name,
                         std::string& spelling) {
  // A wildcard would make the look-up a search; no file name holds one.
  if (name.find_first_of("*?") != std::string::npos) return HostError::kNotFound;
  if (name == "." || name == "..") {
    EntryInfo info;
    spelling = name;
    return Stat(directory, name, info);
  }
  const SystemPath system = SystemPathOf(PathIn(directory, name));
  if (Failed(system.error)) return system.error;
  WIN32_FIND_DATAW found{};
  DWORD error = ERROR_SUCCESS;
  const HANDLE search = FindFirstRetried(system.path, found, error);
  if (search == INVALID_HANDLE_VALUE) return HostErrorOf(error);
  (void)raw::FindClose(search);  // the name is in
  spelling = NarrowOf(found.cFileName);
  return HostError::kNone;
}

HostError CanWrite(const Directory& directory, const std::string& name) {
  const SystemPath system = SystemPathOf(PathIn(directory, name));
  if (Failed(system.error)) return system.error;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  const DWORD result = RetriedWhileHeld(system.path, [&] {
    attributes = raw::Attributes(system.path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
  });
  if (result != ERROR_SUCCESS) return HostErrorOf(result);
  const bool read_only_file =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return read_only_file ? HostError::kAccessDenied : HostError::kNone;
}

bool IsTrustedOwner(std::uint32_t /*owner*/) {
  return true;
}

bool MayRenameOver(const EntryInfo& /*directory*/, const EntryInfo& /*entry*/) {
  return true;
}

HostError Open(const Directory& directory, const std::string& name, Access access, File& file) {
  const std::string path = PathIn(directory, name);
  switch (access) {
    case Access::kRead:
      return CreateWith(path, GENERIC_READ, kShareAll, OPEN_EXISTING, file);
    case Access::kUpdate:
      return CreateWith(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, file);
    case Access::kAppendOnly:
      return CreateWith(path, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_EXISTING, file);
  }
  return HostError::kOther;
}

// Not shared for deletion: while it is open, no other run takes its name
// for a leftover (HoldFile). Its ACL may be set: it gets the old file's
// (KeepProperties).
HostError CreateExclusive(const Directory& directory, const std::string& name,
                          const EntryInfo* /*like*/, File& file) {
  return CreateWith(PathIn(directory, name), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ, CREATE_NEW,
                    file);
}

// Open without delete sharing, the file is held already.
HostError HoldFile(File /*file*/) {
  return HostError::kNone;
}

// Tried once, without waiting: a file that another run holds open refuses
// its deletion, and is left as it is.
HostError RemoveIfUnheld(const Directory& directory, const std::string& name) {
  const SystemPath system = SystemPathOf(PathIn(directory, name));
  if (Failed(system.error)) return system.error;
  // Looked up first: there is rarely a leftover, and the look-up costs less.
  WIN32_FIND_DATAW found{};
  const HANDLE search = raw::FindFirst(system.path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? HostError::kNone : HostErrorOf(error);
  }
  (void)raw::FindClose(search);  // only looked for
  if (raw::Delete(system.path.c_str()) != 0) return HostError::kNone;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return HostError::kNone;
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) return HostError::kBusy;
  return HostErrorOf(error);
}

HostError CreateUnnamed(const Directory& /*directory*/, const EntryInfo* /*like*/, File& /*file*/) {
  return HostError::kNotSupported;
}

HostError NameUnnamedFile(File /*file*/, const Directory& /*directory*/,
                          const std::string& /*name*/) {
  return HostError::kNotSupported;
}

// The DOS attributes and the ACL: a rename keeps the new file's own.
HostError KeepProperties(File file, const Directory& directory, const std::string& old_name,
                         const EntryInfo& old) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes =
      (old.attributes & kKept) != 0 ? old.attributes & kKept : FILE_ATTRIBUTE_NORMAL;
  if (raw::SetBasicInformation(HandleOf(file), &basic) == 0) return LastError();
  return CopyAccessControl(HandleOf(file), PathIn(directory, old_name));
}

// One rename over the old name (MoveFileExW, MOVEFILE_REPLACE_EXISTING),
// one step of the file system, which a kill cannot cut in two. ReplaceFileW,
// which keeps more of the old file, moves it away first and the new file in
// after it (its ERROR_UNABLE_TO_MOVE_REPLACEMENT leaves no file under the
// name; wine's is two renames): a kill between them loses the file. What the
// old file had is given to the new one before (KeepProperties).
// Each try while another program holds the target checks first that the
// target is as it was read: a holder that wrote meanwhile gets its lines
// kept (kChanged: the edit is made anew), never a copy from before put over
// them. A holder that shares the target's deletion would let the rename
// through and go on writing to the old file: before each try the target is
// opened once without any sharing, which fails while any other program has
// it open, so that such a holder is waited for too; the check is made
// through that handle. What stays open is the moment between its close and
// the move, for a program that opens the list, writes and closes it in it.
HostError PutInPlace(const Directory& directory, const std::string& from, const std::string& to,
                     File& old_open, File& new_open, const FileIdentity* unchanged_since) {
  if (old_open.IsOpen()) (void)Close(old_open);  // only read: nothing is lost if this fails
  if (new_open.IsOpen()) {
    if (const HostError error = Close(new_open); Failed(error)) return error;
  }
  const SystemPath new_file = SystemPathOf(PathIn(directory, from));
  if (Failed(new_file.error)) return new_file.error;
  const SystemPath target = SystemPathOf(PathIn(directory, to));
  if (Failed(target.error)) return target.error;
  bool changed = false;
  const DWORD result = RetriedWhileHeld(target.path, [&] {
    if (unchanged_since != nullptr) {
      // Opened alone first, then looked at through that handle: while it is
      // open no other program can open the list to write to it, so what it
      // shows is what is replaced, up to the close right before the move.
      const HANDLE alone =
          raw::Open(target.path.c_str(), GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
      if (alone == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;  // held: tried after a wait
        changed = true;                                            // gone since it was read
        SetLastError(ERROR_SUCCESS);
        return true;
      }
      EntryInfo now;
      const HostError looked = InfoOfHandle(alone, now);
      (void)raw::Close(alone);  // only opened to look
      if (Failed(looked) || !(now.identity == *unchanged_since)) {
        changed = true;
        SetLastError(ERROR_SUCCESS);
        return true;  // no further try
      }
    }
    return raw::Move(new_file.path.c_str(), target.path.c_str()) != 0;
  });
  if (changed) return HostError::kChanged;
  return HostErrorOfResult(result);
}

HostError Unlink(const Directory& directory, const std::string& name) {
  const SystemPath system = SystemPathOf(PathIn(directory, name));
  if (Failed(system.error)) return system.error;
  return HostErrorOfResult(
      RetriedWhileHeld(system.path, [&] { return raw::Delete(system.path.c_str()); }));
}

namespace {

// A file at `directory` + name that the system removes as its handle closes,
// however the program ends; no other program may open it. `hidden` gives it
// the hidden attribute too, for a directory of the sysop's own.
HostError ScratchAt(const std::wstring& directory, const wchar_t* name, bool hidden, File& file) {
  file.handle = -1;
  const DWORD attributes =
      FILE_ATTRIBUTE_TEMPORARY | (hidden ? FILE_ATTRIBUTE_HIDDEN : 0) | FILE_FLAG_DELETE_ON_CLOSE;
  for (int attempt = 0;; ++attempt) {
    const std::wstring path = directory + name + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(attempt) + L".tmp";
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD result =
        OpenHandle(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, attributes, handle);
    if (result == ERROR_SUCCESS) {
      file.handle = reinterpret_cast<std::intptr_t>(handle);
      return HostError::kNone;
    }
    if ((result != ERROR_FILE_EXISTS && result != ERROR_ALREADY_EXISTS) || attempt > 100) {
      return HostErrorOf(result);
    }
  }
}

}  // namespace

HostError CreateScratch(File& file) {
  wchar_t directory[MAX_PATH + 1] = {};
  const DWORD length = raw::TempPath(MAX_PATH + 1, directory);
  if (length == 0 || length > MAX_PATH) return length == 0 ? LastError() : HostError::kNotFound;
  return ScratchAt(std::wstring(directory, length), L"kcfg-scratch-", false, file);
}

HostError CreateScratchIn(const Directory& directory, File& file) {
  const SystemPath system = SystemPathOf(directory.path);
  if (Failed(system.error)) return system.error;
  std::wstring path = system.path;
  if (path.back() != L'\\') path.push_back(L'\\');
  return ScratchAt(path, L".kcfg-scratch-", true, file);
}

// A range that another program has locked (LockFileEx) is waited for as a
// held file is.
HostError Read(File file, void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  DWORD n = 0;
  const DWORD asked = size < kLargestTransfer ? static_cast<DWORD>(size) : kLargestTransfer;
  const DWORD result = RetriedWhileHeld(
      std::wstring(), [&] { return raw::Read(HandleOf(file), buffer, asked, &n); });
  if (result != ERROR_SUCCESS) {
    if (result == ERROR_HANDLE_EOF || result == ERROR_BROKEN_PIPE) return HostError::kNone;
    return HostErrorOf(result);
  }
  got = n;
  return HostError::kNone;
}

HostError Write(File file, const void* buffer, std::size_t size, std::size_t& written) {
  const char* p = static_cast<const char*>(buffer);
  written = 0;
  while (written < size) {
    const std::size_t left = size - written;
    const DWORD asked = left < kLargestTransfer ? static_cast<DWORD>(left) : kLargestTransfer;
    DWORD n = 0;
    const DWORD result = RetriedWhileHeld(
        std::wstring(), [&] { return raw::Write(HandleOf(file), p + written, asked, &n); });
    if (result != ERROR_SUCCESS) return HostErrorOf(result);
    if (n == 0) break;
    written += n;
  }
  return HostError::kNone;
}

// Windows has no copy between two open files inside the system: the file
// layer reads and writes.
HostError CopyRange(File /*from*/, std::int64_t /*offset*/, File /*to*/, std::size_t /*size*/,
                    std::size_t& copied) {
  copied = 0;
  return HostError::kNotSupported;
}

HostError SeekTo(File file, std::int64_t offset) {
  return Position(HandleOf(file), offset, FILE_BEGIN, nullptr);
}

HostError SeekToEnd(File file, std::int64_t& size) {
  return Position(HandleOf(file), 0, FILE_END, &size);
}

// The file ends at `length`; the position stays where it was, as it does
// with POSIX's ftruncate.
HostError Truncate(File file, std::int64_t length) {
  const HANDLE handle = HandleOf(file);
  std::int64_t was = 0;
  if (const HostError error = Position(handle, 0, FILE_CURRENT, &was); Failed(error)) return error;
  if (const HostError error = Position(handle, length, FILE_BEGIN, nullptr); Failed(error)) {
    return error;
  }
  if (raw::Truncate(handle) == 0) {
    const HostError error = LastError();
    (void)Position(handle, was, FILE_BEGIN, nullptr);  // the cut's error is the one to report
    return error;
  }
  // A position that cannot be put back would send the next write elsewhere.
  return Position(handle, was, FILE_BEGIN, nullptr);
}

// The room is given as the file's allocation size, which the system keeps
// beyond the end until the file is closed.
HostError Reserve(File file, std::int64_t offset, std::int64_t length) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = offset + length;
  if (raw::Reserve(HandleOf(file), &allocation) != 0) return HostError::kNone;
  // Not on this file system, or not in this system (wine 8.0 has no
  // allocation size).
  const DWORD error = GetLastError();
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
      error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED) {
    return HostError::kNotSupported;
  }
  return HostErrorOf(error);
}

// The system writes out as it sees fit; the flush at the end makes sure.
void StartWriteback(File /*file*/) {}

HostError Sync(File file) {
  return raw::Sync(HandleOf(file)) == 0 ? LastError() : HostError::kNone;
}

HostError FileStat(File file, EntryInfo& info) {
  return InfoOfHandle(HandleOf(file), info);
}

// No lease to hold with: the old file is closed before the rename here, so
// nothing is moved after it.
HostError HoldAgainstOpens(File /*file*/) {
  return HostError::kNotSupported;
}

// Other programs' writers are kept out by the sharing the program asks for
// as it opens the file; there is no lease to look with.
HostError ProbeForWriters(File /*file*/) {
  return HostError::kNotSupported;
}

HostError Close(File& file) {
  const HANDLE handle = HandleOf(file);
  file.handle = -1;
  return raw::Close(handle) == 0 ? LastError() : HostError::kNone;
}

void Pause(int milliseconds) {
  raw::Sleep(static_cast<DWORD>(milliseconds));
}

// The system path is made here, as the file is marked: the removal at the
// end, which may run in the unhandled-exception filter or a signal handler,
// converts and allocates nothing.
void MarkForRemovalAtExit(const Directory& directory, const std::string& name, File file) {
  marked.set = 0;
  marked.open = file.IsOpen() ? HandleOf(file) : INVALID_HANDLE_VALUE;
  const SystemPath system = SystemPathOf(PathIn(directory, name));
  if (Failed(system.error) || system.path.size() >= kLongestMarkedPath) return;
  std::copy(system.path.begin(), system.path.end(), marked.path);
  marked.path[system.path.size()] = L'\0';
  marked.set = 1;
}

void ClearRemovalAtExit() {
  marked.set = 0;
}

void RemoveMarkedAtExit() {
  if (InterlockedExchange(&marked.set, 0) == 0) return;
  if (marked.open != INVALID_HANDLE_VALUE) (void)raw::CloseAtExit(marked.open);
  (void)raw::DeleteAtExit(marked.path);
}

}  // namespace files::host
