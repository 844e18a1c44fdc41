// kcfg.exe's file layer end to end, under wine, as the smoke test runs it
// (KCFG_BINARY; without a Windows program there every test here is
// skipped): a list in
// the current directory, named without a directory; a tree deeper than
// MAX_PATH; a list that another program holds for a moment, or for good
// (the file holder of the Windows build, tests/windows/file_holder.cpp),
// and one that adds a line to it before it lets go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/harness/windows_program.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;
using Clock = std::chrono::steady_clock;

// The file holder of the build that made the kcfg.exe under test.
std::string FileHolder() {
  const std::string exe = ProgramUnderTest("KCFG_BINARY", KCFG_BINARY);
  return exe.substr(0, exe.find_last_of('/') + 1) + "tests/windows/kcfg_file_holder.exe";
}

// The file holder holding `path` as `how` says, from when it is constructed
// (once it has said so) until it lets go after `milliseconds`, or never (-1)
// until this object goes and ends it. With `line`, it holds the file open for
// appending and appends the line and CR LF just before it lets go.
class HeldFile {
 public:
  HeldFile(const std::string& path, const char* how, int milliseconds,
           const std::string& line = "") {
    int out[2];
    if (pipe(out) != 0) return;
    std::vector<std::string> args = CommandThatRuns(FileHolder());
    args.insert(args.end(), {WindowsPathOf(path), how, std::to_string(milliseconds)});
    if (!line.empty()) args.push_back(line);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string said;
    const auto end = Clock::now() + 20s;
    char buffer[64];
    while (said.find('\n') == std::string::npos && Clock::now() < end) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0 && !(n < 0 && errno == EINTR)) break;
      if (n > 0) said.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    holding_ = said.rfind("held", 0) == 0;
  }
  ~HeldFile() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = NoWindowsProgramUnderTest(); !why.empty()) GTEST_SKIP() << why;
  }
};

// Install before any Configure: the list and the log in the current
// directory, named without a directory.
TEST_F(WindowsFiles, InstallIntoTheListOfTheCurrentDirectory) {
  TempDir dir;
  const std::string list = "; LORD add-ons\r\n";
  PutFile(dir / "3RDPARTY.DAT", list);
  PutFile(dir / "LOGNOW.TXT", "Day one\r\n");
  KcfgRun run(dir.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  ASSERT_TRUE(run.InstallToQuestion()) << s.ScreenText();
  EXPECT_EQ(s.RowText(11), "Installed!");
  ASSERT_TRUE(run.AnswerAndContinue("Y")) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(dir / "3RDPARTY.DAT"), list + Entry());
  EXPECT_EQ(ReadFileBytes(dir / "LOGNOW.TXT"), "Day one\r\n" + kNotice);
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
  EXPECT_EQ(run.Quit(), 0);
}

