// The list scanned block by block gives the same plans as the list scanned
// whole, for every block size, wherever a line end, a marker or the
// end-of-file mark falls on the edge of two blocks; and scanned whole, the
// plans its lines give one by one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/text_format.h"
#include "host/add_on_list.h"
#include "host/list_scan.h"

namespace {

// Checks that one list gives the same plans however it is scanned. Each case's list goes through
// two tests: one compares the plans made from the whole text with those made from facts gathered
// line by line, the other compares the whole-text plans with those from a scan fed in blocks of
// every size. Both turn plans into strings first, so a mismatch shows the verdict and the pieces
// side by side. The line-by-line facts thus vouch for the whole-text plans, which in turn vouch
// for the block scans.
const std::string kZ = "\x1A";
const host::AddOnEntry kEntry{"C:\\K\\KELVO * C:\\L\\", "`@The castle of the `$Kelvothar"};

struct ScanCase {
  const char* name;
  std::string list;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name instead
// of dumping the bytes of the struct.
void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Lines(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// `counted` lines that count (one of them empty) among runs of comment
// lines, some holding an LF.
std::string Spread(int counted) {
  std::string text;
  for (int i = 0; i < counted; ++i) {
    // Every round adds seven lines of which one counts, as an LF does not end a line; Spread(16)
    // is 16 * 7 + 5 = 117 lines with 16 that count.
    text += Lines(5, "; a comment\r\n") + ";a\nb\r\n" + (i == 3 ? "\r\n" : "UTIL.EXE\r\n");
  }
  return text + Lines(5, "; the end\r\n");
}

// The block size must not be 0, or the loop would never advance. An empty list reaches
// FinishListScan without a single block.
host::ListFacts ScanInBlocks(const std::string& list, std::size_t block, bool for_install) {
  host::ListScan scan;
  scan.for_install = for_install;
  for (std::size_t pos = 0; pos < list.size(); pos += block) {
    const std::size_t size = std::min(block, list.size() - pos);
    // The scan may ask to stop early; finishing still gets the length of the whole list, not of
    // the part scanned.
    if (!host::ScanListBlock(scan, list.data() + pos, size)) break;
  }
  return host::FinishListScan(scan, list.size());
}

std::string Described(const host::ListPlan& plan) {
  std::string text = "verdict " + std::to_string(static_cast<int>(plan.verdict));
  for (const files::ContentPiece& piece : plan.pieces) {
    // An old piece reads as offset+size, so "[old 0+3]" is the first three bytes; new text is
    // shown by its length alone.
    text += piece.from_old
                ? " [old " + std::to_string(piece.offset) + "+" + std::to_string(piece.size) + "]"
                : " [text " + std::to_string(piece.text.size()) + "]";
    if (piece.as_lines) text += " as lines";
  }
  return text;
}

// The plans worked out line by line, with the text format's LineAt: the
// facts the scan must find.
host::ListFacts LineByLine(const std::string& list) {
  host::ListFacts f;
  f.size = list.size();
  const std::string_view readable = std::string_view(list).substr(0, files::ReadableLength(list));
  f.readable = readable.size();
  std::size_t pos = 0;
  bool after_marker = false;
  // The body runs once even for an empty list, which so has one empty line at 0. A line end at the
  // very end starts no further line.
  do {
    const files::TextLine line = files::LineAt(readable, pos);
    // A later marker overwrites an earlier one, so the facts describe the last. In
    // "A\r\nKELVO\r\nT\r\n" the marker starts at 3, the next line at 10, and the removed part ends
    // at 13, behind the title. A marker on the last line has no title, and the removed part ends
    // with it.
    if (host::HasMarker(line.text)) {
      f.has_marker = true;
      f.marker_start = pos;
      f.marker_next = f.removed_end = line.next;
      after_marker = true;
    } else if (after_marker) {
      f.removed_end = line.next;
      after_marker = false;
    }
    // A CR LF puts the next line two bytes past the text; anything else is another end. In
    // "A\r\nB\r" the second line starts at 3 and its next is 5, not 6, so it is both first and
    // last such line.
    if (line.next != pos + line.text.size() + 2) {
      if (f.first_other_end == host::kNoLine) f.first_other_end = pos;
      f.last_other_end = pos;
      f.last_other_next = line.next;
    }
    if (!host::IsCommentLine(line.text)) ++f.counted_lines;
    pos = line.next;
  } while (pos < readable.size());
  return f;
}

class BlockScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(BlockScan, WholeListGivesThePlansOfItsLines) {
  const std::string& list = GetParam().list;
  EXPECT_EQ(Described(host::PlanInstall(list, kEntry)),
            Described(host::PlanInstall(LineByLine(list), kEntry)));
  EXPECT_EQ(Described(host::PlanUninstall(list)), Described(host::PlanUninstall(LineByLine(list))));
}

TEST_P(BlockScan, SamePlansForEveryBlockSize) {
  const std::string& list = GetParam().list;
  const std::string install = Described(host::PlanInstall(list, kEntry));
  const std::string uninstall = Described(host::PlanUninstall(list));
  // Size 1 puts an edge between all neighbouring bytes; size() + 1 passes the list as one short
  // block, and gives an empty list its one round.
  for (std::size_t block = 1; block <= list.size() + 1; ++block) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    EXPECT_EQ(Described(host::PlanInstall(ScanInBlocks(list, block, true), kEntry)), install);
    EXPECT_EQ(Described(host::PlanUninstall(ScanInBlocks(list, block, false))), uninstall);
  }
}

// Case names become part of the test names, so they must be unique and hold only letters, digits
// or underscores. The column cases sit on either side of a boundary: 250 + 5 letters end at column
// 255, 251 + 5 at 256. Likewise the counted cases differ by one line, 16 against 8 + 9 = 17.
INSTANTIATE_TEST_SUITE_P(
    Lists, BlockScan,
    ::testing::Values(
        ScanCase{"Empty", ""}, ScanCase{"OneLineWithoutEnd", "A"},
        ScanCase{"CrLfLines", "A\r\nBB\r\nCCC\r\n"}, ScanCase{"CrAlone", "A\rB\r\rC\r"},
        ScanCase{"CrAloneLast", "A\r\nB\r"}, ScanCase{"LfAlone", "A\nB\n\r\n\n"},
        ScanCase{"EmptyLines", "\r\n\r\n\r\r\n\r"},
        ScanCase{"Entry", "A\r\nC:\\K\\KELVO * C:\\L\\\r\nTitle\r\nB\r\n"},
        ScanCase{"EntryAtTheStart", "KELVO\r\nTitle\r\nB\r"},
        ScanCase{"EntryAtTheEnd", "A\rKELVO\rT"}, ScanCase{"MarkerAsLastLine", "A\r\nKELVO"},
        ScanCase{"TwoMarkers", "KELVO 1\r\nT1\r\nX\rKELVO 2\r\nT2\r\nY\r\n"},
        ScanCase{"MarkerLinesInARow", "KELVO\r\nKELVO\r\nKELVO\r\n"},
        ScanCase{"HalfMarkers", "KELV\r\nELVO\r\nKELKELVO\r\nKKELVO"},
        ScanCase{"MarkerAtTheLastColumn", std::string(250, 'x') + "KELVO\r\nT\r\nB"},
        ScanCase{"MarkerPastTheLastColumn",
                 std::string(251, 'x') + "KELVO\r\n" + std::string(249, 'y') + "KELVO\r\nT\r\nZ"},
        ScanCase{"MarkersPastAndWithin", "AKELVO" + std::string(300, 'x') + "KELVO\r\n" +
                                             std::string(300, 'x') + "KELVO\r\nB\r\n"},
        ScanCase{"CommentMarker", ";KELVO\r\nT\r\n;x\r\n"},
        ScanCase{"MarkAtTheStart", kZ + "KELVO\r\n"}, ScanCase{"MarkAfterACr", "A\r" + kZ + "\nB"},
        ScanCase{"MarkAfterALine", "A\r\n" + kZ + "KELVO\r\nT\r\n"},
        ScanCase{"MarkInsideAMarker", "A\r\nKEL" + kZ + "VO\r\n"},
        ScanCase{"EntryBeforeTheMark", "A\r\nKELVO\r\nT\r\n" + kZ + "junk" + kZ},
        ScanCase{"SixteenCounted", Lines(16, "U\r\n") + Lines(3, ";c\r")},
        ScanCase{"SeventeenCounted", Lines(8, "U\r\n") + Lines(3, ";c\r\n") + Lines(9, "V\r")},
        ScanCase{"FullThenMarker", Lines(20, "U\r\n") + "KELVO\r\n"},
        ScanCase{"FullWithLineEnds", Lines(20, "U\r\n") + "W\rX"},
        // Runs of plain lines longer than the strides they are passed over in.
        ScanCase{"LongRunsBetween", Lines(30, "; a comment\r\n") + "KELVO\r\nT\r\n" +
                                        Lines(20, "U\r\n") + "A\rB\r\n" + Lines(40, ";\r\n") +
                                        "x KELVO\r\n" + Lines(10, "V\r\n") + "\r"},
        ScanCase{"SixteenAmongComments", Spread(16)},
        ScanCase{"SeventeenAmongComments", Spread(17)},
        ScanCase{"LongRunThenMark", Lines(50, "UTIL.EXE\r\n") + "KEL" + kZ + "VO"}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

}  // namespace
