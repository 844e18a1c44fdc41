// A real DOS as the reader of what kcfg writes. A DOS tree, as DOSBox mounts
// it for C:, is set up under a temporary directory with its host names in
// mixed case; kcfg runs in the add-on's directory and is given the
// directories as DOS sees them. Then DOSBox runs a batch file on that tree and
// DOS itself tells, with IF EXIST, TYPE and COPY, whether every path kcfg
// wrote leads where LORD and the add-on will look.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;

const char* const kDosBox = "/usr/bin/dosbox";

const std::string kListBefore = "; LORD's add-ons\r\nC:\\DOORS\\UTIL.EXE * C:\\BBS\\LORD\\\r\n";
const std::string kLogBefore = "Day one\r\n";

// The tree, host side: C:\BBS\LORD and C:\BBS\KELVO as DOS sees them.
struct DosTree {
  TempDir work;  // the tree, DOSBox's home and its configuration
  std::string drive = work / "dos";
  std::string lord = drive + "/Bbs/Lord";
  std::string kelvo = drive + "/Bbs/Kelvo";

  DosTree() {
    for (const std::string& d : {drive, drive + "/Bbs", lord, kelvo, work / "home"}) {
      MakeDirectory(d);
    }
    PutFile(lord + "/3rdparty.dat", kListBefore);
    PutFile(lord + "/LogNow.txt", kLogBefore);
    PutFile(kelvo + "/Kelvo.exe", "MZ");
  }
};

// A check that DOS makes: the label, then "yes" or "no" for whether the path
// exists, into C:\RESULT.TXT.
struct ExistsCheck {
  std::string label;
  std::string dos_path;
};

std::string BatchFile(const std::vector<ExistsCheck>& checks,
                      const std::vector<std::string>& more) {
  std::string batch = "@ECHO OFF\r\n";
  for (const ExistsCheck& c : checks) {
    batch += "IF EXIST " + c.dos_path + " ECHO " + c.label + " yes>> C:\\RESULT.TXT\r\n";
    batch += "IF NOT EXIST " + c.dos_path + " ECHO " + c.label + " no>> C:\\RESULT.TXT\r\n";
  }
  for (const std::string& line : more) batch += line + "\r\n";
  return batch;
}

// Runs the batch inside DOSBox with the tree mounted as C:, headless, and
// gives what it wrote into C:\RESULT.TXT.
std::string RunInDos(const DosTree& tree, const std::vector<ExistsCheck>& checks,
                     const std::vector<std::string>& more = {}) {
  WriteFileBytes(tree.drive + "/CHECK.BAT", BatchFile(checks, more));
  WriteFileBytes(tree.drive + "/RESULT.TXT", "");
  WriteFileBytes(tree.work / "dosbox.conf",
                 "[cpu]\ncycles=max\n[mixer]\nnosound=true\n[autoexec]\n"
                 "mount c \"" +
                     tree.drive + "\"\nc:\ncall CHECK.BAT\nexit\n");
  Options options;
  options.cwd = tree.work.path();
  options.program = kDosBox;
  options.args = {"-conf", tree.work / "dosbox.conf"};
  options.env = {"HOME=" + tree.work / "home", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  const StreamRun run = RunWithoutTerminal(options, "", 60s);
  EXPECT_FALSE(run.timed_out) << run.output;
  EXPECT_TRUE(run.status.exited && run.status.code == 0) << run.output;
  return ReadFileBytes(tree.drive + "/RESULT.TXT");
}

// The lines of a text, without their CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class DosBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PathExists(kDosBox))
      FAIL() << "needs DOSBox (Debian's dosbox): bash tools/run-tests installs it";
  }
};

