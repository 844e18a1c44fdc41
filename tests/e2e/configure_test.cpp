// Configure (key C): the setup dialog and the KELVO.CFG it writes, the summary
// of an existing KELVO.CFG, the game data file KELVO.DAT that Configure makes
// sure of, and the ways in which Configure ends the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/harness/failure_message.h"
#include "e2e/harness/file_state.h"
#include "e2e/harness/menu_screen.h"
#include "e2e/harness/pty_session.h"
#include "e2e/harness/setup_dialog.h"
#include "e2e/harness/virtual_screen.h"
#include "e2e/harness/windows_program.h"

namespace e2e {
namespace {

constexpr int kAnyColour = -100;  // a cell whose colour is not looked at

const std::string kHostList = "; LORD's list of add-ons\r\nUTIL.EXE * C:\\LORD\\\r\nUtility\r\n";

// --- Expected screens ----------------------------------------------------------

struct Run {
  std::string text;
  int fg;
};
using Row = std::vector<Run>;

Row Plain(const std::string& text, int fg) {
  return {{text, fg}};
}

const Row kTitleRow = {{std::string(15, ' '), kAnyColour},
                       {"Castle of the ", kLightRed},
                       {"Kelvothar ", kYellow},
                       {"setup!", kLightRed}};
const Row kCreatingRow = {{"Creating ", kWhite}, {"KELVO.DAT...", kLightRed}};
const Row kInPlaceRow = Plain("KELVO.DAT is in place", kLightRed);

// The rows that a line written from column 0 fills. The cursor goes to the
// next row as soon as the last column is written, so a line of exactly 80
// characters is followed by an empty row before its line end takes effect.
std::vector<Row> WrappedLine(const std::string& text, int fg, std::size_t cols = 80) {
  std::vector<Row> rows;
  for (std::size_t at = 0; at < text.size(); at += cols)
    rows.push_back(Plain(text.substr(at, cols), fg));
  if (text.size() % cols == 0) rows.push_back({});
  return rows;
}

void Append(std::vector<Row>& rows, const std::vector<Row>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
}

std::string RowString(const Row& row) {
  std::string text;
  for (const Run& run : row) text += run.text;
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string Dump(const VirtualScreen& screen) {
  std::ostringstream out;
  for (int row = 0; row < screen.Rows(); ++row) out << row << ": " << screen.RowText(row) << "\n";
  return out.str();
}

// `row` shows `expected` character by character (each character of a run in
// its colour on black, unless the run's colour is kAnyColour) and nothing else.
::testing::AssertionResult RowShows(const VirtualScreen& screen, int row, const Row& expected) {
  if (screen.RowText(row) != RowString(expected)) {
    return ::testing::AssertionFailure() << "row " << row << " is \"" << screen.RowText(row)
                                         << "\", want \"" << RowString(expected) << "\"\n"
                                         << Dump(screen);
  }
  int col = 0;
  for (const Run& run : expected) {
    for (const char c : run.text) {
      const Cell cell = screen.CellAt(row, col);
      if (run.fg != kAnyColour && (cell.fg != run.fg || cell.bg != kBlack)) {
        return ::testing::AssertionFailure()
               << "cell (" << row << "," << col << ") '" << c << "' has fg " << cell.fg << " bg "
               << cell.bg << ", want fg " << run.fg << " on black\n"
               << Dump(screen);
      }
      ++col;
    }
  }
  return ::testing::AssertionSuccess();
}

// The screen shows `rows` from row 0 on, and every other row is blank.
::testing::AssertionResult ScreenShows(const VirtualScreen& screen, const std::vector<Row>& rows) {
  for (int row = 0; row < screen.Rows(); ++row) {
    const bool listed = row < static_cast<int>(rows.size());
    ::testing::AssertionResult shown =
        RowShows(screen, row, listed ? rows[static_cast<std::size_t>(row)] : Row{});
    if (!shown) return shown;
  }
  return ::testing::AssertionSuccess();
}

// --- Files -----------------------------------------------------------------------

// A fixture file with the given mode and a modification time long past, so
// that a rewrite within the same clock tick cannot go unseen.
void PutFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  WriteFileBytes(path, bytes);
  ::chmod(path.c_str(), mode);
  BackdateFile(path);
}

void MakeDirectory(const std::string& path) {
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

// The same directory as a DOS path: drive C: names the root.
std::string DosPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "C:" + path;
}

// Letters that never repeat within 26, so that a cut at the wrong place shows.
std::string Pattern(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// Makes directories below `base` until the path is `length` characters long.
std::string MakeDirectoryOfLength(const std::string& base, std::size_t length) {
  std::string dir = base;
  EXPECT_LT(dir.size() + 2, length);
  while (dir.size() + 2 <= length) {
    const std::size_t need = length - dir.size() - 1;  // after the separator
    std::size_t part = std::min<std::size_t>(need, 60);
    if (need - part == 1) --part;  // leave room for one more "/x"
    dir += '/';
    dir.append(part, 'd');
    MakeDirectory(dir);
  }
  EXPECT_EQ(dir.size(), length);
  return dir;
}

bool NoHiddenEntry(const std::string& dir) {
  for (const std::string& name : ListDirectory(dir)) {
    if (name[0] == '.') return false;
  }
  return true;
}

// --- Driving kcfg ------------------------------------------------------------------

// Waits until the menu stands complete on the screen after the screen has
// been cleared `clears` times (once at start, twice more per Configure).
bool AwaitMenu(PtySession& s, std::size_t clears) {
  return s.WaitUntil(
      [&] { return ScreenClears(s) >= clears && MenuDifference(s.Screen()).empty(); });
}

// C at the menu; waits for the title of the setup screen.
bool StartConfigure(PtySession& s, std::size_t clears_before) {
  if (!AwaitMenu(s, clears_before)) return false;
  s.Send("c");
  return s.WaitUntil(
      [&] { return ScreenClears(s) > clears_before && s.RowText(0) == RowString(kTitleRow); });
}

bool Answer(PtySession& s, const std::string& prompt, const std::string& answer) {
  if (!AwaitCursorBelow(s, prompt)) return false;
  s.Send(answer + "\r");
  return true;
}

// The four answers of a dialog that are all accepted at the first try.
bool AnswerAll(PtySession& s, const std::string& lord, const std::string& kelvo) {
  return Answer(s, kSysOpPrompt, "Sam") && Answer(s, kBbsPrompt, "Castle BBS") &&
         Answer(s, kLordPrompt, lord) && Answer(s, kKelvoPrompt, kelvo);
}

int ExitCode(PtySession& s) {
  const std::optional<ExitStatus> status = s.WaitForExit();
  if (!status) return -1000;
  return status->exited ? status->code : -status->signal;
}

// The summary waits for its key: nothing more comes, the menu stays away, and
// the program runs on.
::testing::AssertionResult WaitsForSummaryKey(PtySession& s, std::size_t clears = 2) {
  if (!s.WaitForText(kAdvice2) || !AwaitCursorBelow(s, kAdvice2)) {
    return ::testing::AssertionFailure() << "no summary:\n" << s.ScreenText();
  }
  s.WaitForQuiet(200ms);
  if (ScreenClears(s) != clears || s.CheckExit() || !AwaitCursorBelow(s, kAdvice2)) {
    return ::testing::AssertionFailure() << "did not wait for the key:\n" << s.ScreenText();
  }
  return ::testing::AssertionSuccess();
}

// The labelled lines of the summary for these values (as read from the file).
std::vector<Row> SummaryRows(const std::vector<std::string>& values) {
  static const char* const labels[] = {
      "SysOp's Name:      ", "BBS Name:          ", "Path to L.O.R.D.:  ", "Path to ORMELD:    "};
  std::vector<Row> rows;
  for (std::size_t i = 0; i < 4; ++i) {
    Append(rows, WrappedLine((labels[i] + values[i]).substr(0, 255), kGreen));
  }
  return rows;
}

// The whole summary screen: title, labelled rows, advice, the data file line.
std::vector<Row> SummaryScreen(const std::vector<Row>& labelled, const Row& data_line) {
  std::vector<Row> rows = {kTitleRow, {}};
  Append(rows, labelled);
  Append(rows, {{}, Plain(kAdvice1, kGreen), Plain(kAdvice2, kGreen), data_line});
  return rows;
}

// A working set of directories: LORD's with its list, the add-on's with its
// program, both below the directory that kcfg starts in.
struct Installation {
  TempDir cwd;
  std::string lord = cwd / "Lord Game";
  std::string kelvo = cwd / "Kelvo";
  Installation() {
    MakeDirectory(lord);
    MakeDirectory(kelvo);
    PutFile(lord + "/3RDPARTY.DAT", kHostList);
    PutFile(kelvo + "/KELVO.exe", "MZ");
  }
};

// === The setup dialog ===============================================================

TEST(ConfigureDialog, AsksFourQuestionsWritesKelvoCfgAndCreatesKelvoDat) {
  Installation inst;
  const FileState host_list = StateOf(inst.lord + "/3RDPARTY.DAT");
  const std::string sysop = "Sam `@O'Neil";
  const std::string bbs = "The Dark Castle BBS";
  const std::string bad_lord = inst.kelvo;                  // holds no 3rdparty.dat
  const std::string lord = inst.cwd.path() + "/lord game";  // letter case as typed
  const std::string kelvo = DosPath(inst.kelvo) + "\\";     // with the final backslash

  PtySession s(OptionsIn(inst.cwd.path()));
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  ASSERT_TRUE(Answer(s, kSysOpPrompt, sysop)) << s.ScreenText();
  ASSERT_TRUE(Answer(s, kBbsPrompt, bbs)) << s.ScreenText();
  ASSERT_TRUE(Answer(s, kLordPrompt, bad_lord)) << s.ScreenText();
  ASSERT_TRUE(s.WaitForRowText(8, "INVALID")) << s.ScreenText();
  ASSERT_TRUE(AwaitCursorBelow(s, kLordPrompt) && s.Cursor().row == 10) << s.ScreenText();
  s.Send(lord + "\r");
  ASSERT_TRUE(s.WaitForRowText(11, "VERIFIED!")) << s.ScreenText();
  ASSERT_TRUE(AwaitCursorBelow(s, kKelvoPrompt)) << s.ScreenText();

  // Three answers are in: no configuration file yet under its name.
  for (const char* name : {"kelvo.cfg", "KELVO.CFG"}) EXPECT_FALSE(PathExists(inst.cwd / name));

  s.Send(kelvo + "\r");
  // No key is waited for: the menu comes back by itself.
  ASSERT_TRUE(AwaitMenu(s, 3)) << s.ScreenText();

  std::vector<Row> dialog = {kTitleRow,
                             {},
                             Plain(kSysOpPrompt, kLightRed),
                             Plain(sysop, kLightRed),
                             Plain(kBbsPrompt, kLightRed),
                             Plain(bbs, kLightRed),
                             Plain(kLordPrompt, kLightRed),
                             Plain(bad_lord, kLightRed),
                             Plain("INVALID", kLightRed),
                             Plain(kLordPrompt, kGreen),
                             Plain(lord, kGreen),
                             Plain("VERIFIED!", kLightGreen),
                             Plain(kKelvoPrompt, kGreen),
                             Plain(kelvo, kGreen),
                             Plain("VERIFIED!", kLightGreen),
                             kCreatingRow};
  EXPECT_TRUE(ScreenShows(*ScreenBeforeClear(s, 2), dialog));

  const std::string cfg = sysop + "\r\n" + bbs + "\r\n" + lord + "\\\r\n" + kelvo + "\r\n";
  EXPECT_EQ(ListDirectory(inst.cwd.path()),
            (std::vector<std::string>{"Kelvo", "Lord Game", "kelvo.cfg"}));
  EXPECT_EQ(ReadFileBytes(inst.cwd / "kelvo.cfg"), cfg);
  EXPECT_EQ(ListDirectory(inst.kelvo), (std::vector<std::string>{"KELVO.exe", "kelvo.dat"}));
  EXPECT_EQ(ReadFileBytes(inst.kelvo + "/kelvo.dat"), kGameData);
  EXPECT_EQ(ListDirectory(inst.lord), std::vector<std::string>{"3RDPARTY.DAT"});
  EXPECT_EQ(StateOf(inst.lord + "/3RDPARTY.DAT"), host_list);

  // A second Configure in the same run shows what the first one wrote, and
  // finds the game data file in place.
  const FileState cfg_state = StateOf(inst.cwd / "kelvo.cfg");
  const FileState data_state = StateOf(inst.kelvo + "/kelvo.dat");
  ASSERT_TRUE(StartConfigure(s, 3)) << s.ScreenText();
  ASSERT_TRUE(WaitsForSummaryKey(s, 4));
  s.Send(" ");
  ASSERT_TRUE(AwaitMenu(s, 5)) << s.ScreenText();
  EXPECT_TRUE(
      ScreenShows(*ScreenBeforeClear(s, 4),
                  SummaryScreen(SummaryRows({sysop, bbs, lord + "\\", kelvo}), kInPlaceRow)));
  EXPECT_EQ(StateOf(inst.cwd / "kelvo.cfg"), cfg_state);
  EXPECT_EQ(StateOf(inst.kelvo + "/kelvo.dat"), data_state);

  s.Send("q");
  EXPECT_EQ(ExitCode(s), 0);
}

// --- The probe files -----------------------------------------------------------------

enum class Entry { kNone, kFile, kReadOnlyFile, kDirectory };

struct ProbeCase {
  const char* name;
  bool kelvo_question;  // the probe of the add-on's directory, else LORD's
  const char* entry_name;
  Entry entry;
  bool verified;
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigureProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ConfigureProbe, AcceptsADirectoryOnlyWhenItsProbeIsAFile) {
  const ProbeCase& c = GetParam();
  TempDir cwd;
  MakeDirectory(cwd / "lord");
  MakeDirectory(cwd / "kelvo");
  const std::string probed = cwd / (c.kelvo_question ? "kelvo" : "lord");
  if (c.kelvo_question) PutFile(cwd / "lord/3rdparty.dat", kHostList);
  const std::string entry = probed + "/" + c.entry_name;
  if (c.entry == Entry::kDirectory) MakeDirectory(entry);
  if (c.entry == Entry::kFile) PutFile(entry, "x");
  if (c.entry == Entry::kReadOnlyFile) PutFile(entry, "x", 0444);

  PtySession s(OptionsIn(cwd.path()));
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  ASSERT_TRUE(Answer(s, kSysOpPrompt, "a") && Answer(s, kBbsPrompt, "b")) << s.ScreenText();
  // Relative answers, one without and one with the final backslash.
  ASSERT_TRUE(Answer(s, kLordPrompt, "lord")) << s.ScreenText();
  int verdict_row = 8;
  if (c.kelvo_question) {
    ASSERT_TRUE(Answer(s, kKelvoPrompt, "kelvo\\")) << s.ScreenText();
    verdict_row = 11;
  }
  const std::string verdict = c.verified ? "VERIFIED!" : "INVALID";
  const Row verdict_line = Plain(verdict, c.verified ? kLightGreen : kLightRed);
  if (c.verified && c.kelvo_question) {
    // The dialog is complete: the menu clears the screen at once.
    ASSERT_TRUE(AwaitMenu(s, 3)) << s.ScreenText();
    EXPECT_TRUE(RowShows(*ScreenBeforeClear(s, 2), verdict_row, verdict_line));
    EXPECT_EQ(ReadFileBytes(cwd / "kelvo.cfg"), "a\r\nb\r\nlord\\\r\nkelvo\\\r\n");
    s.Send("q");
    EXPECT_EQ(ExitCode(s), 0);
    return;
  }
  ASSERT_TRUE(s.WaitForRowText(verdict_row, verdict)) << s.ScreenText();
  EXPECT_TRUE(RowShows(s.Screen(), verdict_row, verdict_line));

  // An answer that fails asks the same question again, in green now; one that
  // passes goes on to the next question.
  const std::string next =
      c.verified ? kKelvoPrompt : (c.kelvo_question ? kKelvoPrompt : kLordPrompt);
  ASSERT_TRUE(AwaitCursorBelow(s, next)) << s.ScreenText();
  EXPECT_EQ(s.Cursor().row, verdict_row + 2);
  EXPECT_TRUE(RowShows(s.Screen(), verdict_row + 1, Plain(next, kGreen)));
  s.Send("\x03");
  EXPECT_EQ(ExitCode(s), 255);
  EXPECT_FALSE(PathExists(cwd / "kelvo.cfg"));
}

INSTANTIATE_TEST_SUITE_P(
    Probes, ConfigureProbe,
    ::testing::Values(
        ProbeCase{"LordProbeMissing", false, "", Entry::kNone, false},
        ProbeCase{"LordProbeIsDirectory", false, "3rdparty.dat", Entry::kDirectory, false},
        ProbeCase{"LordProbeIsUpperCaseDirectory", false, "3RDPARTY.DAT", Entry::kDirectory, false},
        ProbeCase{"LordProbeNearName", false, "3rdparty.da", Entry::kFile, false},
        ProbeCase{"LordProbeMixedCase", false, "3rdParty.Dat", Entry::kFile, true},
        ProbeCase{"LordProbeReadOnly", false, "3RDPARTY.DAT", Entry::kReadOnlyFile, true},
        ProbeCase{"KelvoProbeMissing", true, "", Entry::kNone, false},
        ProbeCase{"KelvoProbeIsDirectory", true, "KELVO.exe", Entry::kDirectory, false},
        ProbeCase{"KelvoProbeUpperCase", true, "KELVO.EXE", Entry::kFile, true},
        ProbeCase{"KelvoProbeReadOnly", true, "kelvo.exe", Entry::kReadOnlyFile, true}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// --- Answers as the line editor gives them --------------------------------------

struct AnswerCase {
  const char* name;
  std::string sysop_keys;
  std::string bbs_keys;
  std::string cfg_names;                       // the first two lines of KELVO.CFG
  WindowsLimit windows = WindowsLimit::kNone;  // what holds the keys back under wine
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigureAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ConfigureAnswers, AreStoredAsTheEditorLeavesThem) {
  const AnswerCase& c = GetParam();
  if (const std::string why = WindowsStandsInTheWay(c.windows); !why.empty()) GTEST_SKIP() << why;
  Installation inst;
  PtySession s(OptionsIn(inst.cwd.path()));
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  ASSERT_TRUE(Answer(s, kSysOpPrompt, c.sysop_keys)) << s.ScreenText();
  ASSERT_TRUE(Answer(s, kBbsPrompt, c.bbs_keys)) << s.ScreenText();
  ASSERT_TRUE(Answer(s, kLordPrompt, "Lord Game")) << s.ScreenText();
  ASSERT_TRUE(Answer(s, kKelvoPrompt, "Kelvo")) << s.ScreenText();
  ASSERT_TRUE(AwaitMenu(s, 3)) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(inst.cwd / "kelvo.cfg"), c.cfg_names + "Lord Game\\\r\nKelvo\\\r\n");
  s.Send("q");
  EXPECT_EQ(ExitCode(s), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Editing, ConfigureAnswers,
    ::testing::Values(AnswerCase{"Empty", "", "", "\r\n\r\n"},
                      AnswerCase{"CutAt126", Pattern(130), std::string(126, 'b') + "c",
                                 Pattern(126) + "\r\n" + std::string(126, 'b') + "\r\n"},
                      AnswerCase{"BackspaceAndCtrlA", "Sax\x08mm\x7fq\x13", "junk\x01The BBS",
                                 "Sam\r\nThe BBS\r\n"},
                      // Ctrl-F brings back the rest of the previous answer, Ctrl-D one character.
                      AnswerCase{"PreviousAnswerBroughtBack", "Sam Sysop", "\x04\x04\x04's BBS",
                                 "Sam Sysop\r\nSam's BBS\r\n"},
                      AnswerCase{"ControlKeysIgnored",
                                 "S\x1a\x02"
                                 "am\t",
                                 "B\x1b[AB\x1b[6~S", "Sam\r\nBBS\r\n",
                                 WindowsLimit::kQuitAndSuspendKeys}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// A directory answer of the editor's full 126 characters gets its backslash
// as the 127th; one typed with it stays as it is.
TEST(ConfigureDialogLongDirectory, GetsTheBackslashAsThe127thCharacter) {
  TempDir cwd;
  const std::string lord = MakeDirectoryOfLength(cwd.path(), 126);
  PutFile(lord + "/3rdparty.dat", kHostList);
  MakeDirectory(cwd / "kelvo");
  PutFile(cwd / "kelvo/KELVO.exe", "MZ");

  PtySession s(OptionsIn(cwd.path()));
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  ASSERT_TRUE(AnswerAll(s, lord, "kelvo\\")) << s.ScreenText();
  ASSERT_TRUE(AwaitMenu(s, 3)) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(cwd / "kelvo.cfg"), "Sam\r\nCastle BBS\r\n" + lord + "\\\r\nkelvo\\\r\n");
  s.Send("q");
  EXPECT_EQ(ExitCode(s), 0);
}

// === The setup summary ================================================================

struct SummaryCase {
  const char* name;
  const char* cfg_name;  // the name KELVO.CFG has on disk
  std::string cfg_bytes;
  mode_t cfg_mode;
  std::vector<Row> rows;  // the labelled rows, from row 2 on
  const char* data_dir;   // where KELVO.DAT is looked for, relative to the start directory
  const char* data_name;  // the name it has or gets there
  std::optional<std::string> data_before;  // a KELVO.DAT that is there already
  mode_t data_mode;
};

void PrintTo(const SummaryCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kFourLines = "Sam Sysop\r\nThe Dark Castle\r\nC:\\LORD\\\r\ngame\\\r\n";
const std::vector<std::string> kFourValues = {"Sam Sysop", "The Dark Castle", "C:\\LORD\\",
                                              "game\\"};

// With LF alone no line ends: the first value is the whole file. Each LF moves
// the cursor one row down and leaves its column, so the pieces stand
// staircase-wise under one another.
std::vector<Row> LfOnlyRows() {
  std::vector<Row> rows = {Plain("SysOp's Name:      Sys", kGreen),
                           {{std::string(22, ' '), kAnyColour}, {"BBS", kGreen}},
                           {{std::string(25, ' '), kAnyColour}, {"lord\\", kGreen}},
                           {{std::string(30, ' '), kAnyColour}, {"game\\", kGreen}},
                           {}};
  Append(rows, SummaryRows({"", "", "", ""}));
  rows.erase(rows.begin() + 5);  // its SysOp line: that is the staircase above
  return rows;
}

std::vector<SummaryCase> SummaryCases() {
  return {
      {"FourLines", "KELVO.CFG", kFourLines, 0644, SummaryRows(kFourValues), "game", "kelvo.dat",
       std::nullopt, 0},
      {"LowerCaseNameReadOnlyWithDataFile", "kelvo.cfg", kFourLines, 0444, SummaryRows(kFourValues),
       "game", "kelvo.dat", std::string("old data\x1a"), 0644},
      {"TwoLinesOnly", "Kelvo.Cfg", "Only Sysop\r\nOnly BBS\r\n", 0644,
       SummaryRows({"Only Sysop", "Only BBS", "", ""}), "", "kelvo.dat", std::nullopt, 0},
      {"EmptyFileWithEmptyDataFile", "KELVO.CFG", "", 0644, SummaryRows({"", "", "", ""}), "",
       "KELVO.DAT", std::string(), 0644},
      {"LfOnlyLineEnds", "KELVO.CFG", "Sys\nBBS\nlord\\\ngame\\\n", 0644, LfOnlyRows(), "",
       "kelvo.dat", std::nullopt, 0},
      {"CrOnlyLineEnds", "KELVO.CFG", "Sam Sysop\rThe Dark Castle\rC:\\LORD\\\rgame\\\r", 0644,
       SummaryRows(kFourValues), "game", "kelvo.dat", std::nullopt, 0},
      {"EndOfFileMark", "KELVO.CFG", "Sysop\r\nBB\x1aS\r\nlord\\\r\ngame\\\r\n", 0644,
       SummaryRows({"Sysop", "BB", "", ""}), "", "kelvo.dat", std::nullopt, 0},
      {"BackticksShownRawReadOnlyDataFile", "KELVO.CFG",
       "`@Red`%White\r\n``2BBS`\r\n`$\\\r\ngame\\\r\n", 0644,
       SummaryRows({"`@Red`%White", "``2BBS`", "`$\\", "game\\"}), "game", "kelvo.dat",
       std::string("\x01\x02"), 0444},
      {"LineOf300", "KELVO.CFG", Pattern(300) + "\r\nNext BBS\r\n", 0644,
       SummaryRows({Pattern(255), "Next BBS", "", ""}), "", "kelvo.dat", std::nullopt, 0},
      {"LineOfExactly80Columns", "KELVO.CFG", Pattern(61) + "\r\nB\r\nL\\\r\ngame\\\r\n", 0644,
       SummaryRows({Pattern(61), "B", "L\\", "game\\"}), "game", "kelvo.dat", std::nullopt, 0},
      {"DirectoryWithoutBackslash", "KELVO.CFG", "S\r\nB\r\nlord\r\ngame\r\n", 0644,
       SummaryRows({"S", "B", "lord", "game"}), "", "gamekelvo.dat", std::nullopt, 0},
  };
}

class ConfigureSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(ConfigureSummary, ShowsTheFileWaitsForAKeyAndEnsuresKelvoDat) {
  const SummaryCase& c = GetParam();
  TempDir cwd;
  MakeDirectory(cwd / "game");
  const std::string cfg = cwd / c.cfg_name;
  PutFile(cfg, c.cfg_bytes, c.cfg_mode);
  const FileState cfg_before = StateOf(cfg);
  const std::string data_dir = std::string(c.data_dir).empty() ? cwd.path() : cwd / c.data_dir;
  const std::string data = data_dir + "/" + c.data_name;
  if (c.data_before) PutFile(data, *c.data_before, c.data_mode);
  const std::optional<FileState> data_before =
      c.data_before ? std::optional<FileState>(StateOf(data)) : std::nullopt;

  PtySession s(OptionsIn(cwd.path()));
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  ASSERT_TRUE(WaitsForSummaryKey(s));
  EXPECT_EQ(PathExists(data), c.data_before.has_value()) << "KELVO.DAT made before the key";
  s.Send("\r");
  ASSERT_TRUE(AwaitMenu(s, 3)) << s.ScreenText();
  EXPECT_TRUE(ScreenShows(*ScreenBeforeClear(s, 2),
                          SummaryScreen(c.rows, c.data_before ? kInPlaceRow : kCreatingRow)));

  EXPECT_EQ(StateOf(cfg), cfg_before);
  if (data_before) {
    EXPECT_EQ(StateOf(data), *data_before);
  } else {
    EXPECT_EQ(ReadFileBytes(data), kGameData);
  }
  const std::vector<std::string> names = ListDirectory(data_dir);
  EXPECT_NE(std::find(names.begin(), names.end(), c.data_name), names.end());
  EXPECT_TRUE(NoHiddenEntry(data_dir));
  EXPECT_TRUE(NoHiddenEntry(cwd.path()));

  s.Send("q");
  EXPECT_EQ(ExitCode(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigureSummary, ::testing::ValuesIn(SummaryCases()),
                         [](const ::testing::TestParamInfo<SummaryCase>& info) {
                           return std::string(info.param.name);
                         });

// Long values are shown cut so that label and value make 255 characters,
// wrapping from row to row; the game data file is still found under the
// whole GameDir.
TEST(ConfigureSummaryLong, ShowsLongValuesCutAndUsesTheWholeGameDir) {
  TempDir cwd;
  // A directory whose path is 245 characters long: with the backslash and
  // "kelvo.dat" the path of the game data file is 255 characters.
  const std::string dir = MakeDirectoryOfLength(cwd.path(), 245);
  const std::string game_dir = dir + "\\";
  const std::string sysop = Pattern(250);
  PutFile(cwd / "KELVO.CFG", sysop + "\r\nBBS\r\nC:\\LORD\\\r\n" + game_dir + "\r\n");

  PtySession s(OptionsIn(cwd.path()));
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  ASSERT_TRUE(WaitsForSummaryKey(s));
  s.Send(" ");
  ASSERT_TRUE(AwaitMenu(s, 3)) << s.ScreenText();

  std::vector<Row> labelled = WrappedLine("SysOp's Name:      " + sysop.substr(0, 236), kGreen);
  Append(labelled,
         {Plain("BBS Name:          BBS", kGreen), Plain("Path to L.O.R.D.:  C:\\LORD\\", kGreen)});
  Append(labelled, WrappedLine("Path to ORMELD:    " + game_dir.substr(0, 236), kGreen));
  ASSERT_EQ(labelled.size(), 10u);
  EXPECT_TRUE(ScreenShows(*ScreenBeforeClear(s, 2), SummaryScreen(labelled, kCreatingRow)));
  EXPECT_EQ(ReadFileBytes(dir + "/kelvo.dat"), kGameData);
  EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{"kelvo.dat"});

  s.Send("q");
  EXPECT_EQ(ExitCode(s), 0);
}

// --- The key that ends the summary -----------------------------------------------------

struct KeyCase {
  const char* name;
  std::string keys;
  std::size_t clears;  // screen clears up to the menu that waits for the next key
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigureSummaryKey : public ::testing::TestWithParam<KeyCase> {};

// The key is dropped: a letter is no menu choice, and neither is the scan
// code of a key without a character (PgDn 81 'Q', PgUp 73 'I', F9 67 'C'),
// which the menu takes as a code of its own that chooses nothing: one more
// menu pass.
TEST_P(ConfigureSummaryKey, IsDroppedAndTheMenuWaitsForItsOwnKey) {
  TempDir cwd;
  MakeDirectory(cwd / "game");
  PutFile(cwd / "KELVO.CFG", kFourLines);
  PutFile(cwd / "game/kelvo.dat", "data");
  const FileState data = StateOf(cwd / "game/kelvo.dat");

  PtySession s(OptionsIn(cwd.path()));
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  ASSERT_TRUE(WaitsForSummaryKey(s));
  s.Send(GetParam().keys);
  ASSERT_TRUE(AwaitMenu(s, GetParam().clears)) << s.ScreenText();
  s.WaitForQuiet(300ms);
  EXPECT_FALSE(s.CheckExit().has_value()) << "the program ended";
  EXPECT_EQ(ScreenClears(s), GetParam().clears);
  EXPECT_EQ(MenuDifference(s.Screen()), "");
  EXPECT_EQ(StateOf(cwd / "game/kelvo.dat"), data);

  s.Send("q");
  EXPECT_EQ(ExitCode(s), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConfigureSummaryKey,
    ::testing::Values(KeyCase{"LetterQ", "q", 3}, KeyCase{"CapitalQ", "Q", 3},
                      KeyCase{"LetterC", "c", 3}, KeyCase{"PageDown", "\x1b[6~", 4},
                      KeyCase{"PageUp", "\x1b[5~", 4}, KeyCase{"F9", "\x1b[20~", 4}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Ctrl-C at the summary's key wait ends the program there: KELVO.DAT is not
// made, KELVO.CFG stays as it was.
TEST(ConfigureSummaryInterrupted, EndsWith255BeforeKelvoDat) {
  TempDir cwd;
  MakeDirectory(cwd / "game");
  PutFile(cwd / "KELVO.CFG", kFourLines);
  const FileState cfg = StateOf(cwd / "KELVO.CFG");
  PtySession s(OptionsIn(cwd.path()));
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  ASSERT_TRUE(WaitsForSummaryKey(s));
  s.Send("\x03");
  EXPECT_EQ(ExitCode(s), 255);
  EXPECT_EQ(s.RowText(9), "^C");
  EXPECT_EQ(StateOf(cwd / "KELVO.CFG"), cfg);
  EXPECT_TRUE(ListDirectory(cwd / "game").empty());
  EXPECT_EQ(ListDirectory(cwd.path()), (std::vector<std::string>{"KELVO.CFG", "game"}));
}

// === Failures ================================================================================

// Configure stops right below the title, before a question or the summary:
// the dialog cannot create its file (an entry named KELVO.CFG that is a
// directory, a start directory that takes no new file), or KELVO.CFG cannot
// be opened for reading.
struct EarlyStopCase {
  const char* name;
  const char* entry;  // made in the start directory, or nullptr
  Entry kind;
  bool as_nobody;
};

void PrintTo(const EarlyStopCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigureEarlyStop : public ::testing::TestWithParam<EarlyStopCase> {};

TEST_P(ConfigureEarlyStop, StopsWithError5RightBelowTheTitle) {
  const EarlyStopCase& c = GetParam();
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixFileSystem);
      c.as_nobody && !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir cwd;  // owned by root, 0755: nobody may not write in it
  if (c.kind == Entry::kDirectory) MakeDirectory(cwd / c.entry);
  if (c.kind == Entry::kFile) PutFile(cwd / c.entry, kFourLines, 0600);
  const std::vector<std::string> names = ListDirectory(cwd.path());
  Options options = OptionsIn(cwd.path());
  options.as_unprivileged_user = c.as_nobody;

  PtySession s(options);
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  EXPECT_EQ(ExitCode(s), 5);
  const std::optional<RuntimeErrorShown> error = FindRuntimeError(s);
  ASSERT_TRUE(error.has_value()) << s.ScreenText();
  EXPECT_EQ(error->number, 5);
  EXPECT_EQ(error->row, 2);
  EXPECT_EQ(s.RowText(0), RowString(kTitleRow));
  EXPECT_EQ(s.RowText(1), "");
  EXPECT_EQ(s.ScreenText().find(kSysOpPrompt), std::string::npos);
  EXPECT_EQ(s.ScreenText().find("SysOp's Name"), std::string::npos);
  EXPECT_EQ(ListDirectory(cwd.path()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigureEarlyStop,
    ::testing::Values(
        EarlyStopCase{"CfgIsDirectory", "KELVO.CFG", Entry::kDirectory, false},
        EarlyStopCase{"CfgIsLowerCaseDirectory", "kelvo.cfg", Entry::kDirectory, false},
        EarlyStopCase{"CfgIsMixedCaseDirectory", "Kelvo.Cfg", Entry::kDirectory, false},
        EarlyStopCase{"StartDirectoryNotWritable", nullptr, Entry::kNone, true},
        EarlyStopCase{"CfgNotReadable", "KELVO.CFG", Entry::kFile, true}),
    [](const ::testing::TestParamInfo<EarlyStopCase>& info) {
      return std::string(info.param.name);
    });

// --- The game data file cannot be made ------------------------------------------------------

// A start directory that may be searched and written but not listed (0733,
// as nobody sees it): KELVO.CFG can only be found by its exact name, and the
// dialog creates kelvo.cfg under the program's own spelling.
TEST(ConfigureUnlistableDirectory, DialogWritesKelvoCfg) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixFileSystem); !why.empty()) {
    GTEST_SKIP() << why;
  }
  Installation inst;
  const std::string start = inst.cwd / "start";
  MakeDirectory(start);
  ASSERT_EQ(::chmod(start.c_str(), 0733), 0);
  ASSERT_EQ(::chmod(inst.kelvo.c_str(), 0777), 0);
  Options options = OptionsIn(start);
  options.as_unprivileged_user = true;
  PtySession s(options);
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  ASSERT_TRUE(AnswerAll(s, inst.lord, inst.kelvo)) << s.ScreenText();
  ASSERT_TRUE(AwaitMenu(s, 3)) << s.ScreenText();
  s.Send("q");
  EXPECT_EQ(ExitCode(s), 0);
  ::chmod(start.c_str(), 0755);
  EXPECT_EQ(ListDirectory(start), std::vector<std::string>{"kelvo.cfg"});
  EXPECT_EQ(ReadFileBytes(start + "/kelvo.cfg"),
            "Sam\r\nCastle BBS\r\n" + inst.lord + "\\\r\n" + inst.kelvo + "\\\r\n");
}

struct DataFailureCase {
  const char* name;
  const char* game_dir;  // line 4 of KELVO.CFG
  int number;
  bool as_nobody;
};

void PrintTo(const DataFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigureDataFailure : public ::testing::TestWithParam<DataFailureCase> {};

TEST_P(ConfigureDataFailure, StopsAfterTheSummaryKey) {
  const DataFailureCase& c = GetParam();
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixFileSystem);
      c.as_nobody && !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir cwd;
  MakeDirectory(cwd / "game");
  MakeDirectory(cwd / "game/KELVO.DAT");
  MakeDirectory(cwd / "locked");  // root's, 0755
  PutFile(cwd / "afile", "x");
  PutFile(cwd / "KELVO.CFG", std::string("Sam\r\nBBS\r\nC:\\LORD\\\r\n") + c.game_dir + "\r\n");
  const std::vector<std::string> names = ListDirectory(cwd.path());

  Options options = OptionsIn(cwd.path());
  options.as_unprivileged_user = c.as_nobody;
  PtySession s(options);
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  ASSERT_TRUE(WaitsForSummaryKey(s));
  s.Send(" ");
  EXPECT_EQ(ExitCode(s), c.number);
  const std::optional<RuntimeErrorShown> error = FindRuntimeError(s);
  ASSERT_TRUE(error.has_value()) << s.ScreenText();
  EXPECT_EQ(error->number, c.number);
  EXPECT_EQ(error->row, 10);
  EXPECT_EQ(s.RowText(9), "Creating KELVO.DAT...");
  EXPECT_EQ(ListDirectory(cwd.path()), names);
  EXPECT_TRUE(ListDirectory(cwd / "locked").empty());
  EXPECT_TRUE(ListDirectory(cwd / "game/KELVO.DAT").empty());
  EXPECT_EQ(ListDirectory(cwd / "game"), std::vector<std::string>{"KELVO.DAT"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigureDataFailure,
    ::testing::Values(DataFailureCase{"GameDirMissing", "nowhere\\", 3, false},
                      DataFailureCase{"GameDirTwoLevelsMissing", "nowhere\\deeper\\", 3, false},
                      DataFailureCase{"GameDirIsAFile", "afile\\", 3, false},
                      DataFailureCase{"KelvoDatIsADirectory", "game\\", 5, false},
                      DataFailureCase{"GameDirNotWritable", "locked\\", 5, true}),
    [](const ::testing::TestParamInfo<DataFailureCase>& info) {
      return std::string(info.param.name);
    });

// --- A dialog broken off ------------------------------------------------------------------

enum class Stop { kCtrlC, kTerminate, kHangUp };

struct InterruptCase {
  const char* name;
  std::vector<std::string> answers;  // given before the stop
  Stop stop;
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigureInterrupted : public ::testing::TestWithParam<InterruptCase> {};

// The answers so far went to a new file that never takes the name KELVO.CFG:
// nothing of it stays, even when whole blocks of it were written out.
TEST_P(ConfigureInterrupted, LeavesNoConfigurationFile) {
  const InterruptCase& c = GetParam();
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixSignals);
      c.stop != Stop::kCtrlC && !why.empty()) {
    GTEST_SKIP() << why;
  }
  Installation inst;
  const std::string prompts[] = {kSysOpPrompt, kBbsPrompt, kLordPrompt, kKelvoPrompt};
  const std::vector<std::string>& answers = c.answers;

  PtySession s(OptionsIn(inst.cwd.path()));
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(Answer(s, prompts[i], answers[i])) << s.ScreenText();
  }
  ASSERT_TRUE(AwaitCursorBelow(s, prompts[answers.size()])) << s.ScreenText();
  const int row = s.Cursor().row;
  switch (c.stop) {
    case Stop::kCtrlC:
      s.Send("\x03");
      break;
    case Stop::kTerminate:
      s.Kill(SIGTERM);
      break;
    case Stop::kHangUp:
      s.HangUp();
      break;
  }
  EXPECT_EQ(ExitCode(s), 255);
  if (c.stop != Stop::kHangUp) {
    EXPECT_EQ(s.RowText(row), "^C");
    EXPECT_EQ(s.Cursor().row, row + 1);
  }
  EXPECT_EQ(ListDirectory(inst.cwd.path()), (std::vector<std::string>{"Kelvo", "Lord Game"}));
  EXPECT_EQ(ListDirectory(inst.kelvo), std::vector<std::string>{"KELVO.exe"});
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ConfigureInterrupted,
    ::testing::Values(
        InterruptCase{"CtrlCAfterTwoAnswers", {"Sam", "Castle BBS"}, Stop::kCtrlC},
        InterruptCase{"CtrlCAfterTwoLongAnswers",
                      {std::string(126, 's'), std::string(126, 'b')},
                      Stop::kCtrlC},
        InterruptCase{"CtrlCAfterThreeAnswers", {"Sam", "Castle BBS", "Lord Game"}, Stop::kCtrlC},
        InterruptCase{"TerminatedAfterTwoAnswers", {"Sam", "Castle BBS"}, Stop::kTerminate},
        InterruptCase{"HungUpAfterTwoAnswers", {"Sam", "Castle BBS"}, Stop::kHangUp}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) {
      return std::string(info.param.name);
    });

// --- Without a terminal ------------------------------------------------------------------

struct StreamCase {
  const char* name;
  std::string input;  // standard input, closed after these bytes
  int exit_code;
  std::optional<std::string> cfg;  // KELVO.CFG afterwards, or none
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigureStream : public ::testing::TestWithParam<StreamCase> {};

// Keys and lines come from standard input (the menu key is a key of its own,
// with no line end); its end breaks the dialog off like the interrupt key,
// and then no KELVO.CFG is left.
TEST_P(ConfigureStream, WritesKelvoCfgOnlyForACompleteDialog) {
  const StreamCase& c = GetParam();
  Installation inst;
  const StreamRun run = RunWithoutTerminal(inst.cwd.path(), c.input);
  ASSERT_FALSE(run.timed_out) << run.output;
  EXPECT_TRUE(run.status.exited);
  EXPECT_EQ(run.status.code, c.exit_code) << run.output;
  if (c.cfg) {
    EXPECT_EQ(ReadFileBytes(inst.cwd / "kelvo.cfg"), *c.cfg);
    EXPECT_EQ(ReadFileBytes(inst.kelvo + "/kelvo.dat"), kGameData);
    EXPECT_EQ(ListDirectory(inst.cwd.path()),
              (std::vector<std::string>{"Kelvo", "Lord Game", "kelvo.cfg"}));
  } else {
    EXPECT_EQ(ListDirectory(inst.cwd.path()), (std::vector<std::string>{"Kelvo", "Lord Game"}));
    EXPECT_EQ(ListDirectory(inst.kelvo), std::vector<std::string>{"KELVO.exe"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ConfigureStream,
    ::testing::Values(StreamCase{"CompleteDialog", "cSam\nCastle BBS\nLord Game\nKelvo\\\nq", 0,
                                 std::string("Sam\r\nCastle BBS\r\nLord Game\\\r\nKelvo\\\r\n")},
                      StreamCase{"CrLfLineEnds", "cSam\r\nCastle BBS\r\nLord Game\r\nKelvo\r\nq", 0,
                                 std::string("Sam\r\nCastle BBS\r\nLord Game\\\r\nKelvo\\\r\n")},
                      StreamCase{"InputEndsAfterTwoAnswers", "cSam\nCastle BBS\n", 255,
                                 std::nullopt},
                      StreamCase{"InputEndsWithinTheLastAnswer", "cSam\nCastle BBS\nLord Game\nKel",
                                 255, std::nullopt}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// --- A full disk ------------------------------------------------------------------------------

// Moves the test process into a mount namespace of its own (once), so that a
// mount made for a test is seen by the program it starts and nowhere else.
bool InPrivateMountNamespace() {
  static const bool done = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return done;
}

// A tmpfs of one page over `dir`, holding KELVO.exe and filled up, so that
// the 1050 bytes of KELVO.DAT cannot be written; unmounted at the end.
class FullDisk {
 public:
  explicit FullDisk(const std::string& dir) : dir_(dir) {
    // kcfg.exe's files are opened by wine's server, outside any namespace
    // of the test's: there the tmpfs is mounted for everyone, over the
    // test's own directory.
    mounted_ = (WindowsUnderTest() || InPrivateMountNamespace()) &&
               ::mount("none", dir.c_str(), "tmpfs", 0, "size=4k,mode=0755") == 0;
    if (!mounted_) return;
    WriteFileBytes(dir + "/KELVO.exe", "MZ");
    const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
    // Check that the game data file really does not fit.
    const int probe = ::open((dir + "/probe").c_str(), O_WRONLY | O_CREAT, 0644);
    fits_ = probe >= 0 && ::write(probe, kGameData.data(), kGameData.size()) ==
                              static_cast<ssize_t>(kGameData.size());
    if (probe >= 0) ::close(probe);
    ::unlink((dir + "/probe").c_str());
  }
  ~FullDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  bool ready() const { return mounted_ && !fits_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  bool fits_ = true;
};

enum class Full { kTmpfs, kFileSizeLimit };

class ConfigureDiskFull : public ::testing::TestWithParam<Full> {};

// KELVO.DAT is whole or not there: a write that does not fit stops the
// program with 101 and leaves no part of the file.
TEST_P(ConfigureDiskFull, StopsWithError101AndLeavesNoKelvoDat) {
  Installation inst;
  std::optional<FullDisk> full;
  Options options = OptionsIn(inst.cwd.path());
  if (GetParam() == Full::kTmpfs) {
    ::unlink((inst.kelvo + "/KELVO.exe").c_str());
    full.emplace(inst.kelvo);
    ASSERT_TRUE(full->ready()) << "no full tmpfs over " << inst.kelvo;
  } else {
    if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kResourceLimits);
        !why.empty()) {
      GTEST_SKIP() << why << "; the full tmpfs is its counterpart";
    }
    options.limits.push_back({RLIMIT_FSIZE, 1000});
  }
  const std::vector<std::string> kelvo_names = ListDirectory(inst.kelvo);

  PtySession s(options);
  ASSERT_TRUE(StartConfigure(s, 1)) << s.ScreenText();
  ASSERT_TRUE(AnswerAll(s, "Lord Game", "Kelvo")) << s.ScreenText();
  EXPECT_EQ(ExitCode(s), 101);
  const std::optional<RuntimeErrorShown> error = FindRuntimeError(s);
  ASSERT_TRUE(error.has_value()) << s.ScreenText();
  EXPECT_EQ(error->number, 101);
  EXPECT_EQ(error->row, 13);
  EXPECT_EQ(s.RowText(12), "Creating KELVO.DAT...");

  EXPECT_EQ(ListDirectory(inst.kelvo), kelvo_names);
  EXPECT_EQ(ReadFileBytes(inst.cwd / "kelvo.cfg"),
            "Sam\r\nCastle BBS\r\nLord Game\\\r\nKelvo\\\r\n");
  EXPECT_TRUE(NoHiddenEntry(inst.cwd.path()));
}

INSTANTIATE_TEST_SUITE_P(Ways, ConfigureDiskFull,
                         ::testing::Values(Full::kTmpfs, Full::kFileSizeLimit),
                         [](const ::testing::TestParamInfo<Full>& info) {
                           return std::string(info.param == Full::kTmpfs ? "Tmpfs"
                                                                         : "FileSizeLimit");
                         });

}  // namespace
}  // namespace e2e
