/*
 * Hands each request to the Windows function behind it, with the arguments the file layer does not
 * vary filled in. Failure shows in different ways: BOOL calls give zero and leave the reason to
 * GetLastError, Open and FindFirst give INVALID_HANDLE_VALUE rather than null, and the two
 * security calls that return a DWORD give the error itself.
 */
#include "files/raw_calls_windows.h"

namespace files::raw {

HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}
BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* got) {
  // With no OVERLAPPED the read starts at the file's position and moves it on; at the end it
  // succeeds with `got` 0.
  return ::ReadFile(file, buffer, size, got, nullptr);
}
BOOL Write(HANDLE file, const void* buffer, DWORD size, DWORD* written) {
  return ::WriteFile(file, buffer, size, written, nullptr);
}
BOOL Seek(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* now, DWORD from) {
  return ::SetFilePointerEx(file, distance, now, from);
}
BOOL Truncate(HANDLE file) {
  return ::SetEndOfFile(file);
}
BOOL Reserve(HANDLE file, FILE_ALLOCATION_INFO* allocation) {
  // An allocation smaller than the file cuts it, so the figure must cover the whole file, not just
  // its growth.
  return ::SetFileInformationByHandle(file, FileAllocationInfo, allocation, sizeof *allocation);
}
BOOL SetBasicInformation(HANDLE file, FILE_BASIC_INFO* basic) {
  return ::SetFileInformationByHandle(file, FileBasicInfo, basic, sizeof *basic);
}
BOOL Sync(HANDLE file) {
  return ::FlushFileBuffers(file);
}
DWORD SecurityOf(const wchar_t* path, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) {
  // `dacl` points into the descriptor and is invalid once that is freed.
  return ::GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 dacl, nullptr, descriptor);
}
BOOL DescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL* control) {
  DWORD revision = 0;
  return ::GetSecurityDescriptorControl(descriptor, control, &revision);
}
void FreeDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  ::LocalFree(descriptor);
}
DWORD SetSecurity(HANDLE file, SECURITY_INFORMATION what, PACL dacl) {
  return ::SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
}
BOOL Close(HANDLE handle) {
  return ::CloseHandle(handle);
}
BOOL FileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  return ::GetFileInformationByHandle(file, information);
}
HANDLE FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* found) {
  return ::FindFirstFileW(pattern, found);
}
BOOL FindNext(HANDLE search, WIN32_FIND_DATAW* found) {
  // Zero also marks the end of the list, told apart by ERROR_NO_MORE_FILES.
  return ::FindNextFileW(search, found);
}
BOOL FindClose(HANDLE search) {
  return ::FindClose(search);
}
DWORD Attributes(const wchar_t* path) {
  return ::GetFileAttributesW(path);
}
BOOL Move(const wchar_t* from, const wchar_t* to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy.
  return ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
BOOL Delete(const wchar_t* path) {
  return ::DeleteFileW(path);
}
DWORD CurrentDirectory(DWORD size, wchar_t* buffer) {
  // The result counts the terminator only when the buffer is too small: a path of 10 characters
  // gives 10 with room for 11, but 11 with room for 10. TempPath and FullPathName answer likewise.
  return ::GetCurrentDirectoryW(size, buffer);
}
DWORD TempPath(DWORD size, wchar_t* buffer) {
  return ::GetTempPathW(size, buffer);
}
DWORD FullPathName(const wchar_t* path, DWORD size, wchar_t* buffer) {
  return ::GetFullPathNameW(path, size, buffer, nullptr);
}
void Sleep(DWORD milliseconds) {
  ::Sleep(milliseconds);
}
BOOL CloseAtExit(HANDLE file) {
  return ::CloseHandle(file);
}
BOOL DeleteAtExit(const wchar_t* path) {
  return ::DeleteFileW(path);
}

}  // namespace files::raw
