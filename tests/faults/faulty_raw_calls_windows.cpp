// The raw Windows API calls of the file layer, for a test build in which
// they fail on purpose: each one either fails, when the plan picks it, or
// makes the real call (files/raw_calls_windows.h). Calls are counted from 1.
// Not counted, and never failed: GetFullPathNameW, a string operation that
// never looks at the disk; Sleep, which cannot fail; what reads or frees the
// program's own memory (a security descriptor's flags); and the last clean-up
// at the program's end (CloseAtExit, DeleteAtExit), so that a test sees
// whether it is tried.
//
// The plan comes from the environment, as for the POSIX build:
//   KCFG_FAULT_AT=N          call N fails (none when not set)
//   KCFG_FAULT_PERSISTENT=1  and so does every call after it
//   KCFG_FAULT_ERRNO=E       with this Windows error code (GetLastError; when
//                            not set ERROR_IO_DEVICE, 1117)
//   KCFG_FAULT_SHORT=1       a write that is to fail writes the first half
//                            of its bytes instead and reports that count, and
//                            every later write fails until a file is cut
//                            shorter: a disk that fills up
//   KCFG_FAULT_COUNT_FILE=F  the number of calls and the name of each, one a
//                            line, written to F when the program ends; an
//                            open, flush or close is named with what its
//                            handle is for: "Open write", "Sync write",
//                            "Close read", "Open stat" (the information only)
//   KCFG_FAULT_PAUSE_US=N    every counted call waits N microseconds (in
//                            whole milliseconds, rounded up) before it is
//                            made, by Sleep, which is not counted
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "faults/fault_plan.h"
#include "files/raw_calls_windows.h"

namespace files::raw {

unsigned long DefaultFaultError() {
  return ERROR_IO_DEVICE;
}

void PauseBeforeCall(unsigned long microseconds) {
  ::Sleep(static_cast<DWORD>((microseconds + 999) / 1000));
}

namespace {

// What each open handle is for.
std::map<HANDLE, std::string>& Handles() {
  static auto* handles = new std::map<HANDLE, std::string>;
  return *handles;
}

// What a handle opened with `access` is for.
const char* KindOfOpen(DWORD access) {
  if (access == 0) return " stat";
  return access == GENERIC_READ ? " read" : " write";
}

std::string KindOf(HANDLE handle) {
  const auto known = Handles().find(handle);
  return known == Handles().end() ? " unknown" : known->second;
}

// Counts the call; true when it is to fail (the last error is set then).
bool Fails(const char* name, const std::string& kind = "") {
  if (!CountedCallFails(name + kind)) return false;
  SetLastError(static_cast<DWORD>(Plan().error));
  return true;
}

HANDLE Opened(HANDLE handle, const char* kind) {
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) Handles()[handle] = kind;
  return handle;
}

}  // namespace

HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (Fails("Open", KindOfOpen(access))) return INVALID_HANDLE_VALUE;
  return Opened(::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr),
                KindOfOpen(access));
}

BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* got) {
  if (Fails("Read")) return FALSE;
  return ::ReadFile(file, buffer, size, got, nullptr);
}

BOOL Write(HANDLE file, const void* buffer, DWORD size, DWORD* written) {
  FaultPlan& plan = Plan();
  const bool fails = Fails("Write");
  if (plan.disk_full) {
    SetLastError(static_cast<DWORD>(plan.error));
    return FALSE;
  }
  if (!fails) return ::WriteFile(file, buffer, size, written, nullptr);
  if (!plan.short_write || size < 2) return FALSE;
  plan.disk_full = true;
  return ::WriteFile(file, buffer, size / 2, written, nullptr);
}

BOOL Seek(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* now, DWORD from) {
  if (Fails("Seek")) return FALSE;
  return ::SetFilePointerEx(file, distance, now, from);
}

BOOL Truncate(HANDLE file) {
  if (Fails("Truncate")) return FALSE;
  const BOOL result = ::SetEndOfFile(file);
  if (result != 0) Plan().disk_full = false;  // the cut gives room back
  return result;
}

BOOL Reserve(HANDLE file, FILE_ALLOCATION_INFO* allocation) {
  if (Fails("Reserve")) return FALSE;
  return ::SetFileInformationByHandle(file, FileAllocationInfo, allocation, sizeof *allocation);
}

BOOL SetBasicInformation(HANDLE file, FILE_BASIC_INFO* basic) {
  if (Fails("SetBasicInformation")) return FALSE;
  return ::SetFileInformationByHandle(file, FileBasicInfo, basic, sizeof *basic);
}

BOOL Sync(HANDLE file) {
  if (Fails("Sync", KindOf(file))) return FALSE;
  return ::FlushFileBuffers(file);
}

DWORD SecurityOf(const wchar_t* path, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) {
  if (Fails("GetSecurity")) return static_cast<DWORD>(Plan().error);
  return ::GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 dacl, nullptr, descriptor);
}

// Reads memory the program holds: not counted.
BOOL DescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL* control) {
  DWORD revision = 0;
  return ::GetSecurityDescriptorControl(descriptor, control, &revision);
}

void FreeDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  ::LocalFree(descriptor);
}

DWORD SetSecurity(HANDLE file, SECURITY_INFORMATION what, PACL dacl) {
  if (Fails("SetSecurity")) return static_cast<DWORD>(Plan().error);
  return ::SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
}

BOOL Close(HANDLE handle) {
  const std::string kind = KindOf(handle);
  Handles().erase(handle);
  if (Fails("Close", kind)) {
    ::CloseHandle(handle);  // the handle is gone all the same, as after a real failed close
    return FALSE;
  }
  return ::CloseHandle(handle);
}

BOOL FileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  if (Fails("FileStat")) return FALSE;
  return ::GetFileInformationByHandle(file, information);
}

HANDLE FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* found) {
  if (Fails("FindFirst")) return INVALID_HANDLE_VALUE;
  return ::FindFirstFileW(pattern, found);
}

BOOL FindNext(HANDLE search, WIN32_FIND_DATAW* found) {
  if (Fails("FindNext")) return FALSE;
  return ::FindNextFileW(search, found);
}

BOOL FindClose(HANDLE search) {
  if (Fails("FindClose")) {
    ::FindClose(search);  // gone all the same
    return FALSE;
  }
  return ::FindClose(search);
}

DWORD Attributes(const wchar_t* path) {
  if (Fails("Attributes")) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesW(path);
}

BOOL Move(const wchar_t* from, const wchar_t* to) {
  if (Fails("Move")) return FALSE;
  return ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

BOOL Delete(const wchar_t* path) {
  if (Fails("Delete")) return FALSE;
  return ::DeleteFileW(path);
}

DWORD CurrentDirectory(DWORD size, wchar_t* buffer) {
  if (Fails("CurrentDirectory")) return 0;
  return ::GetCurrentDirectoryW(size, buffer);
}

DWORD TempPath(DWORD size, wchar_t* buffer) {
  if (Fails("TempPath")) return 0;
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
