// The file layer on Windows, on real files in a directory of the test's own:
// what the system's own rules add to the POSIX ones (attributes kept by the
// replacement, the read-only attribute, files another program holds open,
// names in code page 437 and in other letter cases, real drive letters,
// names without a directory, trees deeper than MAX_PATH).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "files/appended_text.h"
#include "files/dos_path.h"
#include "files/host_calls.h"
#include "files/new_text_file.h"
#include "files/replacement.h"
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
  files::host::Directory opened;
  EXPECT_EQ(files::host::OpenStart(directory, opened), files::HostError::kNone);
  EXPECT_EQ(files::host::ListDirectory(opened, names), files::HostError::kNone);
  std::erase_if(names, [](const std::string& n) { return n == "." || n == ".."; });
  std::sort(names.begin(), names.end());
  return names;
}

// The file layer's steps of a rewrite, each giving its answer rather than
// ending the program: the new content begun, written and put in place.
files::HostError Rewrite(files::Place place, const std::string& bytes) {
  files::Replacement replacement;
  files::ReplacementResult result = files::BeginReplacement(std::move(place), replacement);
  if (result.Succeeded()) {
    std::size_t written = 0;
    result.error = files::host::Write(replacement.file, bytes.data(), bytes.size(), written);
    if (result.Succeeded()) {
      result = files::CommitReplacement(replacement);
    } else {
      (void)files::host::Close(replacement.file);
    }
  }
  return result.error;
}

// The full path of a Windows program of the build, named as this system
// names it (the build's Z: is this system's root), taken once, before a
// test changes the current drive.
std::wstring ProgramPath(const char* path) {
  wchar_t full[MAX_PATH * 4] = {};
  const DWORD length = GetFullPathNameW(Wide(path).c_str(), MAX_PATH * 4, full, nullptr);
  return length == 0 ? std::wstring() : std::wstring(full, length);
}

const std::wstring& FileHolder() {
  static const std::wstring path = ProgramPath(KCFG_FILE_HOLDER);
  return path;
}

// The file holder (tests/windows/file_holder.cpp) holding a file, another
// program as far as the file layer can tell: it holds the file once it is
// constructed, and lets go after the time given, or never (-1) until it is
// ended when this object goes.
class HeldFile {
 public:
  HeldFile(const std::string& path, const char* how, int milliseconds) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (CreatePipe(&output_, &write_end, &inherited, 0) == 0) return;
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"\"" + FileHolder() + L"\" \"" + Wide(path) + L"\" " + Wide(how) +
                           L" " + std::to_wstring(milliseconds);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(write_end);
    if (started == 0) {
      ADD_FAILURE() << "cannot start the file holder (" << GetLastError() << ")";
      return;
    }
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    // Its word that it holds the file, with a deadline.
    std::string said;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      DWORD available = 0;
      if (PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr) == 0) break;
      if (available == 0) {
        Sleep(5);
        continue;
      }
      char buffer[64];
      DWORD got = 0;
      if (ReadFile(output_, buffer, sizeof buffer, &got, nullptr) == 0) break;
      said.append(buffer, got);
    }
    holding_ = said.rfind("held", 0) == 0;  // and a line end, CR LF or LF
    if (!holding_) ADD_FAILURE() << "the file holder said: " << said;
  }
  ~HeldFile() {
    if (process_ != nullptr) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 20000);
      CloseHandle(process_);
    }
    if (output_ != nullptr) CloseHandle(output_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool holding() const { return holding_; }

 private:
  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
  bool holding_ = false;
};

