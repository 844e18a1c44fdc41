// The file layer's calls on Windows: wide-character paths made from the
// program's code page 437 ones (wide_path.h), GetLastError as a HostError.
// A file put over another whole goes there by ReplaceFileW, which keeps the
// old file's ACL and streams; its DOS attributes are given to the new file
// here too, where a system's ReplaceFileW leaves them out. Links are
// followed by the system; the DOS read-only attribute is the file's own.
#include <windows.h>

#include <string>

#include "files/host_calls.h"
#include "files/host_error_windows.h"
#include "files/wide_path.h"

namespace files::host {

namespace {

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kTicksTo1970 = 116444736000000000;
constexpr DWORD kLargestTransfer = DWORD{1} << 30;

HostError LastError() {
  const HostError error = HostErrorFromSystemError(GetLastError());
  return error == HostError::kNone ? HostError::kOther : error;
}

// The File of every platform holds its handle as an integer.
HANDLE HandleOf(File file) {
  return reinterpret_cast<HANDLE>(file.handle);  // NOLINT(performance-no-int-to-ptr)
}

std::wstring WideOf(const std::string& path) {
  const std::u16string wide = WidePathOf(path);
  return std::wstring(wide.begin(), wide.end());
}

std::string NarrowOf(const wchar_t* path) {
  std::u16string wide;
  for (; *path != L'\0'; ++path) wide.push_back(static_cast<char16_t>(*path));
  return NarrowPathOf(wide);
}

HostError Opened(HANDLE handle, File& file) {
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  return handle == INVALID_HANDLE_VALUE ? LastError() : HostError::kNone;
}

HostError CreateWith(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                     File& file) {
  return Opened(CreateFileW(WideOf(path).c_str(), access, share, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr),
                file);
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
  if (GetFileInformationByHandle(handle, &data) == 0) return LastError();
  info = InfoOf(data);
  return HostError::kNone;
}

HostError Position(HANDLE handle, std::int64_t offset, DWORD from, std::int64_t* at) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER now{};
  if (SetFilePointerEx(handle, distance, &now, from) == 0) return LastError();
  if (at != nullptr) *at = now.QuadPart;
  return HostError::kNone;
}

}  // namespace

HostError Open(const std::string& path, Access access, File& file) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  switch (access) {
    case Access::kRead:
      return CreateWith(path, GENERIC_READ, kShareAll, OPEN_EXISTING, file);
    case Access::kUpdate:
      return CreateWith(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, file);
    case Access::kAppendOnly:
      return CreateWith(path, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_EXISTING, file);
    case Access::kRewrite:
      return CreateWith(path, GENERIC_WRITE, FILE_SHARE_READ, TRUNCATE_EXISTING, file);
  }
  return HostError::kOther;
}

// Shared for deletion: the clean-up at the program's end removes an
// unfinished new file while it is still open.
HostError CreateExclusive(const std::string& path, const EntryInfo* /*like*/, File& file) {
  return CreateWith(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, file);
}

HostError CreateUnnamed(const std::string& /*directory*/, const EntryInfo* /*like*/,
                        File& /*file*/) {
  return HostError::kNotSupported;
}

HostError NameUnnamedFile(File /*file*/, const std::string& /*path*/) {
  return HostError::kNotSupported;
}

HostError Read(File file, void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  DWORD n = 0;
  const DWORD asked = size < kLargestTransfer ? static_cast<DWORD>(size) : kLargestTransfer;
  if (ReadFile(HandleOf(file), buffer, asked, &n, nullptr) == 0) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return HostError::kNone;
    return HostErrorFromSystemError(error);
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
    if (WriteFile(HandleOf(file), p + written, asked, &n, nullptr) == 0) return LastError();
    if (n == 0) break;
    written += n;
  }
  return HostError::kNone;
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
  const HostError error = SetEndOfFile(handle) == 0 ? LastError() : HostError::kNone;
  (void)Position(handle, was, FILE_BEGIN, nullptr);
  return error;
}

// The room is given as the file's allocation size, which the system keeps
// beyond the end until the file is closed.
HostError Reserve(File file, std::int64_t offset, std::int64_t length) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = offset + length;
  if (SetFileInformationByHandle(HandleOf(file), FileAllocationInfo, &allocation,
                                 sizeof allocation) != 0) {
    return HostError::kNone;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
      error == ERROR_INVALID_PARAMETER) {
    return HostError::kNotSupported;
  }
  return LastError();
}

HostError Sync(File file) {
  return FlushFileBuffers(HandleOf(file)) == 0 ? LastError() : HostError::kNone;
}

HostError Close(File& file) {
  const HANDLE handle = HandleOf(file);
  file.handle = -1;
  return CloseHandle(handle) == 0 ? LastError() : HostError::kNone;
}

