// The commands on a machine where others may have been at work: a link
// planted in a world-writable LORD directory, a KELVO.CFG whose directories
// hold byte 0, and a LORD directory that every user may write, sticky as
// /tmp is. (Another program writing to LORD's list meanwhile:
// busy_writer_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;
using namespace std::string_literals;

constexpr uid_t kNobody = 65534;

// Root runs Install on a LORD directory that every user may write; another
// user has put a link to a file of root's in the list's place.
TEST(PlantedLink, InstallStopsWithError5AndLeavesBothAlone) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kSymbolicLinks); !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  const std::string secret = dir / "secret";
  PutFile(secret, "root's own\r\n");
  ::chmod(secret.c_str(), 0600);
  const std::string lord = dir / "lord";
  MakeDirectory(lord);
  ::chmod(lord.c_str(), 0777);
  const std::string list = lord + "/3RDPARTY.DAT";
  ASSERT_EQ(::symlink(secret.c_str(), list.c_str()), 0);
  ASSERT_EQ(::lchown(list.c_str(), kNobody, kNobody), 0);
  PutFile(lord + "/LOGNOW.TXT", "Day one\r\n");
  PutFile(dir / "KELVO.CFG", ConfigFile(lord + "/", dir.path() + "/"));

  KcfgRun run(dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.ConfigureFromFile());
  run.Press("i");
  EXPECT_EQ(run.ExitCode(), 5);
  EXPECT_TRUE(ShowsRuntimeErrorOnce(run.session(), 5));
  EXPECT_EQ(ReadFileBytes(secret), "root's own\r\n");
  char target[256] = {};
  ASSERT_GT(::readlink(list.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), secret);
  EXPECT_EQ(ListDirectory(lord), (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
}

// Directories of KELVO.CFG that hold byte 0 name nothing: no system call
// sees them cut there, so no other file is erased or rewritten.
struct ByteZeroCase {
  const char* name;
  std::string lord_dir;  // below the run's directory; "" for the run's directory
  std::string game_dir;
  std::string key;
  int exit_code;
};

void PrintTo(const ByteZeroCase& c, std::ostream* os) {
  *os << c.name;
}

class ByteZeroInConfig : public ::testing::TestWithParam<ByteZeroCase> {};

TEST_P(ByteZeroInConfig, NamesNoFile) {
  const ByteZeroCase& c = GetParam();
  TempDir dir;
  PutFile(dir / "victim", "keep me\r\n");
  PutFile(dir / "kelvo.dat", kGameData);
  PutFile(dir / "3RDPARTY.DAT", "ONE\r\n" + Entry());
  PutFile(dir / "LOGNOW.TXT", "Day one\r\n");
  const auto in_dir = [&](const std::string& d) { return d.empty() ? d : dir.path() + "/" + d; };
  PutFile(dir / "KELVO.CFG", ConfigFile(in_dir(c.lord_dir), in_dir(c.game_dir)));
  const std::vector<std::string> names = ListDirectory(dir.path());

  KcfgRun run(dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("c");
  ASSERT_TRUE(run.session().WaitForText(kAdvice2)) << run.session().ScreenText();
  run.Press(" ");
  if (c.key.empty()) {
    EXPECT_EQ(run.ExitCode(), c.exit_code);  // Configure's KELVO.DAT
  } else {
    ASSERT_TRUE(run.AwaitMenu()) << run.session().ScreenText();
    run.Press(c.key);
    EXPECT_EQ(run.ExitCode(), c.exit_code) << run.session().ScreenText();
  }
  EXPECT_EQ(ReadFileBytes(dir / "victim"), "keep me\r\n");
  EXPECT_EQ(ListDirectory(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(Cases, ByteZeroInConfig,
                         ::testing::Values(
                             // Cut at byte 0, KELVO.DAT would be "victim": Configure would find it
                             // in place, and Uninstall would erase it. It names nothing: Configure
                             // cannot create it.
                             ByteZeroCase{"KelvoDatIsNoOtherFile", "", "victim\0"s, "", 3},
                             // Cut at byte 0, the list would be "victim", rewritten by Install.
                             ByteZeroCase{"ListIsNoOtherFile", "victim\0"s, "", "i", 3}),
                         [](const ::testing::TestParamInfo<ByteZeroCase>& info) {
                           return info.param.name;
                         });

// A sysop who is not root installs into a LORD directory that every user may
// write, sticky as /tmp is, with root's list that every user may write: a
// rename over root's file is refused there, so the entry goes into the file
// itself.
TEST(StickyLordDirectory, InstallAsAnotherUserWritesRootsListInPlace) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixFileSystem); !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  const std::string lord = dir / "lord";
  MakeDirectory(lord);
  ASSERT_EQ(::chmod(lord.c_str(), 01777), 0);
  const std::string list = lord + "/3RDPARTY.DAT";
  const std::string before = "; LORD add-ons\r\nUTIL.EXE * C:\\LORD\\\r\n`2Some util\r\n";
  PutFile(list, before);
  ASSERT_EQ(::chmod(list.c_str(), 0666), 0);
  PutFile(lord + "/LOGNOW.TXT", "Day one\r\n");
  struct stat old_list {};
  ASSERT_EQ(::stat(list.c_str(), &old_list), 0);

  Options options = OptionsIn(lord);
  options.as_unprivileged_user = true;
  KcfgRun run(options);
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion()) << run.session().ScreenText();
  EXPECT_EQ(run.session().RowText(11), "Installed!");
  ASSERT_TRUE(run.AnswerAndContinue("n"));
  EXPECT_EQ(run.Quit(), 0);

  EXPECT_EQ(ReadFileBytes(list), before + Entry());
  struct stat new_list {};
  ASSERT_EQ(::stat(list.c_str(), &new_list), 0);
  EXPECT_EQ(new_list.st_ino, old_list.st_ino);  // the same file, still root's
  EXPECT_EQ(new_list.st_uid, 0u);
  EXPECT_EQ(ListDirectory(lord), (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
}

}  // namespace
}  // namespace e2e
