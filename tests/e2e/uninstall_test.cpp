// Uninstall (key U): which lines leave LORD's list, the game data file, the
// list without an entry, the screen, and the failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

// LORD's list and the game data file in the current directory, where
// Uninstall looks for both when Configure has not run.
struct HostDir {
  // The directory comes first because members are initialized in the order they are declared, and
  // the two paths below are built from it.
  TempDir dir;
  std::string list = dir / "3RDPARTY.DAT";
  std::string data = dir / "KELVO.DAT";
  // Both paths are already set when this body runs. With with_data false, data still names the
  // place of the game data file, so a test can put something else there or check that nothing
  // appears.
  explicit HostDir(const std::string& list_bytes, bool with_data = true) {
    PutFile(list, list_bytes);
    if (with_data) PutFile(data, kGameData);
  }
};

// Longer than the 255 characters that are searched for the marker, so a line cut at that length
// would show in the list written back.
const std::string kLongLine(400, 'L');

// --- The last marker line and the line after it go ---------------------------

class UninstallRemovesEntry : public ::testing::TestWithParam<BytesCase> {};

// Each case gives the bytes of the list before one Uninstall and the bytes expected after it. The
// game data file is present every time and has to go along with the entry.
TEST_P(UninstallRemovesEntry, OtherLinesStayInOrder) {
  const BytesCase& c = GetParam();
  HostDir host(c.before);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.UninstallAndContinue()) << run.session().ScreenText();
  EXPECT_EQ(ReadFileBytes(host.list), c.after);
  EXPECT_FALSE(PathExists(host.data));
  // The listing shows that the list stays as a file even when no line is left in it, as in
  // OnlyTheEntry, and that no working file remains beside it.
  EXPECT_EQ(ListDirectory(host.dir.path()), std::vector<std::string>{"3RDPARTY.DAT"});
  EXPECT_EQ(run.Quit(), 0);
}

// An entry is two lines, the marker line and the title, so two lines go, or one when the marker is
// last. Lines are written back with CR LF: THREE without a line end gains one, and a CR alone
// counts as a line end and becomes CR LF, while an LF alone stays inside its line. For the limit
// of 255, 250 x's put KELVO at characters 251 to 255, which is a marker; 251 x's put it at 252 to
// 256, so its last letter falls outside and the line is none.
INSTANTIATE_TEST_SUITE_P(
    Lists, UninstallRemovesEntry,
    ::testing::Values(
        BytesCase{"OnlyTheEntry", Entry(), ""},
        BytesCase{"EntryAfterEmptyLine", "\r\n" + Entry(), "\r\n"},
        BytesCase{"EntryFollowedByOtherLines", "ONE\r\n" + Entry() + "TWO\r\nTHREE",
                  "ONE\r\nTWO\r\nTHREE\r\n"},
        BytesCase{"MarkerIsLastLine", "ONE\r\nTWO\r\nKELVO * \r\n", "ONE\r\nTWO\r\n"},
        BytesCase{"MarkerIsLastLineWithoutLineEnd", "ONE\r\nKELVO", "ONE\r\n"},
        // The line after the marker goes, whatever it holds.
        BytesCase{"LineAfterMarkerIsNoTitle", "KELVO * \r\nTWO\r\nTHREE\r\n", "THREE\r\n"},
        BytesCase{"CommentLineHoldingMarker", "; KELVO was here\r\nNEXT\r\nLAST\r\n", "LAST\r\n"},
        BytesCase{"OtherAddOnHoldingMarker",
                  "ONE\r\nC:\\DOORS\\KELVOTOOLS\\TOOL * C:\\LORD\\\r\n`2Tool\r\nTWO\r\n",
                  "ONE\r\nTWO\r\n"},
        BytesCase{"LowerCaseLinesStay", "kelvo\r\n" + Entry() + "Kelvothar\r\n",
                  "kelvo\r\nKelvothar\r\n"},
        BytesCase{"CrAloneAndLfInsideLines", "ONE\rTWO\nSTILL TWO\r\n" + Entry(),
                  "ONE\r\nTWO\nSTILL TWO\r\n"},
        BytesCase{"FortyLinesEntryInTheMiddle", CountedLines(20) + Entry() + CommentLines(18),
                  CountedLines(20) + CommentLines(18)},
        BytesCase{"LineOf400Characters", kLongLine + "\r\n" + Entry() + kLongLine + "\r\n",
                  kLongLine + "\r\n" + kLongLine + "\r\n"},
        // Only the first 255 characters are looked at for the marker.
        // (behind the entry, so that as a marker it would be the last one)
        BytesCase{"MarkerPastCharacter255IsNoMarker",
                  Entry() + std::string(251, 'x') + "KELVO\r\nONE\r\n",
                  std::string(251, 'x') + "KELVO\r\nONE\r\n"},
        BytesCase{"MarkerEndingAtCharacter255",
                  "ONE\r\n" + std::string(250, 'x') + "KELVO" + kLongLine + "\r\nTITLE\r\nTWO\r\n",
                  "ONE\r\nTWO\r\n"},
        // Bytes from the end-of-file mark on stay behind the lines; a marker
        // among them is never read.
        BytesCase{"EndMarkAndBytesBehindIt", "ONE\r\n" + Entry() + "TWO\r\n\x1aKELVO * \r\n\0\xff"s,
                  "ONE\r\nTWO\r\n\x1aKELVO * \r\n\0\xff"s},
        BytesCase{"EndMarkRightAfterEntry", "ONE\r\n" + Entry() + "\x1a", "ONE\r\n\x1a"}),
    CaseName);

