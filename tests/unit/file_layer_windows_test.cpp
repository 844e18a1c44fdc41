// The file layer on Windows, on real files in a directory of the test's own:
// what the system's own rules add to the POSIX ones (attributes kept by the
// replacement, the read-only attribute, files another program holds open,
// names in code page 437 and in other letter cases, real drive letters).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "files/dos_path.h"
#include "files/host_calls.h"
#include "files/replacement.h"
#include "files/text_file.h"
#include "files/whole_file.h"
#include "files/wide_path.h"

namespace {

std::wstring Wide(const std::string& path) {
  const std::u16string wide = files::WidePathOf(path);
  return std::wstring(wide.begin(), wide.end());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  ASSERT_NE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr), 0);
  CloseHandle(file);
}

std::string ReadBytes(const std::string& path) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char block[4096];
  DWORD n = 0;
  while (ReadFile(file, block, sizeof block, &n, nullptr) != 0 && n > 0) bytes.append(block, n);
  CloseHandle(file);
  return bytes;
}

// The names in a directory, "." and ".." left out, as the system spells them.
std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  EXPECT_EQ(files::host::ListDirectory(directory, names), files::HostError::kNone);
  std::erase_if(names, [](const std::string& n) { return n == "." || n == ".."; });
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

class WindowsFileLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0U);
    std::u16string wide(temp, temp + wcslen(temp));
    dir_ = files::NarrowPathOf(wide) + "kcfg-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64());
    ASSERT_NE(CreateDirectoryW(Wide(dir_).c_str(), nullptr), 0) << dir_;
  }
  void TearDown() override { RemoveTree(Wide(dir_)); }

  std::string dir_;  // a host path, "/" between components
};

TEST_F(WindowsFileLayer, AFileWrittenWholeKeepsItsNameAndAttributes) {
  const std::string path = dir_ + "/Mixed.Cfg";
  WriteBytes(path, "old\r\n");
  ASSERT_NE(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN), 0);

  ASSERT_TRUE(files::WriteWholeFile(dir_ + "\\MIXED.CFG", {{"new\r\n", false}}));

  EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"Mixed.Cfg"});
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  EXPECT_NE(GetFileAttributesW(Wide(path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);
}

TEST_F(WindowsFileLayer, ANewFileGetsTheSpellingGiven) {
  ASSERT_TRUE(files::WriteWholeFile(dir_ + "\\kelvo.cfg", {{"line", true}}));
  EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"kelvo.cfg"});
  EXPECT_EQ(ReadBytes(dir_ + "/kelvo.cfg"), "line\r\n");
}

TEST_F(WindowsFileLayer, TheReadOnlyAttributeRefusesTheReplacement) {
  const std::string path = dir_ + "/3RDPARTY.DAT";
  WriteBytes(path, "old\r\n");
  ASSERT_NE(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY), 0);

  files::Replacement replacement;
  const files::ReplacementResult begun = files::BeginReplacement(path, replacement);
  EXPECT_EQ(begun.error, files::HostError::kAccessDenied);
  EXPECT_EQ(files::host::CanWrite(path), files::HostError::kAccessDenied);
  EXPECT_EQ(ReadBytes(path), "old\r\n");
  EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"3RDPARTY.DAT"});
}

// Another program holding the file open without sharing it: the new file
// cannot take its place, the old content stays and the new file goes.
TEST_F(WindowsFileLayer, AFileHeldOpenByAnotherProgramStaysAsItWas) {
  const std::string path = dir_ + "/3RDPARTY.DAT";
  WriteBytes(path, "old\r\n");
  const HANDLE held = CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  files::Replacement replacement;
  files::ReplacementResult result = files::BeginReplacement(path, replacement);
  if (result.Succeeded()) {
    std::size_t written = 0;
    ASSERT_EQ(files::host::Write(replacement.file, "new\r\n", 5, written), files::HostError::kNone);
    result = files::CommitReplacement(replacement);
  }
  CloseHandle(held);

  EXPECT_EQ(result.error, files::HostError::kAccessDenied);
  EXPECT_EQ(ReadBytes(path), "old\r\n");
  EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"3RDPARTY.DAT"});
}

