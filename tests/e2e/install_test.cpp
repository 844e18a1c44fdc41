// Install (key I): the entry added to LORD's list, the cases in which it is
// taken as present or the list as full, the screen, the daily-log notice, and
// the failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

// Each test fills a temporary directory, starts the program in it under a terminal session,
// presses keys and compares screen text, raw output, exit code and file bytes with what is
// expected. Files must be in place before KcfgRun starts, and a test waits for the menu before it
// presses a key. A successful Install has two stages: the list is rewritten before the advertising
// question shows, and the log is touched only after a yes. That order explains what the tests of
// an interrupt or a missing log find on disk. Cases that differ only in bytes or keys are
// parameter tables; the others are single tests.
const std::string kLogBefore = "Day one\r\n";

// A directory with LORD's list and daily log, as Install finds them when
// Configure has not run: in the current directory.
struct HostDir {
  // Must stay the first member: the initialisers of list and log read dir, and members are
  // initialised in the order of their declaration.
  TempDir dir;
  std::string list = dir / "3RDPARTY.DAT";
  std::string log = dir / "LOGNOW.TXT";
  // Writes both files, so a test that needs one of them missing has to use a bare TempDir. The
  // log's bytes default to kLogBefore, which lets tests of the list alone check that the log was
  // left as it was.
  explicit HostDir(const std::string& list_bytes, const std::string& log_bytes = kLogBefore) {
    PutFile(list, list_bytes);
    PutFile(log, log_bytes);
  }
};

// --- The entry goes behind every line of the list ---------------------------

class InstallAddsEntry : public ::testing::TestWithParam<BytesCase> {};