// Of the six lines, the first and the fourth hold the marker. The first Uninstall takes lines four
// and five, the second takes lines one and two, and the third finds no marker and ends the
// program.
TEST(Uninstall, TwoMarkerLinesLastGoesFirst) {
  HostDir host("FIRST KELVO\r\nFIRST TITLE\r\nMIDDLE\r\nSECOND KELVO\r\nSECOND TITLE\r\nLAST\r\n");
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.UninstallAndContinue());
  EXPECT_EQ(ReadFileBytes(host.list), "FIRST KELVO\r\nFIRST TITLE\r\nMIDDLE\r\nLAST\r\n");
  EXPECT_FALSE(PathExists(host.data));
  // The same program runs on, so it has to read the list anew. The game data file went the first
  // time, and its absence must not stop the second removal.
  ASSERT_TRUE(run.UninstallAndContinue());
  EXPECT_EQ(ReadFileBytes(host.list), "MIDDLE\r\nLAST\r\n");
  // None left now.
  run.Press("u");
  // With no marker found the program ends by itself with 0, so this test sends no quit key.
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.session().RowText(kBelowMenuRow),
            "The castle of the Kelvothar has never been installed!");
  EXPECT_EQ(ReadFileBytes(host.list), "MIDDLE\r\nLAST\r\n");
}

// --- Install, then Uninstall: the list as it was ------------------------------

class InstallThenUninstall : public ::testing::TestWithParam<BytesCase> {};

// The expected bytes can differ from those at the start, because the lines are written back with
// CR LF: TWO without a line end comes back with one.
TEST_P(InstallThenUninstall, ListComesBack) {
  const BytesCase& c = GetParam();
  HostDir host(c.before);
  PutFile(host.dir / "LOGNOW.TXT", "");
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion());
  ASSERT_TRUE(run.AnswerAndContinue("n"));
  // In most cases the list is expected back exactly as it began, so an Install and an Uninstall
  // that both did nothing would pass without this check.
  ASSERT_NE(ReadFileBytes(host.list), c.after);
  ASSERT_TRUE(run.UninstallAndContinue());
  EXPECT_EQ(ReadFileBytes(host.list), c.after);
  EXPECT_FALSE(PathExists(host.data));
  EXPECT_EQ(run.Quit(), 0);
}