// The list in two spellings side by side, as wine's file system may hold
// it: the one spelled as kcfg spells it gets the entry, the other stays as
// it was, and no file is left beside them. (The new list once went in by
// ReplaceFileW, which under wine failed there with
// ERROR_UNABLE_TO_MOVE_REPLACEMENT, the list moved away and the new content
// under its temporary name, which kcfg then deleted.)
TEST_F(WindowsFiles, InstallIntoOneOfTwoSpellingsOfTheList) {
  TempDir dir;
  const std::string upper = "; LORD add-ons, upper case\r\n";
  const std::string lower = "; LORD add-ons, lower case\r\n";
  MakeDirectory(dir / "LORD");
  MakeDirectory(dir / "GAME");
  PutFile(dir / "LORD/3RDPARTY.DAT", upper);
  PutFile(dir / "LORD/3rdparty.dat", lower);
  PutFile(dir / "GAME/KELVO.DAT", kGameData);
  PutFile(dir / "KELVO.CFG", ConfigFile("LORD\\", "GAME\\"));
  KcfgRun run(dir.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  ASSERT_TRUE(run.ConfigureFromFile()) << s.ScreenText();
  ASSERT_TRUE(run.InstallToQuestion()) << s.ScreenText();
  ASSERT_TRUE(run.AnswerAndContinue("N")) << s.ScreenText();
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_EQ(ReadFileBytes(dir / "LORD/3rdparty.dat"), lower + Entry("GAME\\", "LORD\\"));
  EXPECT_EQ(ReadFileBytes(dir / "LORD/3RDPARTY.DAT"), upper);
  EXPECT_EQ(ListDirectory(dir / "LORD"),
            (std::vector<std::string>{"3RDPARTY.DAT", "3rdparty.dat"}));
}

// A current directory of more than 200 characters, and a LORD directory of
// more than 100 below it: the list's path is longer than 300 characters.
TEST_F(WindowsFiles, InstallAndUninstallInATreeDeeperThanMaxPath) {
  TempDir dir;
  std::string current = dir.path();
  while (current.size() < dir.path().size() + 200) {
    current += "/current_part_" + std::to_string(current.size());
    MakeDirectory(current);
  }
  std::string lord_dir;  // as typed, below the current directory
  std::string lord = current;
  while (lord_dir.size() < 110) {
    const std::string part = "LORD_PART_" + std::to_string(lord_dir.size());
    lord += "/" + part;
    lord_dir += part + "\\";
    MakeDirectory(lord);
  }
  const std::string list = "; LORD add-ons\r\n";
  PutFile(lord + "/3RDPARTY.DAT", list);
  MakeDirectory(current + "/GAME");
  PutFile(current + "/GAME/KELVO.DAT", kGameData);
  PutFile(current + "/KELVO.CFG", ConfigFile(lord_dir, "GAME\\"));
  ASSERT_GT(WindowsPathOf(lord + "/3RDPARTY.DAT").size(), std::size_t{300});

  KcfgRun run(current);
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  ASSERT_TRUE(run.ConfigureFromFile()) << s.ScreenText();
  ASSERT_TRUE(run.InstallToQuestion()) << s.ScreenText();
  ASSERT_TRUE(run.AnswerAndContinue("N")) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(lord + "/3RDPARTY.DAT"), list + Entry("GAME\\", lord_dir));
  ASSERT_TRUE(run.UninstallAndContinue()) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(lord + "/3RDPARTY.DAT"), list);
  EXPECT_EQ(ListDirectory(lord), std::vector<std::string>{"3RDPARTY.DAT"});
  EXPECT_EQ(ListDirectory(current + "/GAME"), std::vector<std::string>{});
  EXPECT_EQ(run.Quit(), 0);
}

// The list held by another program that lets no one delete or rename it
// (LORD writing it, say): Install waits for it, about two seconds at most.
struct HeldCase {
  const char* name;
  int lets_go_after;  // milliseconds, or -1: never
  bool installed;     // else the failure stop with 5
};