// Answers the question with "n", so the list is the only file that may change. The listing of the
// directory at the end would show a temporary file left over from the rewriting, or a second list
// under another spelling of the name.
TEST_P(InstallAddsEntry, ListGetsEntryBehindItsLines) {
  const BytesCase& c = GetParam();
  HostDir host(c.before);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion()) << run.session().ScreenText();
  // Checked while the question is still open, before the answer leads on to the MORE prompt and a
  // new menu.
  EXPECT_EQ(run.session().RowText(11), "Installed!");
  ASSERT_TRUE(run.AnswerAndContinue("n"));

  EXPECT_EQ(ReadFileBytes(host.list), c.after);
  EXPECT_EQ(ReadFileBytes(host.log), kLogBefore);
  // The new content took the list's name; nothing else is left behind.
  EXPECT_EQ(ListDirectory(host.dir.path()),
            (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
  EXPECT_EQ(run.Quit(), 0);
}

// Longer than the 255 characters the marker test reads, so it shows that a line is cut for that
// test only and still written back in full.
const std::string kLongLine(400, 'L');

// The rewriting ends each readable line with CR LF, which is why "ONE\rTWO\r\n" gains an LF and an
// empty file, taken as one empty line, becomes "\r\n" before the entry. Sixteen counted lines are
// the most that still let the entry in: 8 + 8 among comments, or 15 and an empty one. In the
// 255-character case 251 x's put the K at character 252 and the O at 256, so the test sees just
// "KELV". The s suffix on the literals with \0 keeps the bytes behind the NUL, which a plain
// literal would lose.
INSTANTIATE_TEST_SUITE_P(
    Lists, InstallAddsEntry,
    ::testing::Values(
        BytesCase{"EmptyFile", "", "\r\n" + Entry()},
        BytesCase{"LastLineWithoutLineEnd", "ONE.EXE\r\nTWO.EXE",
                  "ONE.EXE\r\nTWO.EXE\r\n" + Entry()},
        BytesCase{"EndsWithEmptyLine", "ONE.EXE\r\n\r\n", "ONE.EXE\r\n\r\n" + Entry()},
        BytesCase{
            "SixteenCountedLinesAmongComments",
            CommentLines(2) + CountedLines(8) + CommentLines(3) + CountedLines(8, "TOOL") + ";",
            CommentLines(2) + CountedLines(8) + CommentLines(3) + CountedLines(8, "TOOL") +
                ";\r\n" + Entry()},
        BytesCase{"SixteenCountedLinesOneOfThemEmpty", CountedLines(15) + "\r\n",
                  CountedLines(15) + "\r\n" + Entry()},
        BytesCase{"LowerAndMixedCaseIsNoMarker", "kelvo * \r\nKelvo.exe\r\nkELVO\r\n",
                  "kelvo * \r\nKelvo.exe\r\nkELVO\r\n" + Entry()},
        BytesCase{"CrAloneEndsALine", "ONE\rTWO\r\n", "ONE\r\nTWO\r\n" + Entry()},
        BytesCase{"LfAloneIsPartOfTheLine", "ONE\nSTILL ONE\r\n", "ONE\nSTILL ONE\r\n" + Entry()},
        BytesCase{"FortyLines", CountedLines(16) + CommentLines(24),
                  CountedLines(16) + CommentLines(24) + Entry()},
        BytesCase{"LineOf400Characters", "ONE\r\n" + kLongLine + "\r\nTHREE\r\n",
                  "ONE\r\n" + kLongLine + "\r\nTHREE\r\n" + Entry()},
        // The marker test reads a line's first 255 characters: this marker
        // ends at the 256th.
        BytesCase{"MarkerReachingPastCharacter255", std::string(251, 'x') + "KELVO\r\n",
                  std::string(251, 'x') + "KELVO\r\n" + Entry()},
        // Bytes from the end-of-file mark on stay behind the lines; the
        // marker among them is never read.
        BytesCase{"EndMarkAndBytesBehindIt", "ONE\r\nTWO\r\n\x1aKELVO * \r\n\0\xff"s,
                  "ONE\r\nTWO\r\n" + Entry() + "\x1aKELVO * \r\n\0\xff"s},
        BytesCase{"EndMarkRightAfterText", "ONE\x1a", "ONE\r\n" + Entry() + "\x1a"},
        // Only the readable lines count: a full list behind the mark does not.
        BytesCase{"CountedLinesBehindEndMark", CountedLines(2) + "\x1a" + CountedLines(20),
                  CountedLines(2) + Entry() + "\x1a" + CountedLines(20)}),
    CaseName);

// --- A marker line: the add-on counts as installed, and nothing happens ------

class InstallFindsMarker : public ::testing::TestWithParam<BytesCase> {};

// Silence is shown by what the terminal received after the key, not by the screen alone, since
// text drawn and then cleared would leave no trace there.
TEST_P(InstallFindsMarker, ReturnsToMenuSilently) {
  HostDir host(GetParam().before);
  const FileState list_before = StateOf(host.list);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  // Marks where the output of the key press begins; the substr below cuts off everything drawn
  // before it.
  const std::size_t output_before = run.session().RawOutput().size();
  run.Press("i");
  ASSERT_TRUE(run.AwaitMenu()) << run.session().ScreenText();
  // Lets late output arrive before the checks, as a prompt drawn behind the menu would otherwise
  // be missed.
  run.session().WaitForQuiet();
  EXPECT_TRUE(MenuOnScreen(run.session())) << run.session().ScreenText();
  const std::string since = run.session().RawOutput().substr(output_before);
  EXPECT_EQ(since.find("Installed!"), std::string::npos);
  EXPECT_EQ(since.find("MORE"), std::string::npos);

  EXPECT_EQ(StateOf(host.list), list_before);
  EXPECT_EQ(ReadFileBytes(host.log), kLogBefore);
  EXPECT_EQ(run.Quit(), 0);
}

// The third field stays empty because this test reads only `before`; the list is compared with its
// own earlier state. With 250 x's the marker fills characters 251 to 255 and is just found, one
// place short of the case above that is not. Seventeen counted lines alone would be refused as a
// full list, yet with the entry behind them the marker wins.
INSTANTIATE_TEST_SUITE_P(
    Lists, InstallFindsMarker,
    ::testing::Values(
        BytesCase{"OwnEntry", "ONE\r\n" + Entry(), ""},
        BytesCase{"CommentLineHoldingMarker", "; KELVO was here once\r\nONE\r\n", ""},
        BytesCase{"OtherAddOnHoldingMarker",
                  "C:\\DOORS\\KELVOTOOLS\\TOOL * C:\\LORD\\\r\n`2Tool\r\n", ""},
        BytesCase{"MarkerEndingAtCharacter255", std::string(250, 'x') + "KELVO" + kLongLine, ""},
        BytesCase{"MarkerLineWithoutLineEnd", "ONE\r\nKELVO", ""},
        // The marker test comes before the count: a marker behind a full list
        // still ends the reading.
        BytesCase{"MarkerBehindSeventeenCountedLines", CountedLines(17) + Entry(), ""},
        BytesCase{"MarkerBeforeManyCountedLines", Entry() + CountedLines(40), ""}),
    CaseName);

// The entry written by the first Install holds the marker that the second one looks for, so this
// ties what is written to what is recognised. Both runs take place in one process, without a
// restart between them.
TEST(Install, TwiceInARowSecondIsSilent) {
  HostDir host("ONE\r\n");
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion());
  ASSERT_TRUE(run.AnswerAndContinue("n"));
  const FileState installed = StateOf(host.list);
  EXPECT_EQ(installed.bytes, "ONE\r\n" + Entry());

  const std::size_t output_before = run.session().RawOutput().size();
  run.Press("i");
  ASSERT_TRUE(run.AwaitMenu());
  run.session().WaitForQuiet();
  EXPECT_TRUE(MenuOnScreen(run.session())) << run.session().ScreenText();
  // The search starts at output_before because the first Install's "Installed!" is still in the
  // raw output.
  EXPECT_EQ(run.session().RawOutput().find("Installed!", output_before), std::string::npos);
  EXPECT_EQ(StateOf(host.list), installed);
  EXPECT_EQ(run.Quit(), 0);
}

