// The Windows API calls of the file layer, one line each and nothing more:
// every retry, loop and conversion lives above them, in
// host_calls_windows.cpp. A test build links other definitions of these in
// place of raw_calls_windows.cpp, which fail on purpose and otherwise make
// the same call. Paths are the system's own: full, wide-character, with the
// prefix "\\?\" (host_calls_windows.cpp makes them).
#pragma once

#include <aclapi.h>
#include <windows.h>

namespace files::raw {

// CreateFileW with no security attributes and no template.
HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* got);
BOOL Write(HANDLE file, const void* buffer, DWORD size, DWORD* written);
BOOL Seek(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* now, DWORD from);
BOOL Truncate(HANDLE file);  // SetEndOfFile: the file ends at its position
BOOL Reserve(HANDLE file, FILE_ALLOCATION_INFO* allocation);
BOOL SetBasicInformation(HANDLE file, FILE_BASIC_INFO* basic);  // times and attributes
BOOL Sync(HANDLE file);                                         // FlushFileBuffers
// The DACL of the file at `path`, in a descriptor to be given back with
// FreeDescriptor (GetNamedSecurityInfoW); ERROR_SUCCESS or the error.
DWORD SecurityOf(const wchar_t* path, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor);
BOOL DescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL* control);
void FreeDescriptor(PSECURITY_DESCRIPTOR descriptor);
// Sets the DACL of the open file (SetSecurityInfo); ERROR_SUCCESS or the
// error.
DWORD SetSecurity(HANDLE file, SECURITY_INFORMATION what, PACL dacl);
BOOL Close(HANDLE handle);
BOOL FileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
HANDLE FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* found);
BOOL FindNext(HANDLE search, WIN32_FIND_DATAW* found);
BOOL FindClose(HANDLE search);
DWORD Attributes(const wchar_t* path);
// MoveFileExW over an existing file, returning once the move is on disk.
BOOL Move(const wchar_t* from, const wchar_t* to);
BOOL Delete(const wchar_t* path);
DWORD CurrentDirectory(DWORD size, wchar_t* buffer);
// GetFullPathNameW: a string operation, which never looks at the disk.
// GetTempPathW: the temporary directory, ended by a backslash.
DWORD TempPath(DWORD size, wchar_t* buffer);
DWORD FullPathName(const wchar_t* path, DWORD size, wchar_t* buffer);
void Sleep(DWORD milliseconds);

// The removal of an unfinished new file as the program ends: the last try,
// after any failure of the program's own calls.
BOOL DeleteAtExit(const wchar_t* path);
// The unfinished new file's handle, closed so that it can be removed.
BOOL CloseAtExit(HANDLE file);

}  // namespace files::raw