// Changes the current directory for as long as it lives.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path) {
    GetCurrentDirectoryW(MAX_PATH * 4, previous_);
    changed_ = SetCurrentDirectoryW(Wide(path).c_str()) != 0;
  }
  ~InDirectory() { SetCurrentDirectoryW(previous_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  bool changed() const { return changed_; }

 private:
  wchar_t previous_[MAX_PATH * 4] = {};
  bool changed_ = false;
};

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

// A list named without a directory, in the current directory (Configure not
// run, or an empty LORD directory): the new content takes its place there.
TEST_F(WindowsFileLayer, AFileNamedWithoutADirectoryIsReplaced) {
  WriteBytes(dir_ + "/3RDPARTY.DAT", "old\r\n");
  files::HostError error = files::HostError::kOther;
  {
    const InDirectory in_dir(dir_);
    ASSERT_TRUE(in_dir.changed());
    files::Place resolved = files::ResolveDosPath("3rdparty.dat");
    ASSERT_EQ(resolved.path, "3RDPARTY.DAT");
    error = Rewrite(std::move(resolved), "new\r\n");
  }
  EXPECT_EQ(error, files::HostError::kNone);
  EXPECT_EQ(ReadBytes(dir_ + "/3RDPARTY.DAT"), "new\r\n");
  EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"3RDPARTY.DAT"});
}

// A tree deeper than MAX_PATH (260 characters): a current directory of more
// than 200 characters, and below it a path of more than 100, each part found
// in another letter case; the file read, replaced, listed and erased there.
TEST_F(WindowsFileLayer, ATreeDeeperThanMaxPath) {
  std::string current = dir_;
  while (current.size() < dir_.size() + 200) {
    current += "/Current_directory_part_" + std::to_string(current.size());
    ASSERT_NE(CreateDirectoryW((L"\\\\?\\" + Wide(current)).c_str(), nullptr), 0) << current;
  }
  std::string below;  // a DOS path below the current directory, as typed
  std::string deep = current;
  while (below.size() < 120) {
    const std::string part = "Deep_part_" + std::to_string(below.size());
    deep += "/" + part;
    below += std::string(below.empty() ? "" : "\\") + "DEEP_PART_" + std::to_string(below.size());
    ASSERT_NE(CreateDirectoryW((L"\\\\?\\" + Wide(deep)).c_str(), nullptr), 0) << deep;
  }
  const std::string list = deep + "/3RDPARTY.DAT";
  ASSERT_GT(list.size(), std::size_t{300});
  WriteBytes("\\\\?\\" + list, "old\r\n");

  files::Place resolved;
  files::HostError replaced = files::HostError::kOther;
  std::vector<std::string> names;
  std::string after;
  files::HostError erased = files::HostError::kOther;
  {
    const InDirectory in_dir(current);
    ASSERT_TRUE(in_dir.changed());
    resolved = files::ResolveDosPath(below + "\\3rdparty.dat");
    replaced = Rewrite(files::ResolveDosPath(below + "\\3rdparty.dat"), "new\r\n");
    (void)files::host::ListDirectory(resolved.directory, names);
    files::host::File file;
    if (!Failed(files::host::Open(resolved.directory, resolved.name, files::host::Access::kRead,
                                  file))) {
      char buffer[16];
      std::size_t got = 0;
      (void)files::host::Read(file, buffer, sizeof buffer, got);
      after.assign(buffer, got);
      (void)files::host::Close(file);
    }
    erased = files::host::Unlink(resolved.directory, resolved.name);
  }
  EXPECT_EQ(resolved.error, files::HostError::kNone);
  EXPECT_TRUE(resolved.exists);
  EXPECT_EQ(replaced, files::HostError::kNone);
  EXPECT_EQ(after, "new\r\n");
  std::erase_if(names, [](const std::string& n) { return n == "." || n == ".."; });
  EXPECT_EQ(names, std::vector<std::string>{"3RDPARTY.DAT"});
  EXPECT_EQ(erased, files::HostError::kNone);
  EXPECT_EQ(ReadBytes("\\\\?\\" + list), "<missing>");
}