// --- A full list: refused on a cleared screen --------------------------------

class InstallRefusesFullList : public ::testing::TestWithParam<BytesCase> {};

// Unlike a found marker, a full list ends the program: no quit key is sent, and the exit code is
// still 0. The two lines of text have to be the whole screen, so the menu must be gone from row 0
// and rows 3 to 24 must be empty.
TEST_P(InstallRefusesFullList, ClearsScreenAndEnds) {
  HostDir host(GetParam().before);
  const FileState list_before = StateOf(host.list);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("i");
  EXPECT_EQ(run.ExitCode(), 0) << run.session().ScreenText();

  const PtySession& s = run.session();
  EXPECT_EQ(s.RowText(0), "You currently have too many Lord Utils installed!");
  EXPECT_EQ(s.RowText(1), "");
  EXPECT_EQ(s.RowText(2), "Please remove one (from the 3RDPARTY.DAT file in the LORD directory).");
  for (int row = 3; row < 25; ++row) EXPECT_EQ(s.RowText(row), "") << "row " << row;
  // Plain lines, in the colour the menu left in force.
  EXPECT_TRUE(ShowsInColour(s, 0, 0, "You currently", 2));
  EXPECT_TRUE(ShowsInColour(s, 2, 0, "Please remove", 2));

  EXPECT_EQ(StateOf(host.list), list_before);
  EXPECT_EQ(ReadFileBytes(host.log), kLogBefore);
  EXPECT_EQ(ListDirectory(host.dir.path()),
            (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
}

// Seventeen counted lines are the fewest that are refused. The large counts are chosen for a
// counter of one byte: 256 would become 0 and 272 would become 16, both within the limit, while
// 273 would become 17 and be refused even then. As in the marker table, the `after` field is
// unused.
INSTANTIATE_TEST_SUITE_P(
    Lists, InstallRefusesFullList,
    ::testing::Values(BytesCase{"SeventeenCountedLines", CountedLines(17), ""},
                      BytesCase{"SeventeenCountedLinesAmongComments",
                                CommentLines(5) + CountedLines(9) + CommentLines(5) +
                                    CountedLines(8, "TOOL"),
                                ""},
                      // An empty line and a line that only has a semicolon later are counted.
                      BytesCase{"SixteenAndAnEmptyLastLine", CountedLines(16) + "\r\n", ""},
                      BytesCase{"SixteenAndSpaceSemicolon", CountedLines(16) + " ;remark\r\n", ""},
                      BytesCase{"SixteenAndSemicolonLast", CountedLines(16) + "remark;\r\n", ""},
                      // The count does not wrap round at 256.
                      BytesCase{"CountedLines256", CountedLines(256), ""},
                      BytesCase{"CountedLines272", CountedLines(272), ""},
                      BytesCase{"CountedLines273", CountedLines(273), ""}),
    CaseName);

// --- The screen ---------------------------------------------------------------

TEST(Install, ScreenBelowTheMenu) {
  // An empty list is enough here, since the text on the screen does not depend on the list's
  // content once the entry is accepted.
  HostDir host("");
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion());
  PtySession& s = run.session();
  // The cursor is checked below, so drawing must have come to rest first.
  s.WaitForQuiet();

  EXPECT_EQ(s.RowText(0), kMenuTopRow);  // no clearing: the menu stays above
  EXPECT_EQ(s.RowText(8), kMenuQuitRow);
  EXPECT_EQ(s.RowText(9), "");
  EXPECT_EQ(s.RowText(10), "");
  EXPECT_EQ(s.RowText(11), "Installed!");
  EXPECT_TRUE(ShowsInColour(s, 11, 0, "Installed!", 15));
  EXPECT_EQ(s.RowText(12), "");
  EXPECT_EQ(s.RowText(13), "Could I advertise Kelvothar in your daily log file?");
  EXPECT_TRUE(ShowsInColour(s, 13, 0, "Could I advertise ", 2));
  EXPECT_TRUE(ShowsInColour(s, 13, 18, "Kelvothar ", 14));
  EXPECT_TRUE(ShowsInColour(s, 13, 28, "in your daily log file?", 2));
  EXPECT_EQ(s.RowText(14), "[Y/N]");
  EXPECT_TRUE(ShowsInColour(s, 14, 0, "[", 2));
  EXPECT_TRUE(ShowsInColour(s, 14, 1, "Y/N", 12));
  EXPECT_TRUE(ShowsInColour(s, 14, 4, "]", 2));
  EXPECT_EQ(s.RowText(15), "");
  // The cursor waits at the start of the row below the question, which is where <MORE> appears
  // after the answer.
  EXPECT_EQ(s.Cursor().row, 15);
  EXPECT_EQ(s.Cursor().col, 0);

  run.Press("n");
  ASSERT_TRUE(s.WaitForRowText(15, "<MORE>"));
  s.WaitForQuiet();
  EXPECT_EQ(s.RowText(15), "<MORE>");  // the answer is not echoed
  EXPECT_TRUE(ShowsInColour(s, 15, 0, "<", 2));
  EXPECT_TRUE(ShowsInColour(s, 15, 1, "MORE", 10));
  EXPECT_TRUE(ShowsInColour(s, 15, 5, ">", 2));
  EXPECT_EQ(s.RowText(16), "");

  run.Press("x");
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  EXPECT_EQ(run.Quit(), 0);
}

// --- The answers to the advertising question ---------------------------------

struct AnswerCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and hold only
  // characters that GoogleTest accepts there.
  const char* name;
  std::string keys;
  bool notice;         // the notice is appended
  bool more_answered;  // the keys answer the MORE prompt too
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of AnswerCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class InstallAnswer : public ::testing::TestWithParam<AnswerCase> {};

// The list must hold the entry whatever the answer, since it was written before the question; only
// the log depends on the key.
TEST_P(InstallAnswer, NoticeOnlyOnYes) {
  const AnswerCase& c = GetParam();
  HostDir host("ONE\r\n");
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion());
  // A key that arrives as two codes uses up the MORE prompt as well. The Q of the other branch
  // would then reach the menu and quit the program, so these cases send nothing more.
  if (c.more_answered) {
    run.Press(c.keys);
    ASSERT_TRUE(run.AwaitMenu()) << run.session().ScreenText();
    // The prompt is answered as soon as it shows and may never be seen on the screen, so the raw
    // output has to prove that it was drawn.
    EXPECT_NE(run.session().RawOutput().find("MORE"), std::string::npos);
  } else {
    // Q for the MORE prompt: ignored there, and no menu choice either.
    ASSERT_TRUE(run.AnswerAndContinue(c.keys, "q")) << run.session().ScreenText();
  }
  EXPECT_EQ(ReadFileBytes(host.log), c.notice ? kLogBefore + kNotice : kLogBefore);
  EXPECT_EQ(ReadFileBytes(host.list), "ONE\r\n" + Entry());
  EXPECT_EQ(run.Quit(), 0);
}