// In the last case a KELVO stands behind the end-of-file mark. Install has to put its entry before
// the mark, where Uninstall reads it, and both have to carry the mark and the bytes behind it
// along unchanged.
INSTANTIATE_TEST_SUITE_P(
    Lists, InstallThenUninstall,
    ::testing::Values(BytesCase{"TwoLines", "ONE\r\nTWO\r\n", "ONE\r\nTWO\r\n"},
                      BytesCase{"CommentsAndEmptyLines", "; LORD utils\r\n\r\nONE\r\n;\r\n",
                                "; LORD utils\r\n\r\nONE\r\n;\r\n"},
                      // An empty file reads as one empty line, which stays.
                      BytesCase{"EmptyFile", "", "\r\n"},
                      BytesCase{"LastLineWithoutLineEnd", "ONE\r\nTWO", "ONE\r\nTWO\r\n"},
                      BytesCase{"FortyLines", CountedLines(16) + CommentLines(24),
                                CountedLines(16) + CommentLines(24)},
                      BytesCase{"LineOf400Characters", "ONE\r\n" + kLongLine + "\r\n",
                                "ONE\r\n" + kLongLine + "\r\n"},
                      BytesCase{"EndMarkAndBytesBehindIt", "ONE\r\n\x1a\x1a tail\r\nKELVO",
                                "ONE\r\n\x1a\x1a tail\r\nKELVO"}),
    CaseName);

// --- No marker line: never installed ------------------------------------------

class UninstallWithoutMarker : public ::testing::TestWithParam<BytesCase> {};

// Both states are taken before the program starts, so the comparison at the end covers the whole
// run and not just the key press.
TEST_P(UninstallWithoutMarker, SaysSoAndEndsTouchingNothing) {
  HostDir host(GetParam().before);
  const FileState list_before = StateOf(host.list);
  const FileState data_before = StateOf(host.data);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("u");
  EXPECT_EQ(run.ExitCode(), 0);

  const PtySession& s = run.session();
  EXPECT_EQ(s.RowText(0), kMenuTopRow);  // no clearing
  EXPECT_EQ(s.RowText(kBelowMenuRow), "The castle of the Kelvothar has never been installed!");
  EXPECT_TRUE(ShowsInColour(s, kBelowMenuRow, 0, "The castle", 2));
  for (int row = kBelowMenuRow + 1; row < 25; ++row) EXPECT_EQ(s.RowText(row), "") << row;
  // The raw output is searched as well as the screen, because a prompt that was shown and then
  // wiped would no longer stand in any row.
  EXPECT_EQ(s.RawOutput().find("MORE"), std::string::npos);

  EXPECT_EQ(StateOf(host.list), list_before);
  EXPECT_EQ(StateOf(host.data), data_before);
  EXPECT_EQ(ListDirectory(host.dir.path()),
            (std::vector<std::string>{"3RDPARTY.DAT", "KELVO.DAT"}));
}

// Only the before bytes matter here; the after field stays empty because the test compares file
// states instead. The marker is matched in capitals only, within the first 255 characters of a
// line and before the end-of-file mark, and each case but the first two misses one of these
// conditions.
INSTANTIATE_TEST_SUITE_P(
    Lists, UninstallWithoutMarker,
    ::testing::Values(BytesCase{"EmptyFile", "", ""},
                      BytesCase{"OtherAddOns", CountedLines(3) + CommentLines(2), ""},
                      BytesCase{"LowerAndMixedCase", "kelvo * \r\nKelvo\r\n" + kTitleLine, ""},
                      BytesCase{"MarkerPastCharacter255", std::string(251, 'x') + "KELVO\r\n", ""},
                      BytesCase{"MarkerBehindEndMark", "ONE\r\n\x1a" + Entry(), ""}),
    CaseName);

// --- The game data file -----------------------------------------------------------

