// The commands on a machine where others may have been at work: a link
// planted in a world-writable LORD directory, a KELVO.CFG whose directories
// hold byte 0, and another program appending to LORD's list while Install
// rewrites it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr uid_t kNobody = 65534;

// Root runs Install on a LORD directory that every user may write; another
// user has put a link to a file of root's in the list's place.
TEST(PlantedLink, InstallStopsWithError5AndLeavesBothAlone) {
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

// Another program appends lines to LORD's list while Install reads and
// rewrites it: the list is read again, and none of those lines is lost.
TEST(ConcurrentAppender, NoLineItWroteIsLost) {
  TempDir dir;
  std::string comments;
  for (int i = 0; comments.size() < (std::size_t{3} << 20); ++i) {
    comments += "; remark " + std::to_string(i) + ", kept as LORD's sysop wrote it\r\n";
  }
  const std::string list = dir / "3RDPARTY.DAT";
  PutFile(list, comments);
  PutFile(dir / "LOGNOW.TXT", "Day one\r\n");

  KcfgRun run(dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  constexpr int kLines = 6;
  std::atomic<bool> go{false};
  std::thread appender([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kLines; ++i) {
      // As `echo ... >> 3RDPARTY.DAT` does: open, append, close.
      const int fd = ::open(list.c_str(), O_WRONLY | O_APPEND);
      if (fd >= 0) {
        const std::string line = "OTHER" + std::to_string(i) + ".EXE\r\n";
        (void)::write(fd, line.data(), line.size());
        ::close(fd);
      }
      std::this_thread::sleep_for(1ms);  // well within one reading and writing of the list
    }
  });
  run.Press("i");
  go = true;
  appender.join();
  ASSERT_TRUE(run.session().WaitForRowText(14, "[Y/N]", 20s)) << run.session().ScreenText();
  ASSERT_TRUE(run.AnswerAndContinue("n"));
  EXPECT_EQ(run.Quit(), 0);

  const std::string after = ReadFileBytes(list);
  EXPECT_TRUE(after.starts_with(comments));
  for (int i = 0; i < kLines; ++i) {
    EXPECT_NE(after.find("OTHER" + std::to_string(i) + ".EXE\r\n"), std::string::npos)
        << "line " << i << " of the other program is lost";
  }
  EXPECT_EQ(CountOf(after, "KELVO * "), 1u);
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
}

}  // namespace
}  // namespace e2e