// Only Y in either case counts as yes; every other key listed here means no. The two bytes of
// CodeAbove127 are one character in UTF-8 and count as one key, so the MORE prompt is still open
// after them.
INSTANTIATE_TEST_SUITE_P(Keys, InstallAnswer,
                         ::testing::Values(AnswerCase{"UpperY", "Y", true, false},
                                           AnswerCase{"LowerY", "y", true, false},
                                           AnswerCase{"UpperN", "N", false, false},
                                           AnswerCase{"Enter", "\r", false, false},
                                           AnswerCase{"Escape", "\x1b", false, false},
                                           AnswerCase{"Space", " ", false, false},
                                           AnswerCase{"CodeAbove127", "\xc3\xbf", false, false},
                                           // Its 0 answers, its scan code takes the MORE prompt.
                                           AnswerCase{"FunctionKeyF1", "\x1bOP", false, true},
                                           AnswerCase{"CursorUp", "\x1b[A", false, true}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.name);
                         });

// Ctrl-C ends the program with code 255 and undoes nothing: the entry stays in the list, and the
// log keeps its old bytes.
TEST(Install, InterruptAtQuestionKeepsEntryWritesNoNotice) {
  HostDir host("ONE\r\n");
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion());
  run.Press("\x03");
  EXPECT_EQ(run.ExitCode(), 255);
  EXPECT_EQ(ReadFileBytes(host.list), "ONE\r\n" + Entry());
  EXPECT_EQ(ReadFileBytes(host.log), kLogBefore);
}