// Another program holds the file for a moment: opening, replacing and
// erasing wait for it, up to about two seconds; one that never lets go gets
// access denied, and the file is as it was, with no new file beside it.
struct HeldCase {
  const char* name;
  const char* how;    // how the holder holds the file (tests/windows/file_holder.cpp)
  int lets_go_after;  // milliseconds, or -1: never
  enum Operation { kOpen, kReplace, kErase } operation;
  files::HostError error;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowsHeldFile : public WindowsFileLayer, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(WindowsHeldFile, IsWaitedForAboutTwoSeconds) {
  const HeldCase& c = GetParam();
  const std::string path = dir_ + "/3RDPARTY.DAT";
  WriteBytes(path, "old\r\n");
  files::HostError error = files::HostError::kOther;
  {
    const HeldFile held(path, c.how, c.lets_go_after);
    ASSERT_TRUE(held.holding()) << "the file holder does not hold " << path;
    files::Place place = files::ResolveDosPath(path);
    ASSERT_EQ(place.error, files::HostError::kNone);
    switch (c.operation) {
      case HeldCase::kOpen: {
        files::host::File file;
        error = files::host::Open(place.directory, place.name, files::host::Access::kRead, file);
        if (file.IsOpen()) (void)files::host::Close(file);
        break;
      }
      case HeldCase::kReplace:
        error = Rewrite(std::move(place), "new\r\n");
        break;
      case HeldCase::kErase:
        error = files::host::Unlink(place.directory, place.name);
        break;
    }
  }
  EXPECT_EQ(error, c.error);
  const bool changed = c.error == files::HostError::kNone && c.operation != HeldCase::kOpen;
  const std::string old_bytes = "old\r\n";
  const std::string new_bytes = c.operation == HeldCase::kErase ? "<missing>" : "new\r\n";
  EXPECT_EQ(ReadBytes(path), changed ? new_bytes : old_bytes);
  EXPECT_EQ(NamesIn(dir_), changed && c.operation == HeldCase::kErase
                               ? std::vector<std::string>{}
                               : std::vector<std::string>{"3RDPARTY.DAT"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsHeldFile,
    ::testing::Values(
        HeldCase{"OpenedForReading", "share-nothing", 300, HeldCase::kOpen,
                 files::HostError::kNone},
        HeldCase{"Replaced", "share-read", 300, HeldCase::kReplace, files::HostError::kNone},
        HeldCase{"ReplacedNever", "share-read", -1, HeldCase::kReplace,
                 files::HostError::kAccessDenied},
        HeldCase{"Erased", "share-nothing", 300, HeldCase::kErase, files::HostError::kNone},
        HeldCase{"ErasedNever", "share-nothing", -1, HeldCase::kErase,
                 files::HostError::kAccessDenied}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

TEST_F(WindowsFileLayer, AFileWrittenWholeKeepsItsNameAndAttributes) {
  const std::string path = dir_ + "/Mixed.Cfg";
  WriteBytes(path, "old\r\n");
  ASSERT_NE(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN), 0);

  files::NewTextFile file;
  files::CreateTextFile(file, dir_ + "\\MIXED.CFG");
  files::WriteRawText(file, "new\r\n");
  files::CloseTextFile(file);

  EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"Mixed.Cfg"});
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  EXPECT_NE(GetFileAttributesW(Wide(path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);
}

TEST_F(WindowsFileLayer, ANewFileGetsTheSpellingGiven) {
  files::NewTextFile file;
  files::CreateTextFile(file, dir_ + "\\kelvo.cfg");
  files::WriteTextLines(file, "line");
  files::CloseTextFile(file);
  EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"kelvo.cfg"});
  EXPECT_EQ(ReadBytes(dir_ + "/kelvo.cfg"), "line\r\n");
}

TEST_F(WindowsFileLayer, TheReadOnlyAttributeRefusesTheReplacement) {
  const std::string path = dir_ + "/3RDPARTY.DAT";
  WriteBytes(path, "old\r\n");
  ASSERT_NE(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY), 0);

  files::Replacement replacement;
  const files::Place place = files::ResolveDosPath(path);
  EXPECT_EQ(files::host::CanWrite(place.directory, place.name), files::HostError::kAccessDenied);
  const files::ReplacementResult begun =
      files::BeginReplacement(files::ResolveDosPath(path), replacement);
  EXPECT_EQ(begun.error, files::HostError::kAccessDenied);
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
  files::ReplacementResult result =
      files::BeginReplacement(files::ResolveDosPath(path), replacement);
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

  files::AppendedText file;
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
    const files::Place resolved = files::ResolveDosPath(dir_ +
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
    const files::Place resolved = files::ResolveDosPath(dir_ + c.path);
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

  const files::Place in_tree = files::ResolveDosPath("C:\\BBS\\LORD\\3RDPARTY.DAT");
  const files::Place drive_root = files::ResolveDosPath("c:\\");
  const files::Place on_drive = files::ResolveDosPath("C:\\WINDOWS\\SYSTEM32");
  const files::Place from_root = files::ResolveDosPath("\\");
  SetCurrentDirectoryW(previous);

  EXPECT_EQ(in_tree.error, files::HostError::kNone);
  EXPECT_EQ(in_tree.path, dir_ + "/dos/Bbs/Lord/3RDPARTY.DAT");
  EXPECT_EQ(drive_root.path, "C:/");
  EXPECT_TRUE(drive_root.exists);
  EXPECT_TRUE(on_drive.exists);
  EXPECT_EQ(on_drive.path.substr(0, 3), "C:/");
  EXPECT_EQ(from_root.path, dir_.substr(0, 3));
}

// The current drive's root counts as any other directory above the current
// one: in a tree that DOSBox mounts whole as its drive (here the test's own
// drive), another letter's path is found below it.
TEST_F(WindowsFileLayer, TheCurrentDrivesRootHoldsAnotherLettersPath) {
  CreateDirectoryW(Wide(dir_ + "/Lord").c_str(), nullptr);
  CreateDirectoryW(Wide(dir_ + "/Kelvo").c_str(), nullptr);
  WriteBytes(dir_ + "/Lord/3RDPARTY.DAT", "x");
  // The test's directory as a DOS path on a drive that is not there, below
  // the drive's root: "Q:\USERS\...\LORD\3RDPARTY.DAT".
  std::string typed = "Q:" + dir_.substr(2) + "/LORD/3rdparty.dat";
  std::replace(typed.begin(), typed.end(), '/', '\\');
  files::Place resolved;
  {
    const InDirectory in_dir(dir_ + "/Kelvo");
    ASSERT_TRUE(in_dir.changed());
    resolved = files::ResolveDosPath(typed);
  }
  EXPECT_EQ(resolved.error, files::HostError::kNone) << typed;
  EXPECT_TRUE(resolved.exists);
  EXPECT_EQ(resolved.path, dir_ + "/Lord/3RDPARTY.DAT");
}

}  // namespace

namespace {

// The names of the scratch files of this process in the temporary directory.
std::vector<std::wstring> ScratchFilesOfThisProcess() {
  wchar_t directory[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  const std::wstring pattern = std::wstring(directory, length) + L"kcfg-scratch-" +
                               std::to_wstring(GetCurrentProcessId()) + L"-*";
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
  return names;
}

// Bytes held for an in-place write beyond what memory holds go to a scratch
// file, which reads back as written and is gone once closed.
TEST(WindowsScratchFile, HoldsWhatIsWrittenAndGoesWhenClosed) {
  files::host::File scratch;
  ASSERT_EQ(files::host::CreateScratch(scratch), files::HostError::kNone);
  EXPECT_EQ(ScratchFilesOfThisProcess().size(), 1u);
  const std::string bytes(3 << 20, 'k');
  std::size_t written = 0;
  ASSERT_EQ(files::host::Write(scratch, bytes.data(), bytes.size(), written),
            files::HostError::kNone);
  EXPECT_EQ(written, bytes.size());
  ASSERT_EQ(files::host::SeekTo(scratch, 1 << 20), files::HostError::kNone);
  std::string back(16, '\0');
  std::size_t got = 0;
  ASSERT_EQ(files::host::Read(scratch, back.data(), back.size(), got), files::HostError::kNone);
  EXPECT_EQ(back.substr(0, got), std::string(16, 'k'));
  ASSERT_EQ(files::host::Close(scratch), files::HostError::kNone);
  EXPECT_TRUE(ScratchFilesOfThisProcess().empty());
}

}  // namespace