HostError Stat(const std::string& path, EntryInfo& info) {
  // No access asked for: the file's information only, even of a file that
  // another program holds open; a directory needs the backup flag.
  const HANDLE handle =
      CreateFileW(WideOf(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  const HostError error = InfoOfHandle(handle, info);
  CloseHandle(handle);
  return error;
}

HostError LinkStat(const std::string& path, EntryInfo& info) {
  return Stat(path, info);
}

HostError FileStat(File file, EntryInfo& info) {
  return InfoOfHandle(HandleOf(file), info);
}

HostError StoredSpelling(const std::string& path, std::string& spelling) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A wildcard would make the look-up a search; no file name holds one.
  if (name.find_first_of("*?") != std::string::npos) return HostError::kNotFound;
  if (name == "." || name == "..") {
    EntryInfo info;
    spelling = name;
    return Stat(path, info);
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(WideOf(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return LastError();
  FindClose(search);
  spelling = NarrowOf(found.cFileName);
  return HostError::kNone;
}

HostError CanWrite(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WideOf(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  const bool read_only_file =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return read_only_file ? HostError::kAccessDenied : HostError::kNone;
}

HostError ReadLink(const std::string& /*path*/, std::string& /*target*/) {
  return HostError::kNotSupported;
}

bool IsTrustedOwner(std::uint32_t /*owner*/) {
  return true;
}

bool MayRenameOver(const EntryInfo& /*directory*/, const EntryInfo& /*entry*/) {
  return true;
}

HostError KeepProperties(File file, const std::string& /*old_path*/, const EntryInfo& old) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes =
      (old.attributes & kKept) != 0 ? old.attributes & kKept : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(HandleOf(file), FileBasicInfo, &basic, sizeof basic) == 0
             ? LastError()
             : HostError::kNone;
}

HostError PutInPlace(const std::string& from, const std::string& to) {
  const std::wstring wide_from = WideOf(from);
  const std::wstring wide_to = WideOf(to);
  // A file that another program holds open, not to be removed, cannot be
  // replaced: that is found out first, before a system's ReplaceFileW
  // leaves a file of its own behind for it.
  const HANDLE probe =
      CreateFileW(wide_to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
    return HostError::kAccessDenied;
  }
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
  if (ReplaceFileW(wide_to.c_str(), wide_from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr) != 0) {
    return HostError::kNone;
  }
  // No file to replace yet, or one that could not be swapped (the new file
  // still has its name then): the new file is moved there.
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_UNABLE_TO_REMOVE_REPLACED &&
      error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    return HostErrorFromSystemError(error);
  }
  return MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0
             ? LastError()
             : HostError::kNone;
}

HostError Unlink(const std::string& path) {
  return DeleteFileW(WideOf(path).c_str()) == 0 ? LastError() : HostError::kNone;
}

void SyncDirectory(const std::string& /*path*/) {}

HostError ListDirectory(const std::string& path, std::vector<std::string>& names) {
  std::wstring pattern = WideOf(path);
  if (!pattern.empty() && pattern.back() != L'\\') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A drive's empty root has no entry at all, not even "." and "..".
    return GetLastError() == ERROR_FILE_NOT_FOUND ? HostError::kNone : LastError();
  }
  HostError error = HostError::kNone;
  do {
    names.push_back(NarrowOf(found.cFileName));
  } while (FindNextFileW(search, &found) != 0);
  if (GetLastError() != ERROR_NO_MORE_FILES) error = LastError();
  FindClose(search);
  return error;
}

namespace {

// The current directory's full path.
HostError CurrentDirectory(std::string& path) {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return LastError();
  std::wstring buffer(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, buffer.data());
  if (length == 0 || length >= size) return LastError();
  path = NarrowOf(buffer.c_str());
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

}  // namespace

bool DirectoryRemoved(const std::string& /*path*/) {
  return false;  // a directory in use cannot be removed
}

// From the current directory's full path, which on Windows stays while the
// program runs: a directory in use cannot be removed.
HostError AncestorsOfCurrentDirectory(std::vector<std::string>& directories) {
  std::string cwd;
  if (const HostError error = CurrentDirectory(cwd); Failed(error)) return error;
  const std::string root = RootOf(cwd);
  if (cwd.size() <= root.size() || cwd.compare(0, root.size(), root) != 0) {
    return HostError::kNone;
  }
  for (std::size_t slash = cwd.find('/', root.size()); slash != std::string::npos;
       slash = cwd.find('/', slash + 1)) {
    directories.push_back(cwd.substr(0, slash));
  }
  if (cwd.back() != '/') directories.push_back(cwd);
  return HostError::kNone;
}

std::string RootDirectory() {
  std::string cwd;
  return Failed(CurrentDirectory(cwd)) ? "/" : RootOf(cwd);
}

std::string DriveRoot(char letter) {
  const char upper =
      letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  return std::string{upper, ':', '/'};
}

void Pause(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

long ProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

bool ProcessGone(long pid) {
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool gone = GetExitCodeProcess(process, &code) != 0 && code != STILL_ACTIVE;
  CloseHandle(process);
  return gone;
}

void UnlinkAtExit(const char* path) {
  (void)DeleteFileW(WideOf(path).c_str());
}

}  // namespace files::host