TEST_F(DosBoxTest, DosFindsWhatConfigureAndInstallWroteAndUninstallTookOut) {
  DosTree tree;
  KcfgRun run(tree.kelvo);
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu());

  // Configure with the directories typed as DOS sees them, in either case and
  // with or without the final backslash; a directory the tree lacks is refused.
  run.Press("c");
  ASSERT_TRUE(run.Answer(kSysOpPrompt, "Sam Sysop"));
  ASSERT_TRUE(run.Answer(kBbsPrompt, "Castle BBS"));
  ASSERT_TRUE(run.Answer(kLordPrompt, "C:\\BBS\\LORDS"));
  ASSERT_TRUE(run.Answer(kLordPrompt, "C:\\BBS\\LORD", 2));
  ASSERT_TRUE(run.Answer(kKelvoPrompt, "c:\\bbs\\kelvo\\"));
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  EXPECT_EQ(CountOf(s.RawOutput(), "INVALID"), 1U);
  EXPECT_EQ(CountOf(s.RawOutput(), "VERIFIED!"), 2U);

  // The texts are kept as typed; the files land in the tree.
  const std::vector<std::string> config = Lines(ReadFileBytes(tree.kelvo + "/kelvo.cfg"));
  ASSERT_EQ(config, (std::vector<std::string>{"Sam Sysop", "Castle BBS", "C:\\BBS\\LORD\\",
                                              "c:\\bbs\\kelvo\\"}));
  EXPECT_EQ(ReadFileBytes(tree.kelvo + "/kelvo.dat"), kGameData);

  ASSERT_TRUE(run.InstallToQuestion()) << s.ScreenText();
  EXPECT_EQ(s.RowText(11), "Installed!");
  ASSERT_TRUE(run.AnswerAndContinue("Y"));
  const std::string installed = kListBefore + Entry("c:\\bbs\\kelvo\\", "C:\\BBS\\LORD\\");
  EXPECT_EQ(ReadFileBytes(tree.lord + "/3rdparty.dat"), installed);
  EXPECT_EQ(ReadFileBytes(tree.lord + "/LogNow.txt"), kLogBefore + kNotice);
  EXPECT_EQ(ListDirectory(tree.lord), (std::vector<std::string>{"3rdparty.dat", "LogNow.txt"}));

  // What DOS makes of the entry and of KELVO.CFG.
  const std::vector<std::string> list = Lines(ReadFileBytes(tree.lord + "/3rdparty.dat"));
  ASSERT_EQ(list.size(), 4U);
  const std::string& command = list[2];
  const std::size_t star = command.find(" * ");
  ASSERT_NE(star, std::string::npos) << command;
  const std::string program = command.substr(0, star);
  const std::string entry_lord_dir = command.substr(star + 3);
  const std::string& lord_dir = config[2];
  const std::string& game_dir = config[3];
  const std::string seen = RunInDos(tree,
                                    {{"program", program + ".EXE"},
                                     {"list", entry_lord_dir + "3RDPARTY.DAT"},
                                     {"log", entry_lord_dir + "LOGNOW.TXT"},
                                     {"lorddir", lord_dir + "NUL"},
                                     {"gamedir", game_dir + "NUL"},
                                     {"config", game_dir + "KELVO.CFG"},
                                     {"data", game_dir + "KELVO.DAT"}},
                                    {"TYPE " + entry_lord_dir + "3RDPARTY.DAT > C:\\LIST.TXT",
                                     "COPY /B " + game_dir + "KELVO.DAT C:\\DATA.BIN > NUL"});
  EXPECT_EQ(seen,
            "program yes\r\nlist yes\r\nlog yes\r\nlorddir yes\r\ngamedir yes\r\nconfig yes\r\n"
            "data yes\r\n");
  EXPECT_EQ(ReadFileBytes(tree.drive + "/LIST.TXT"), installed);
  EXPECT_EQ(ReadFileBytes(tree.drive + "/DATA.BIN"), kGameData);

  // Uninstall: DOS sees the list without the entry, and no KELVO.DAT.
  ASSERT_TRUE(run.UninstallAndContinue()) << s.ScreenText();
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_EQ(ReadFileBytes(tree.lord + "/3rdparty.dat"), kListBefore);
  EXPECT_EQ(ListDirectory(tree.kelvo), (std::vector<std::string>{"Kelvo.exe", "kelvo.cfg"}));
  const std::string after =
      RunInDos(tree, {{"data", game_dir + "KELVO.DAT"}, {"list", entry_lord_dir + "3RDPARTY.DAT"}},
               {"TYPE " + lord_dir + "3RDPARTY.DAT > C:\\LIST.TXT"});
  EXPECT_EQ(after, "data no\r\nlist yes\r\n");
  EXPECT_EQ(ReadFileBytes(tree.drive + "/LIST.TXT"), kListBefore);
}

}  // namespace
}  // namespace e2e
