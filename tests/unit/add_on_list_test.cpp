// LORD's list and the two edits, as plans over the list's bytes: what each
// command decides, and the bytes it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/add_on_list.h"
#include "setup/settings.h"
#include "support/rendered_list.h"

namespace {

using host::ListVerdict;

// The end-of-file mark, one byte of value 0x1A. It is joined on with + because a hex escape takes
// in every hex digit that follows it.
const std::string kZ = "\x1A";
const std::string kTitle = "`@The castle of the `$Kelvothar";
// Built from kTitle, so it has to stay below it: globals of one file are set up in the order they
// are written.
const host::AddOnEntry kEntry{"C:\\K\\KELVO * C:\\L\\", kTitle};
// The entry as it stands in the list: two lines, each with its CR LF. Install cases expect these
// bytes added, uninstall cases start from them; a change to kEntry must be made here too.
const std::string kEntryLines = "C:\\K\\KELVO * C:\\L\\\r\n" + kTitle + "\r\n";

// `count` distinct counted lines, each with CR LF.
std::string Counted(int count) {
  // Gives "UTIL1.EXE", "UTIL2.EXE" and so on: no semicolon in front, so each takes a place in the
  // count, and no KELVO, so none is taken for a marker.
  std::string text;
  for (int i = 1; i <= count; ++i) text += "UTIL" + std::to_string(i) + ".EXE\r\n";
  return text;
}

// The semicolon is the first character of each line, which is what keeps these lines out of the
// count.
std::string Comments(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "; note " + std::to_string(i) + "\r\n";
  return text;
}

// The name becomes part of the gtest name, so it may hold only letters and digits and must be
// unique within its suite.
struct PlanCase {
  const char* name;
  std::string list;
  ListVerdict verdict;
  std::string written;  // with kWrite: the new content
};

// gtest finds this through the argument's namespace, so it must stay beside PlanCase; failures
// then show the case's name instead of the raw bytes of the struct.
void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

// The plan's verdict is the case's, and so are the bytes it writes; a plan
// that writes nothing has no pieces.
void ExpectPlan(const PlanCase& c, const host::ListPlan& plan) {
  EXPECT_EQ(plan.verdict, c.verdict);
  if (c.verdict == ListVerdict::kWrite) {
    // Pieces taken from the old list are only offsets and sizes, so they must be rendered against
    // the same bytes the plan was made from.
    EXPECT_EQ(test_support::RenderedPlan(c.list, plan), c.written);
  } else {
    EXPECT_TRUE(plan.pieces.empty());
  }
}

// Install and uninstall have a fixture each, so that each set of cases runs only against its own
// command.
class InstallPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(InstallPlan, DecidesAndWrites) {
  ExpectPlan(GetParam(), host::PlanInstall(GetParam().list, kEntry));
}

// The limit is 16 counted lines before the entry: Counted(16) is written, and one more line, even
// an empty one or " ;x", makes 17 and kFull. A marker wins over a full list, as 20 lines and then
// KELVO show. Only CR or CR LF ends a line, so "A\nB\n" is one line and gains a CR LF. An empty
// list gets an empty line first, and the entry goes in front of an end-of-file mark, whose tail is
// kept byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Lists, InstallPlan,
    ::testing::Values(
        PlanCase{"EmptyListBecomesAnEmptyLineAndTheEntry", "", ListVerdict::kWrite,
                 "\r\n" + kEntryLines},
        PlanCase{"EntryBehindTheLines", "A\r\nB\r\n", ListVerdict::kWrite,
                 "A\r\nB\r\n" + kEntryLines},
        PlanCase{"LastLineGetsItsLineEnd", "A\r\nB", ListVerdict::kWrite,
                 "A\r\nB\r\n" + kEntryLines},
        PlanCase{"EmptyLastLineKept", "A\r\n\r\n", ListVerdict::kWrite, "A\r\n\r\n" + kEntryLines},
        PlanCase{"CrAloneWrittenAsCrLf", "A\rB\r", ListVerdict::kWrite, "A\r\nB\r\n" + kEntryLines},
        PlanCase{"LfOnlyListIsOneLine", "A\nB\n", ListVerdict::kWrite, "A\nB\n\r\n" + kEntryLines},
        PlanCase{"TailStaysBehind", "A\r\n" + kZ + "junk\r\n", ListVerdict::kWrite,
                 "A\r\n" + kEntryLines + kZ + "junk\r\n"},
        PlanCase{"OnlyAMark", kZ, ListVerdict::kWrite, "\r\n" + kEntryLines + kZ},
        PlanCase{"LongLineWholeAndNoMarkerPast255", std::string(255, 'x') + "KELVO\r\n",
                 ListVerdict::kWrite, std::string(255, 'x') + "KELVO\r\n" + kEntryLines},
        PlanCase{"MarkerBehindTheMarkNotRead", "A\r\n" + kZ + "KELVO", ListVerdict::kWrite,
                 "A\r\n" + kEntryLines + kZ + "KELVO"},
        PlanCase{"LowerCaseIsNoMarker", "kelvo.exe\r\n", ListVerdict::kWrite,
                 "kelvo.exe\r\n" + kEntryLines},
        PlanCase{"SixteenCountedLines", Counted(16), ListVerdict::kWrite,
                 Counted(16) + kEntryLines},
        PlanCase{"CommentsDoNotCount", Comments(5) + Counted(16) + Comments(5), ListVerdict::kWrite,
                 Comments(5) + Counted(16) + Comments(5) + kEntryLines},
        PlanCase{"SeventeenIsFull", Counted(17), ListVerdict::kFull, ""},
        PlanCase{"EmptyLinesCount", Counted(16) + "\r\n", ListVerdict::kFull, ""},
        PlanCase{"SpaceBeforeSemicolonCounts", Counted(16) + " ;x\r\n", ListVerdict::kFull, ""},
        PlanCase{"HundredsOfLinesStillFull", Counted(300), ListVerdict::kFull, ""},
        PlanCase{"MarkerLine", "A\r\nC:\\K\\KELVO * C:\\L\\\r\n" + kTitle + "\r\n",
                 ListVerdict::kAlreadyInstalled, ""},
        PlanCase{"MarkerInAComment", ";KELVO was here\r\n", ListVerdict::kAlreadyInstalled, ""},
        PlanCase{"MarkerInAnotherAddOn", "C:\\KELVOS\\X.EXE\r\n", ListVerdict::kAlreadyInstalled,
                 ""},
        PlanCase{"MarkerAfterAFullCount", Counted(20) + "KELVO\r\n", ListVerdict::kAlreadyInstalled,
                 ""}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

class UninstallPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(UninstallPlan, DecidesAndWrites) {
  // No entry is passed: the lines to remove are found by the marker alone, so an entry with other
  // directories or another title goes as well.
  ExpectPlan(GetParam(), host::PlanUninstall(GetParam().list));
}

// The last line with a marker goes, together with the line after it, whatever that holds. With
// KELVO 1, T1, X, KELVO 2, T2, Y, the lines KELVO 2 and T2 go and the first pair stays. A marker
// on the last line goes alone. Installing into an empty list and then uninstalling leaves one
// empty line, not an empty file.
INSTANTIATE_TEST_SUITE_P(
    Lists, UninstallPlan,
    ::testing::Values(
        PlanCase{"NoMarker", "A\r\nB\r\n", ListVerdict::kNotInstalled, ""},
        PlanCase{"EmptyList", "", ListVerdict::kNotInstalled, ""},
        PlanCase{"MarkerOnlyBehindTheMark", "A\r\n" + kZ + "KELVO\r\n", ListVerdict::kNotInstalled,
                 ""},
        PlanCase{"EntryRemoved", "A\r\n" + kEntryLines, ListVerdict::kWrite, "A\r\n"},
        PlanCase{"InstalledEmptyListBecomesOneEmptyLine", "\r\n" + kEntryLines, ListVerdict::kWrite,
                 "\r\n"},
        PlanCase{"OnlyTheEntryLeavesNothing", kEntryLines, ListVerdict::kWrite, ""},
        PlanCase{"LinesBehindMoveUp", "A\r\n" + kEntryLines + "B\r\nC", ListVerdict::kWrite,
                 "A\r\nB\r\nC\r\n"},
        PlanCase{"LastOfTwoMarkers", "KELVO 1\r\nT1\r\nX\r\nKELVO 2\r\nT2\r\nY\r\n",
                 ListVerdict::kWrite, "KELVO 1\r\nT1\r\nX\r\nY\r\n"},
        PlanCase{"MarkerAsLastLine", "A\r\nKELVO", ListVerdict::kWrite, "A\r\n"},
        PlanCase{"MarkerAsLastLineWithItsEnd", "A\r\nKELVO\r\n", ListVerdict::kWrite, "A\r\n"},
        PlanCase{"LineAfterGoesWhateverItHolds", "KELVO\r\nnot the title\r\nB\r\n",
                 ListVerdict::kWrite, "B\r\n"},
        PlanCase{"CommentMarker", "A\r\n;KELVO\r\nT\r\nB", ListVerdict::kWrite, "A\r\nB\r\n"},
        PlanCase{"OtherLineEndsWrittenAsCrLf", "A\rKELVO\rT\rB\nC", ListVerdict::kWrite,
                 "A\r\nB\nC\r\n"},
        PlanCase{"TailStaysBehind", "A\r\n" + kEntryLines + kZ + "junk", ListVerdict::kWrite,
                 "A\r\n" + kZ + "junk"},
        PlanCase{"NoMarkerPast255", std::string(300, 'x') + "KELVO\r\nKELVO\r\nT\r\n",
                 ListVerdict::kWrite, std::string(300, 'x') + "KELVO\r\n"}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

TEST(ListLines, MarkerAndCommentTests) {
  struct Case {
    std::string line;
    bool marker;
    bool comment;
  };
  // The marker must lie wholly within the first 255 characters: 250 x's and KELVO end at exactly
  // 255 and match, 251 push the O to 256 and do not. Marker and comment are judged apart, so ";
  // KELVO" is both, and a semicolon makes a comment only in the first column.
  const std::vector<Case> cases = {
      {"", false, false},
      {";", false, true},
      {"; KELVO", true, true},
      {" ;x", false, false},
      {"x;", false, false},
      {"Kelvo", false, false},
      {"xxKELVOxx", true, false},
      {std::string(250, 'x') + "KELVO", true, false},
      {std::string(251, 'x') + "KELVO", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(host::HasMarker(c.line), c.marker);
    EXPECT_EQ(host::IsCommentLine(c.line), c.comment);
  }
}

TEST(ListLines, EntryFromTheSettings) {
  // The settings are global, so the test starts from the defaults, whatever ran before it.
  setup::settings = setup::Settings{};
  // Both directories are empty by default, which leaves only the fixed middle part, its last space
  // included.
  EXPECT_EQ(host::MakeAddOnEntry().CommandLine, "KELVO * ");
  EXPECT_EQ(host::MakeAddOnEntry().TitleLine, kTitle);
  // The directories carry their own final backslash; the expected line shows that none is put in
  // when the parts are joined.
  setup::settings.GameDir = "C:\\BBS\\ADDON\\";
  setup::settings.LordDir = "C:\\BBS\\LORD\\";
  EXPECT_EQ(host::MakeAddOnEntry().CommandLine, "C:\\BBS\\ADDON\\KELVO * C:\\BBS\\LORD\\");
  // Joined beyond 255 characters, the command line keeps its first 255.
  setup::settings.GameDir = std::string(250, 'g');
  // 250 characters and the 5 of KELVO make 255, so " * " and the LORD directory, still set from
  // above, are cut off whole.
  EXPECT_EQ(host::MakeAddOnEntry().CommandLine, std::string(250, 'g') + "KELVO");
  // Puts the defaults back for later tests; a failed EXPECT does not leave the test, so this line
  // is still reached.
  setup::settings = setup::Settings{};
}

}  // namespace