// Appending cuts an end-of-file mark away and writes where it stood: the
// file is cut with the position kept, as on POSIX.
TEST_F(WindowsFileLayer, AppendingReplacesTheEndOfFileMark) {
  const std::string path = dir_ + "/LOGNOW.TXT";
  WriteBytes(path, "first\r\n\x1A");

  files::TextFile file;
  files::OpenTextForAppending(file, dir_ + "\\lognow.txt");
  files::WriteTextLine(file, std::string(200, 'x'));
  files::WriteTextLine(file, "last");
  files::CloseTextFile(file);

  EXPECT_EQ(ReadBytes(path), "first\r\n" + std::string(200, 'x') + "\r\nlast\r\n");
}

// The code page 437 bytes of a typed name find the directory by its real
// name; a name differing in letter case is found as the directory spells it.
TEST_F(WindowsFileLayer, CodePage437NamesAndLetterCase) {
  ASSERT_NE(CreateDirectoryW(Wide(dir_ + "/Gr\x94\xE1"
                                         "e")
                                 .c_str(),
                             nullptr),
            0);
  WriteBytes(dir_ +
                 "/Gr\x94\xE1"
                 "e/KELVO.CFG",
             "x");
  {
    const files::HostPath resolved = files::ResolveDosPath(dir_ +
                                                           "\\GR\x94\xE1"
                                                           "E\\kelvo.cfg");
    EXPECT_EQ(resolved.error, files::HostError::kNone);
    EXPECT_TRUE(resolved.exists);
    EXPECT_EQ(resolved.path, dir_ +
                                 "/Gr\x94\xE1"
                                 "e/KELVO.CFG");
  }
  EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"Gr\x94\xE1"
                                                    "e"});
  // The directory's real name in UTF-16.
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(Wide(dir_ + "/Gr*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  EXPECT_EQ(std::wstring(found.cFileName), L"Größe");
}

struct MissingCase {
  const char* name;
  const char* path;  // below the test's directory
  files::HostError error;
  bool exists;
};

TEST_F(WindowsFileLayer, WhatIsMissing) {
  WriteBytes(dir_ + "/NOTE.TXT", "x");
  const std::vector<MissingCase> cases = {
      {"NewFile", "\\NEW.CFG", files::HostError::kNone, false},
      {"MissingDirectory", "\\NODIR\\NEW.CFG", files::HostError::kPathNotFound, false},
      {"FileInTheWay", "\\NOTE.TXT\\NEW.CFG", files::HostError::kPathNotFound, false},
      {"Wildcard", "\\NO*.TXT", files::HostError::kNone, false},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const files::HostPath resolved = files::ResolveDosPath(dir_ + c.path);
    EXPECT_EQ(resolved.error, c.error);
    EXPECT_EQ(resolved.exists, c.exists);
  }
}

// A drive letter is the drive itself first; a path its root does not hold is
// looked for under the current directory's ancestors (a tree that DOSBox
// mounts as a drive).
TEST_F(WindowsFileLayer, DriveLetters) {
  CreateDirectoryW(Wide(dir_ + "/dos").c_str(), nullptr);
  CreateDirectoryW(Wide(dir_ + "/dos/Bbs").c_str(), nullptr);
  CreateDirectoryW(Wide(dir_ + "/dos/Bbs/Lord").c_str(), nullptr);
  CreateDirectoryW(Wide(dir_ + "/dos/Bbs/Kelvo").c_str(), nullptr);
  WriteBytes(dir_ + "/dos/Bbs/Lord/3RDPARTY.DAT", "x");
  wchar_t previous[MAX_PATH + 1] = {};
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0U);
  ASSERT_NE(SetCurrentDirectoryW(Wide(dir_ + "/dos/Bbs/Kelvo").c_str()), 0);

  const files::HostPath in_tree = files::ResolveDosPath("C:\\BBS\\LORD\\3RDPARTY.DAT");
  const files::HostPath drive_root = files::ResolveDosPath("c:\\");
  const files::HostPath on_drive = files::ResolveDosPath("C:\\WINDOWS\\SYSTEM32");
  const files::HostPath from_root = files::ResolveDosPath("\\");
  SetCurrentDirectoryW(previous);

  EXPECT_EQ(in_tree.error, files::HostError::kNone);
  EXPECT_EQ(in_tree.path, dir_ + "/dos/Bbs/Lord/3RDPARTY.DAT");
  EXPECT_EQ(drive_root.path, "C:/");
  EXPECT_TRUE(drive_root.exists);
  EXPECT_TRUE(on_drive.exists);
  EXPECT_EQ(on_drive.path.substr(0, 3), "C:/");
  EXPECT_EQ(from_root.path, dir_.substr(0, 3));
}

}  // namespace
