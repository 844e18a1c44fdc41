// The commands on a machine where others may have been at work: a link
// planted in a world-writable LORD directory, a KELVO.CFG whose directories
// hold byte 0, and another program appending to LORD's list while Install
// or Uninstall rewrites it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/binary_file.h"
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

// A busy writer: another program appends lines ";W<n>" to LORD's list the
// whole time a command reads and rewrites it, 1 ms apart for a while or
// without any pause. Every line it wrote must be in the list afterwards,
// once: the command either made its edit over all the lines written before
// it, or it stopped with 5 and wrote nothing, because the list would not
// hold still.
struct BusyWriterCase {
  const char* name;
  char key;   // 'i' Install or 'u' Uninstall
  int lines;  // written 1 ms apart, then the writer stops; 0: no pause, until the command ends
};

void PrintTo(const BusyWriterCase& c, std::ostream* os) {
  *os << c.name;
}

class BusyWriter : public ::testing::TestWithParam<BusyWriterCase> {};

std::string WriterLine(int n) {
  return ";W" + std::to_string(n) + "\r\n";
}

// Equal bytes; else where they part (the lists are megabytes: no diff).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size() << " are due; they part at byte "
         << at << ": has \"" << actual.substr(at, 40) << "\", want \"" << expected.substr(at, 40)
         << "\"";
}

TEST_P(BusyWriter, NoLineItWroteIsLost) {
  const BusyWriterCase& c = GetParam();
  const bool install = c.key == 'i';
  TempDir dir;
  std::string comments;
  for (int i = 0; comments.size() < (std::size_t{3} << 20); ++i) {
    comments += "; remark " + std::to_string(i) + ", kept as LORD's sysop wrote it\r\n";
  }
  const std::string before = install ? comments : comments + Entry();
  const std::string list = dir / "3RDPARTY.DAT";
  PutFile(list, before);
  PutFile(dir / "LOGNOW.TXT", "Day one\r\n");
  if (!install) PutFile(dir / "KELVO.DAT", kGameData);

  Options options = OptionsIn(dir.path());
  // The program at the lowest priority, so that a machine busy with other
  // tests holds up the program rather than the writer.
  options.child_setup = [] { (void)::setpriority(PRIO_PROCESS, 0, 19); };
  KcfgRun run(options);
  ASSERT_TRUE(run.AwaitMenu());
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::vector<int> written;  // the writer's own record of the lines it wrote whole
  std::thread writer([&] {
    // The writer ahead of the tests that run beside it (root may raise a
    // thread's priority): a writer without pause that the machine holds up
    // for a moment would let the list hold still.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
    while (!go) std::this_thread::yield();
    for (int n = 0; !stop && (c.lines == 0 || n < c.lines); ++n) {
      // As `echo ... >> 3RDPARTY.DAT` does: open, append, close.
      const int fd = ::open(list.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd >= 0) {
        const std::string line = WriterLine(n);
        if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
          written.push_back(n);
        }
        ::close(fd);
      }
      if (c.lines != 0) std::this_thread::sleep_for(1ms);
    }
  });
  run.Press(std::string(1, c.key));
  go = true;
  const std::string prompt = install ? "[Y/N]" : "<MORE>";
  const bool decided = run.session().WaitUntil(
      [&] {
        const std::string screen = run.session().ScreenText();
        return screen.find(prompt) != std::string::npos ||
               screen.find("Runtime error") != std::string::npos;
      },
      60s);
  stop = c.lines == 0;
  writer.join();
  ASSERT_TRUE(decided) << run.session().ScreenText();

  const bool edited = run.session().ScreenText().find(prompt) != std::string::npos;
  std::cout << c.name << ": " << (edited ? "the edit was made" : "stopped with 5") << "\n";
  if (edited && install) {
    ASSERT_TRUE(run.AnswerAndContinue("n"));
    EXPECT_EQ(run.Quit(), 0);
  } else if (edited) {
    run.Press(" ");
    ASSERT_TRUE(run.AwaitMenu());
    EXPECT_EQ(run.Quit(), 0);
  } else {
    EXPECT_EQ(run.ExitCode(), 5);
    EXPECT_TRUE(ShowsRuntimeErrorOnce(run.session(), 5));
  }
  EXPECT_TRUE(c.lines != 0 || !edited) << "a list that never held still was edited";

  const std::string after = ReadFileBytes(list);
  // How often each of the writer's lines is in the list.
  std::map<int, int> found;
  for (std::size_t at = after.find(";W"); at != std::string::npos; at = after.find(";W", at + 2)) {
    const std::size_t end = after.find("\r\n", at);
    if (end != std::string::npos && (at == 0 || after[at - 1] == '\n')) {
      ++found[std::stoi(after.substr(at + 2, end - at - 2))];
    }
  }
  std::size_t lost = 0;
  for (const int n : written) {
    if (found[n] != 1) ++lost;
  }
  EXPECT_EQ(lost, 0u) << lost << " of the " << written.size() << " lines the writer wrote are lost";
  std::string lines;
  for (const int n : written) lines += WriterLine(n);
  if (edited && install) {
    // The entry behind the lines written before the edit, the others behind it.
    const std::size_t entry = after.find(Entry());
    ASSERT_NE(entry, std::string::npos);
    EXPECT_TRUE(
        SameBytes(after.substr(0, entry) + after.substr(entry + Entry().size()), comments + lines));
  } else if (edited) {
    EXPECT_TRUE(SameBytes(after, comments + lines));
    EXPECT_FALSE(PathExists(dir / "KELVO.DAT"));
  } else {
    EXPECT_TRUE(SameBytes(after, before + lines));  // nothing written
    if (!install) {
      EXPECT_EQ(ReadFileBytes(dir / "KELVO.DAT"), kGameData);
    }
  }
  std::vector<std::string> names{"3RDPARTY.DAT", "LOGNOW.TXT"};
  if (!install && !edited) names.insert(names.begin() + 1, "KELVO.DAT");
  EXPECT_EQ(ListDirectory(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyWriter,
                         ::testing::Values(BusyWriterCase{"DuringInstall", 'i', 200},
                                           BusyWriterCase{"DuringUninstall", 'u', 200},
                                           // The limit: a list that never holds still.
                                           BusyWriterCase{"WithoutPauseDuringInstall", 'i', 0}),
                         [](const ::testing::TestParamInfo<BusyWriterCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace e2e