// --- Where the notice goes in the log ----------------------------------------

class InstallNotice : public ::testing::TestWithParam<BytesCase> {};

// The answer is yes in each case, so the log's starting bytes are all that varies. The notice is
// expected directly behind the kept bytes.
TEST_P(InstallNotice, AppendedAtTheLogsEnd) {
  const BytesCase& c = GetParam();
  HostDir host("ONE\r\n", c.before);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion());
  ASSERT_TRUE(run.AnswerAndContinue("Y"));
  EXPECT_EQ(ReadFileBytes(host.log), c.after);
  EXPECT_EQ(run.Quit(), 0);
}

// At 34 bytes this is shorter than 128, so an end-of-file mark put behind it lies within the part
// of the log that is searched for one.
const std::string kLogLines = "Day one\r\nSomeone slew the dragon\r\n";

// No line end is supplied for a last line without one, unlike in the list: "Day one" is followed
// by the notice at once. The two long cases stand on either side of the 128-byte limit. With 72 +
// 1 + 127 = 200 bytes the mark is at offset 72, the first of the last 128, and the log is cut
// there. With 2 + 128 = 130 bytes the mark is at offset 1, just before them, and everything stays.
INSTANTIATE_TEST_SUITE_P(
    Logs, InstallNotice,
    ::testing::Values(
        BytesCase{"EndsWithLineEnd", kLogLines, kLogLines + kNotice},
        BytesCase{"Empty", "", kNotice},
        BytesCase{"LastLineWithoutLineEnd", "Day one", "Day one" + kNotice},
        BytesCase{"EndMarkLast", kLogLines + "\x1a", kLogLines + kNotice},
        // The mark and everything behind it go; the notice starts where it was.
        BytesCase{"EndMarkWithBytesBehind", kLogLines + "\x1a" + "old junk", kLogLines + kNotice},
        BytesCase{"EndMarkAtStartOfLast128", std::string(72, 'a') + "\x1a" + std::string(127, 'b'),
                  std::string(72, 'a') + kNotice},
        // A mark further back than the last 128 bytes stays.
        BytesCase{"EndMarkBeforeLast128", "a\x1a" + std::string(128, 'b'),
                  "a\x1a" + std::string(128, 'b') + kNotice}),
    CaseName);

