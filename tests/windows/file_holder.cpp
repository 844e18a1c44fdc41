// Holds a file open the way another program would (a virus scanner, an
// indexer, LORD writing its log or adding a line to its list), for the
// tests of held files:
//
//   kcfg_file_holder PATH HOW MILLISECONDS [LINE]
//
// HOW is "share-nothing" (read access, no sharing), or read and write
// access with others allowed only what the name says: "share-read" (no one
// may delete or rename it meanwhile), "share-read-write" or
// "share-read-write-delete". With LINE the file is opened for appending
// (read and append access) instead, and LINE and a CR LF are appended to
// its end just before the holder lets go. Once the file is held it writes
// "held" and a line end to standard output, then lets go after
// MILLISECONDS, or never (-1: until it is ended). Exit code 0, or 2 when
// the file cannot be held or the line cannot be appended.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Holding {
  const wchar_t* name;
  DWORD share;
};

constexpr Holding kHoldings[] = {
    {L"share-nothing", 0},
    {L"share-read", FILE_SHARE_READ},
    {L"share-read-write", FILE_SHARE_READ | FILE_SHARE_WRITE},
    {L"share-read-write-delete", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
};

// The line's UTF-16 text as bytes: the tests give ASCII.
std::string Narrow(const wchar_t* text) {
  std::string bytes;
  for (; *text != L'\0'; ++text) bytes += static_cast<char>(*text);
  return bytes;
}

bool AppendLine(HANDLE file, const std::string& line) {
  const std::string bytes = line + "\r\n";
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
         written == bytes.size() && FlushFileBuffers(file) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) {
    std::fputs(
        "usage: kcfg_file_holder PATH share-nothing|share-read|share-read-write|"
        "share-read-write-delete MILLISECONDS [LINE]\n",
        stderr);
    return 2;
  }
  const std::wstring how = argv[2];
  const Holding* holding = nullptr;
  for (const Holding& h : kHoldings) {
    if (how == h.name) holding = &h;
  }
  if (holding == nullptr) {
    std::fputs("kcfg_file_holder: no such way of holding\n", stderr);
    return 2;
  }
  const bool appends = argc == 5;
  DWORD access = GENERIC_READ;
  if (appends) {
    access = GENERIC_READ | FILE_APPEND_DATA;  // every write goes to the end
  } else if (holding->share != 0) {
    access = GENERIC_READ | GENERIC_WRITE;
  }
  const HANDLE file = CreateFileW(argv[1], access, holding->share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "kcfg_file_holder: cannot open the file (%lu)\n", GetLastError());
    return 2;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  const long milliseconds = std::wcstol(argv[3], nullptr, 10);
  Sleep(milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
  const bool appended = !appends || AppendLine(file, Narrow(argv[4]));
  if (!appended) {
    std::fprintf(stderr, "kcfg_file_holder: cannot append the line (%lu)\n", GetLastError());
  }
  CloseHandle(file);
  return appended ? 0 : 2;
}