TEST(Uninstall, ScreenAndDataFileDeleted) {
  HostDir host("ONE\r\n" + Entry());
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  // The bare key is pressed here instead of the helper that also continues, so the program is
  // still waiting at the prompt while the screen and the files are examined.
  run.Press("u");
  PtySession& s = run.session();
  ASSERT_TRUE(s.WaitForRowText(kBelowMenuRow + 1, "<MORE>"));
  // The prompt's text can arrive before the rest of the output, so the screen has to settle before
  // the colours and the empty row below are checked.
  s.WaitForQuiet();
  EXPECT_EQ(s.RowText(0), kMenuTopRow);
  EXPECT_EQ(s.RowText(9), "");
  EXPECT_EQ(s.RowText(kBelowMenuRow), "Uninstalled!");
  EXPECT_TRUE(ShowsInColour(s, kBelowMenuRow, 0, "Uninstalled!", 15));
  EXPECT_EQ(s.RowText(kBelowMenuRow + 1), "<MORE>");
  // The prompt has two colours: the brackets in columns 0 and 5 have colour 2, the word in columns
  // 1 to 4 has colour 10.
  EXPECT_TRUE(ShowsInColour(s, kBelowMenuRow + 1, 0, "<", 2));
  EXPECT_TRUE(ShowsInColour(s, kBelowMenuRow + 1, 1, "MORE", 10));
  EXPECT_TRUE(ShowsInColour(s, kBelowMenuRow + 1, 5, ">", 2));
  EXPECT_EQ(s.RowText(kBelowMenuRow + 2), "");
  // The list is written and the file gone before the message shows.
  EXPECT_EQ(ReadFileBytes(host.list), "ONE\r\n");
  EXPECT_FALSE(PathExists(host.data));
  // The MORE key is no menu choice.
  run.Press("q");
  ASSERT_TRUE(run.AwaitMenu());
  EXPECT_EQ(run.Quit(), 0);
}

// What stands under the game data file's name when it is no file: it stays,
// and the entry goes all the same.
struct NoDataCase {
  const char* name;
  bool directory;  // a directory named KELVO.DAT; otherwise nothing
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NoDataCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const NoDataCase& c, std::ostream* os) {
  *os << c.name;
}

class UninstallWithoutDataFile : public ::testing::TestWithParam<NoDataCase> {};