// A missing log is not created; the program stops when it needs it. The question has been answered
// by then, so the entry is already in the list and remains, and the MORE prompt is not reached.
TEST(Install, YesWithoutLogStopsWithError2KeepingEntry) {
  TempDir dir;
  PutFile(dir / "3RDPARTY.DAT", "ONE\r\n");
  KcfgRun run(dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion());
  run.Press("Y");
  EXPECT_EQ(run.ExitCode(), 2);
  const PtySession& s = run.session();
  EXPECT_EQ(s.RowText(11), "Installed!");
  EXPECT_TRUE(ShowsRuntimeErrorOnce(s, 2, 15));  // below the question
  EXPECT_EQ(s.RawOutput().find("MORE"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir / "3RDPARTY.DAT"), "ONE\r\n" + Entry());
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"3RDPARTY.DAT"});
}

// --- Directories ---------------------------------------------------------------

TEST(Install, BeforeConfigureUsesCurrentDirectoryEvenWithConfigFile) {
  // The settings stay empty until Configure runs, whatever KELVO.CFG says.
  HostDir host("ONE\r\n");
  // This second list is the one KELVO.CFG points to; it has to come through unchanged to show that
  // the file was not consulted.
  const std::string lord = host.dir / "lord";
  MakeDirectory(lord);
  PutFile(lord + "/3RDPARTY.DAT", "OTHER\r\n");
  PutFile(host.dir / "KELVO.CFG", ConfigFile(lord + "/", host.dir / ""));
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion());
  ASSERT_TRUE(run.AnswerAndContinue("y"));
  // Written out instead of taken from Entry(), to show that with empty settings nothing stands
  // before KELVO or behind the star.
  EXPECT_EQ(ReadFileBytes(host.list), "ONE\r\nKELVO * \r\n" + kTitleLine + "\r\n");
  EXPECT_EQ(ReadFileBytes(host.log), kLogBefore + kNotice);
  EXPECT_EQ(ReadFileBytes(lord + "/3RDPARTY.DAT"), "OTHER\r\n");
  EXPECT_EQ(run.Quit(), 0);
}

