// Directories with a drive letter, read from KELVO.CFG, in a DOS tree that
// holds the current directory: a file the tree lacks stops with 2, a
// directory it lacks with 3, as a look-up from "/" would, and nothing is made
// outside the tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

enum class Step {
  kInstall,            // I at the menu
  kInstallWithNotice,  // I, then Y at the question
  kConfigure,          // C: the summary, a key, then KELVO.DAT
};

struct DriveFailureCase {
  const char* name;
  std::string lord_dir;  // as KELVO.CFG holds them
  std::string game_dir;
  bool list_in_tree;
  bool log_in_tree;
  Step step;
  int exit_code;
};

void PrintTo(const DriveFailureCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kList = "ONE\r\n";
const std::string kLog = "Day one\r\n";

class DriveTreeFailure : public ::testing::TestWithParam<DriveFailureCase> {};

TEST_P(DriveTreeFailure, StopsWithTheNumberOfALookUpFromRoot) {
  const DriveFailureCase& c = GetParam();
  TempDir dir;
  const std::string drive = dir / "dos";
  const std::string lord = drive + "/Bbs/Lord";
  const std::string kelvo = drive + "/Bbs/Kelvo";
  for (const std::string& d : {drive, drive + "/Bbs", lord, kelvo}) MakeDirectory(d);
  if (c.list_in_tree) PutFile(lord + "/3RDPARTY.DAT", kList);
  if (c.log_in_tree) PutFile(lord + "/LOGNOW.TXT", kLog);
  PutFile(kelvo + "/KELVO.EXE", "MZ");
  PutFile(kelvo + "/KELVO.CFG", ConfigFile(c.lord_dir, c.game_dir));

  KcfgRun run(kelvo);
  ASSERT_TRUE(run.AwaitMenu());
  switch (c.step) {
    case Step::kInstall:
      ASSERT_TRUE(run.ConfigureFromFile());
      run.Press("i");
      break;
    case Step::kInstallWithNotice:
      ASSERT_TRUE(run.ConfigureFromFile());
      ASSERT_TRUE(run.InstallToQuestion()) << run.session().ScreenText();
      run.Press("Y");
      break;
    case Step::kConfigure:
      run.Press("c");
      ASSERT_TRUE(run.session().WaitForText(kAdvice2));
      run.Press(" ");
      break;
  }
  EXPECT_EQ(run.ExitCode(), c.exit_code);
  EXPECT_TRUE(ShowsRuntimeErrorOnce(run.session(), c.exit_code));

  // Nothing new in the tree or beside it, but KELVO.DAT, which Configure
  // made in the add-on's directory before Install, and the entry that
  // Install had written before the log was found missing.
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"dos"});
  EXPECT_EQ(ListDirectory(drive + "/Bbs"), (std::vector<std::string>{"Kelvo", "Lord"}));
  if (c.step == Step::kConfigure) {
    EXPECT_EQ(ListDirectory(kelvo), (std::vector<std::string>{"KELVO.CFG", "KELVO.EXE"}));
  } else {
    EXPECT_EQ(ListDirectory(kelvo),
              (std::vector<std::string>{"KELVO.CFG", "KELVO.EXE", "kelvo.dat"}));
    EXPECT_EQ(ReadFileBytes(kelvo + "/kelvo.dat"), kGameData);
  }
  if (c.list_in_tree) {
    const std::string list =
        c.step == Step::kInstallWithNotice ? kList + Entry(c.game_dir, c.lord_dir) : kList;
    EXPECT_EQ(ReadFileBytes(lord + "/3RDPARTY.DAT"), list);
  }
  if (c.log_in_tree) {
    EXPECT_EQ(ReadFileBytes(lord + "/LOGNOW.TXT"), kLog);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriveTreeFailure,
    ::testing::Values(DriveFailureCase{"ListMissingInTree", "C:\\BBS\\LORD\\", "C:\\BBS\\KELVO\\",
                                       false, true, Step::kInstall, 2},
                      DriveFailureCase{"LordDirectoryMissing", "C:\\BBS\\NOLORD\\",
                                       "C:\\BBS\\KELVO\\", true, true, Step::kInstall, 3},
                      DriveFailureCase{"LogMissingInTree", "c:\\bbs\\lord\\", "C:\\BBS\\KELVO\\",
                                       true, false, Step::kInstallWithNotice, 2},
                      DriveFailureCase{"GameDirectoryMissing", "C:\\BBS\\LORD\\",
                                       "C:\\BBS\\NOKELVO\\", true, true, Step::kConfigure, 3}),
    [](const ::testing::TestParamInfo<DriveFailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