TEST_P(UninstallWithoutDataFile, EntryRemovedAllTheSame) {
  HostDir host("ONE\r\n" + Entry(), false);
  if (GetParam().directory) MakeDirectory(host.data);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("u");
  ASSERT_TRUE(run.session().WaitForRowText(kBelowMenuRow + 1, "<MORE>"))
      << run.session().ScreenText();
  EXPECT_TRUE(ShowsInColour(run.session(), kBelowMenuRow, 0, "Uninstalled!", 15));
  EXPECT_EQ(ReadFileBytes(host.list), "ONE\r\n");
  // One check serves both cases: the directory must still be there, and where there was nothing,
  // nothing may have been created.
  EXPECT_EQ(PathExists(host.data), GetParam().directory);
  run.Press(" ");
  ASSERT_TRUE(run.AwaitMenu());
  EXPECT_EQ(run.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UninstallWithoutDataFile,
                         ::testing::Values(NoDataCase{"NoFile", false},
                                           NoDataCase{"DirectoryInItsPlace", true}),
                         [](const ::testing::TestParamInfo<NoDataCase>& info) {
                           // The name becomes part of the test's name, so it has to be unique and
                           // made of letters, digits and underscores only.
                           return std::string(info.param.name);
                         });

// A list and a game data file stand both in the configured directories and in the current one. The
// pair in the current directory is a decoy: it shows whether Uninstall still looks there after
// Configure.
TEST(Uninstall, AfterConfigureUsesConfiguredDirectories) {
  TempDir dir;
  const std::string lord = dir / "lord";
  const std::string game = dir / "game";
  MakeDirectory(lord);
  MakeDirectory(game);
  PutFile(lord + "/3RDPARTY.DAT", "ONE\r\n" + Entry(game + "/", lord + "/"));
  PutFile(game + "/KELVO.DAT", kGameData);
  PutFile(dir / "3RDPARTY.DAT", Entry());
  PutFile(dir / "KELVO.DAT", kGameData);
  PutFile(dir / "KELVO.CFG", ConfigFile(lord + "/", game + "/"));
  KcfgRun run(dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  // This has to come before Uninstall; until Configure has run, the files in the current directory
  // are the ones used, even with KELVO.CFG present.
  ASSERT_TRUE(run.ConfigureFromFile());
  ASSERT_TRUE(run.UninstallAndContinue());
  EXPECT_EQ(ReadFileBytes(lord + "/3RDPARTY.DAT"), "ONE\r\n");
  EXPECT_FALSE(PathExists(game + "/KELVO.DAT"));
  EXPECT_EQ(ReadFileBytes(dir / "3RDPARTY.DAT"), Entry());
  EXPECT_EQ(ReadFileBytes(dir / "KELVO.DAT"), kGameData);
  EXPECT_EQ(run.Quit(), 0);
}

// --- Failures -------------------------------------------------------------------------

TEST(UninstallFailure, NoListStopsWithError2BeforeAnythingShows) {
  // HostDir would create a list, so the directory is set up by hand here.
  TempDir dir;
  PutFile(dir / "KELVO.DAT", kGameData);
  KcfgRun run(dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("u");
  EXPECT_EQ(run.ExitCode(), 2);
  const PtySession& s = run.session();
  EXPECT_TRUE(ShowsRuntimeErrorOnce(s, 2, kBelowMenuRow));
  for (int row = kBelowMenuRow + 1; row < 25; ++row) EXPECT_EQ(s.RowText(row), "") << row;
  // The list is needed before anything is deleted, so a missing list leaves the game data file as
  // it was.
  EXPECT_EQ(ReadFileBytes(dir / "KELVO.DAT"), kGameData);
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"KELVO.DAT"});
}

TEST(UninstallFailure, ReadOnlyListStopsWithError5TouchingNothing) {
  HostDir host("ONE\r\n" + Entry());
  ::chmod(host.list.c_str(), 0444);
  // Taken after the chmod, so that the test's own change cannot count as a difference.
  const FileState list_before = StateOf(host.list);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("u");
  EXPECT_EQ(run.ExitCode(), 5);
  EXPECT_TRUE(ShowsRuntimeErrorOnce(run.session(), 5, kBelowMenuRow));
  EXPECT_EQ(StateOf(host.list), list_before);
  EXPECT_EQ(ReadFileBytes(host.data), kGameData);
  EXPECT_EQ(ListDirectory(host.dir.path()),
            (std::vector<std::string>{"3RDPARTY.DAT", "KELVO.DAT"}));
}

// Fixes the order of the two steps: the list is written first, then the data file is deleted, and
// the message comes last. A failure at the second step therefore leaves the entry gone, the data
// file whole and no message shown.
TEST(UninstallFailure, ReadOnlyDataFileStopsWithError5AfterListWritten) {
  HostDir host("ONE\r\n" + Entry() + "TWO\r\n");
  ::chmod(host.data.c_str(), 0444);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("u");
  EXPECT_EQ(run.ExitCode(), 5);
  const PtySession& s = run.session();
  EXPECT_TRUE(ShowsRuntimeErrorOnce(s, 5, kBelowMenuRow));  // no "Uninstalled!" before it
  EXPECT_EQ(s.RawOutput().find("Uninstalled!"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(host.list), "ONE\r\nTWO\r\n");
  EXPECT_EQ(ReadFileBytes(host.data), kGameData);
  EXPECT_EQ(ListDirectory(host.dir.path()),
            (std::vector<std::string>{"3RDPARTY.DAT", "KELVO.DAT"}));
}

}  // namespace
}  // namespace e2e