void PrintTo(const HeldCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowsHeldList : public WindowsFiles, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(WindowsHeldList, InstallWaitsForIt) {
  const HeldCase& c = GetParam();
  TempDir dir;
  const std::string list = "; LORD add-ons\r\n";
  PutFile(dir / "3RDPARTY.DAT", list);
  PutFile(dir / "LOGNOW.TXT", "Day one\r\n");
  KcfgRun run(dir.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  {
    const HeldFile held(dir / "3RDPARTY.DAT", "share-read", c.lets_go_after);
    ASSERT_TRUE(held.holding()) << "the file holder does not hold the list";
    run.Press("i");
    if (c.installed) {
      ASSERT_TRUE(s.WaitForRowText(14, "[Y/N]")) << s.ScreenText();
    } else {
      EXPECT_EQ(run.ExitCode(), 5) << s.ScreenText();
      EXPECT_TRUE(ShowsRuntimeErrorOnce(s, 5));
    }
  }
  if (c.installed) {
    ASSERT_TRUE(run.AnswerAndContinue("N")) << s.ScreenText();
    EXPECT_EQ(run.Quit(), 0);
  }
  EXPECT_EQ(ReadFileBytes(dir / "3RDPARTY.DAT"), c.installed ? list + Entry() : list);
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsHeldList,
                         ::testing::Values(HeldCase{"LetGoAfter300Milliseconds", 300, true},
                                           HeldCase{"NeverLetGo", -1, false}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                           return std::string(info.param.name);
                         });

// The list held by another program that writes to it meanwhile (LORD or
// another add-on's setup adding its line) and lets no one delete or rename
// it until it lets go: its line is kept, once, and the command's edit is
// made on the list as it left it; a holder that never lets go gets 5, and
// the list stays as it is.
enum class ListCommand { kInstall, kUninstall };

struct WrittenCase {
  std::string name;
  ListCommand command;
  const char* how;    // the holder's sharing
  int lets_go_after;  // milliseconds, or -1: never
};

void PrintTo(const WrittenCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<WrittenCase> WrittenCases() {
  struct Sharing {
    const char* name;
    const char* how;
  };
  const Sharing sharings[] = {{"ShareRead", "share-read"},
                              {"ShareReadWrite", "share-read-write"},
                              {"ShareReadWriteDelete", "share-read-write-delete"}};
  struct Time {
    const char* name;
    int milliseconds;
  };
  const Time times[] = {
      {"LetGoAfter300Milliseconds", 300}, {"LetGoAfter1500Milliseconds", 1500}, {"NeverLetGo", -1}};
  std::vector<WrittenCase> cases;
  for (const ListCommand command : {ListCommand::kInstall, ListCommand::kUninstall}) {
    for (const Sharing& sharing : sharings) {
      for (const Time& time : times) {
        const std::string verb = command == ListCommand::kInstall ? "Install" : "Uninstall";
        cases.push_back({verb + sharing.name + time.name, command, sharing.how, time.milliseconds});
      }
    }
  }
  return cases;
}

class WindowsHeldListWrittenTo : public WindowsFiles,
                                 public ::testing::WithParamInterface<WrittenCase> {};

TEST_P(WindowsHeldListWrittenTo, KeepsTheHoldersLine) {
  const WrittenCase& c = GetParam();
  const bool install = c.command == ListCommand::kInstall;
  const bool lets_go = c.lets_go_after >= 0;
  TempDir dir;
  const std::string list = "; LORD add-ons\r\nUTIL.EXE * C:\\LORD\\\r\n`2Some util\r\n";
  const std::string before = install ? list : list + Entry();
  const std::string holders_line = "OTHER.EXE * C:\\LORD\\";
  PutFile(dir / "3RDPARTY.DAT", before);
  PutFile(dir / "LOGNOW.TXT", "Day one\r\n");
  KcfgRun run(dir.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  {
    const HeldFile held(dir / "3RDPARTY.DAT", c.how, c.lets_go_after, holders_line);
    ASSERT_TRUE(held.holding()) << "the file holder does not hold the list";
    run.Press(install ? "i" : "u");
    if (!lets_go) {
      EXPECT_EQ(run.ExitCode(), 5) << s.ScreenText();
      EXPECT_TRUE(ShowsRuntimeErrorOnce(s, 5));
    } else if (install) {
      ASSERT_TRUE(s.WaitForRowText(14, "[Y/N]")) << s.ScreenText();
    } else {
      ASSERT_TRUE(s.WaitForRowText(kBelowMenuRow + 1, "<MORE>")) << s.ScreenText();
      EXPECT_EQ(s.RowText(kBelowMenuRow), "Uninstalled!");
    }
  }
  if (lets_go) {
    if (install) {
      EXPECT_EQ(s.RowText(11), "Installed!");
      ASSERT_TRUE(run.AnswerAndContinue("N")) << s.ScreenText();
    } else {
      run.Press(" ");
      ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
    }
    EXPECT_EQ(run.Quit(), 0);
  }
  const std::string after =
      !lets_go ? before : list + holders_line + "\r\n" + (install ? Entry() : "");
  EXPECT_EQ(ReadFileBytes(dir / "3RDPARTY.DAT"), after);
  EXPECT_EQ(ReadFileBytes(dir / "LOGNOW.TXT"), "Day one\r\n");
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsHeldListWrittenTo, ::testing::ValuesIn(WrittenCases()),
                         [](const ::testing::TestParamInfo<WrittenCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace e2e
