// Holds a file open the way another program would (a virus scanner, an
// indexer, LORD writing its log), for the tests of held files:
//
//   kcfg_file_holder PATH HOW MILLISECONDS
//
// HOW is "share-nothing" (read access, no sharing) or "share-read" (read
// and write access, others may only read: no one may delete or rename it
// meanwhile). Once the file is
// held it writes "held" and a line end to standard output, then lets go
// after MILLISECONDS, or never (-1: until it is ended). Exit code 0, or 2
// when the file cannot be held.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: kcfg_file_holder PATH share-nothing|share-read MILLISECONDS\n", stderr);
    return 2;
  }
  const std::wstring how = argv[2];
  DWORD access = GENERIC_READ;
  DWORD share = 0;
  if (how == L"share-read") {
    access = GENERIC_READ | GENERIC_WRITE;
    share = FILE_SHARE_READ;
  } else if (how != L"share-nothing") {
    std::fputs("kcfg_file_holder: no such way of holding\n", stderr);
    return 2;
  }
  const HANDLE file =
      CreateFileW(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "kcfg_file_holder: cannot open the file (%lu)\n", GetLastError());
    return 2;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  const long milliseconds = std::wcstol(argv[3], nullptr, 10);
  Sleep(milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
  CloseHandle(file);
  return 0;
}