TEST(Install, AfterConfigureUsesConfiguredDirectories) {
  TempDir dir;
  const std::string lord = dir / "lord";
  const std::string game = dir / "game";
  MakeDirectory(lord);
  MakeDirectory(game);
  // The names are in lower case here, while the decoys in the current directory are in upper case.
  // The program must find the files in the configured directory whatever their case, and must
  // write the result back under the name it found.
  PutFile(lord + "/3rdparty.dat", "ONE\r\n");
  PutFile(lord + "/lognow.txt", kLogBefore);
  PutFile(dir / "3RDPARTY.DAT", "DECOY\r\n");
  PutFile(dir / "LOGNOW.TXT", "DECOY\r\n");
  // Stored values are used as they are: no backslash added.
  PutFile(dir / "KELVO.CFG", ConfigFile(lord + "/", game + "/"));
  KcfgRun run(dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  // Has to come before Install in the same run, as it is this step that brings the directories of
  // KELVO.CFG into force.
  ASSERT_TRUE(run.ConfigureFromFile());
  ASSERT_TRUE(run.InstallToQuestion());
  ASSERT_TRUE(run.AnswerAndContinue("Y"));
  EXPECT_EQ(ReadFileBytes(lord + "/3rdparty.dat"), "ONE\r\n" + Entry(game + "/", lord + "/"));
  EXPECT_EQ(ReadFileBytes(lord + "/lognow.txt"), kLogBefore + kNotice);
  EXPECT_EQ(ReadFileBytes(dir / "3RDPARTY.DAT"), "DECOY\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "LOGNOW.TXT"), "DECOY\r\n");
  EXPECT_EQ(run.Quit(), 0);
}

// --- Failures --------------------------------------------------------------------

TEST(InstallFailure, NoListStopsWithError2BeforeAnythingShows) {
  // Not a HostDir, which would create the list. The log is there so that the missing list is the
  // only cause of the error.
  TempDir dir;
  PutFile(dir / "LOGNOW.TXT", kLogBefore);
  KcfgRun run(dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("i");
  EXPECT_EQ(run.ExitCode(), 2);
  const PtySession& s = run.session();
  EXPECT_EQ(s.RowText(0), kMenuTopRow);
  // Nothing of Install's came before it.
  EXPECT_TRUE(ShowsRuntimeErrorOnce(s, 2, kBelowMenuRow));
  // With the error on kBelowMenuRow and nothing under it, no blank lines or text of Install can
  // have moved the output down.
  for (int row = kBelowMenuRow + 1; row < 25; ++row) EXPECT_EQ(s.RowText(row), "") << row;
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"LOGNOW.TXT"});
  EXPECT_EQ(ReadFileBytes(dir / "LOGNOW.TXT"), kLogBefore);
}

// Renaming a new file over the list needs write permission for the directory only, so on POSIX a
// read-only list would not stop it by itself. The test holds the program to refusing before
// "Installed!" shows, with no new file left in the directory.
TEST(InstallFailure, ReadOnlyListStopsWithError5Unchanged) {
  HostDir host("ONE\r\nTWO\r\n");
  ::chmod(host.list.c_str(), 0444);
  // Taken after the chmod, so that the later comparison is with the file as the program finds it.
  const FileState list_before = StateOf(host.list);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("i");
  EXPECT_EQ(run.ExitCode(), 5);
  EXPECT_TRUE(ShowsRuntimeErrorOnce(run.session(), 5, kBelowMenuRow));
  EXPECT_EQ(run.session().RawOutput().find("Installed!"), std::string::npos);
  EXPECT_EQ(StateOf(host.list), list_before);
  EXPECT_EQ(ReadFileBytes(host.log), kLogBefore);
  EXPECT_EQ(ListDirectory(host.dir.path()),
            (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
}

// A missing directory gives error 3, where a missing list in an existing directory gives 2. The
// decoy list shows that the program does not fall back to the current directory, and the last
// check that it does not create the configured one.
TEST(InstallFailure, ConfiguredLordDirectoryMissingStopsWithError3) {
  TempDir dir;
  const std::string game = dir / "game";
  MakeDirectory(game);
  PutFile(dir / "3RDPARTY.DAT", "DECOY\r\n");
  PutFile(dir / "KELVO.CFG", ConfigFile(dir / "nolord/", game + "/"));
  KcfgRun run(dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.ConfigureFromFile());
  run.Press("i");
  EXPECT_EQ(run.ExitCode(), 3);
  EXPECT_TRUE(ShowsRuntimeErrorOnce(run.session(), 3));
  EXPECT_EQ(ReadFileBytes(dir / "3RDPARTY.DAT"), "DECOY\r\n");
  EXPECT_FALSE(PathExists(dir / "nolord"));
}

}  // namespace
}  // namespace e2e
