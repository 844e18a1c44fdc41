// The colour-code writer, read back from the terminal as pieces of text in
// their colours. After each text a line end and a probe character are written
// plainly, so that the colour left in force shows up as the probe's colour.
#include "console/color_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "unit/support/fake_terminal.h"
#include "unit/support/screen_recording.h"

namespace {

using screen_recording::LineEnd;
using screen_recording::Piece;
using screen_recording::Text;

// The longest row expected is 255 characters. A 300-character text that was not cut would still
// fit in 400 columns, so it would show up as a longer piece and not as a wrapped row.
constexpr int kColumns = 400;  // wide enough that no text of these cases wraps
constexpr int kRows = 25;

enum class Op { kWriteColor, kWriteColorLn };

// One write and what the screen must show for it. `pieces` leaves out the line end and the probe
// that the test body adds, but includes the line end that WriteColorLn writes itself.
struct ColorCase {
  const char* name;
  Op op;
  std::string text;
  int color_before;
  std::vector<Piece> pieces;
  // Colour of the last valid code in the text, even when no text follows that code, or
  // `color_before` when the text has none.
  int color_after;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages.
// Without it, the parameter would be printed as raw bytes.
void PrintTo(const ColorCase& c, std::ostream* os) {
  *os << c.name;
}

// Reset comes first, so that nothing from an earlier test is left over, and the size is set before
// InitConsole runs.
void StartConsole() {
  fake_terminal::Reset();
  fake_terminal::Get().columns = kColumns;
  fake_terminal::Get().rows = kRows;
  console::InitConsole();
}

// Replays the output from the start of the test, not just what was sent since the last call.
// Pieces and counts from a second call therefore include those of the first.
screen_recording::Recording Screen() {
  return screen_recording::Record(fake_terminal::SentOutput(), kColumns, kRows, true);
}

// These two lengths sit on either side of the 255-character limit. 253 letters and a two-character
// code make exactly 255, so the code still works. 254 letters and a code make 256, so the code's
// second character is cut off and the backtick is left as plain text.
const std::string k253(253, 'a');
const std::string k254(254, 'a');

// In "`0VERIFIED!`2" the first code gives colour 10 to the text, while the last one colours
// nothing and is seen only in the probe. In "``2x" the first backtick is followed by another
// backtick, which is no code character, so it is written as text; the second one then starts the
// code `2 and x appears in colour 2.
const ColorCase kCases[] = {
    {"GreenCodeOnly", Op::kWriteColor, "`2", 7, {}, 2},
    {"VerifiedLine", Op::kWriteColorLn, "`0VERIFIED!`2", 7, {Text("VERIFIED!", 10), LineEnd()}, 2},
    {"PlainTextWriteColor", Op::kWriteColor, "Menu", 12, {Text("Menu", 12)}, 12},
    {"PlainTextWriteColorLn", Op::kWriteColorLn, "Menu", 14, {Text("Menu", 14), LineEnd()}, 14},
    {"EmptyTextIsEmptyLine", Op::kWriteColorLn, "", 5, {LineEnd()}, 5},
    {"EmptyTextWriteColor", Op::kWriteColor, "", 9, {}, 9},
    {"MorePrompt",
     Op::kWriteColorLn,
     "`2<`0MORE`2>",
     7,
     {Text("<", 2), Text("MORE", 10), Text(">", 2), LineEnd()},
     2},
    {"CodeCharacterWithoutBacktick",
     Op::kWriteColorLn,
     "3rdparty.dat",
     7,
     {Text("3rdparty.dat", 7), LineEnd()},
     7},
    {"CodesInARow", Op::kWriteColor, "`1`4`#abc", 7, {Text("abc", 13)}, 13},
    {"Text255EndingInCode", Op::kWriteColor, k253 + "`4", 7, {Text(k253, 7)}, 4},
    {"Text255EndingInCodeLn", Op::kWriteColorLn, k253 + "`$", 3, {Text(k253, 3), LineEnd()}, 14},
    {"AllCodeCharacters",
     Op::kWriteColor,
     "`11`22`33`44`55`66`77`88`99`0a`!b`@c`#d`$e`%f",
     7,
     {Text("1", 1), Text("2", 2), Text("3", 3), Text("4", 4), Text("5", 5), Text("6", 6),
      Text("7", 7), Text("8", 8), Text("9", 9), Text("a", 10), Text("b", 11), Text("c", 12),
      Text("d", 13), Text("e", 14), Text("f", 15)},
     15},
    // Outside the writer's contract: no character of the text is lost.
    {"BacktickBeforeOtherCharacter", Op::kWriteColor, "a`xb`.c", 7, {Text("a`xb`.c", 7)}, 7},
    {"TrailingBacktick", Op::kWriteColorLn, "`2ab`", 7, {Text("ab`", 2), LineEnd()}, 2},
    {"LoneBacktick", Op::kWriteColor, "`", 7, {Text("`", 7)}, 7},
    {"DoubledBacktick", Op::kWriteColor, "``2x", 7, {Text("`", 7), Text("x", 2)}, 2},
    {"LongerTextCutTo255",
     Op::kWriteColor,
     std::string(300, 'b'),
     7,
     {Text(std::string(255, 'b'), 7)},
     7},
    {"CodeCutOffAt255", Op::kWriteColor, k254 + "`2", 6, {Text(k254 + "`", 6)}, 6},
};

// The lines of the menu screen, each written from the colour the line before
// it leaves in force.
const ColorCase kMenuLines[] = {
    {"Welcome",
     Op::kWriteColorLn,
     "`2Welcome to `@The castle of the `$Kelvothar `@configuration program",
     2,
     {Text("Welcome to ", 2), Text("The castle of the ", 12), Text("Kelvothar ", 14),
      Text("configuration program", 12), LineEnd()},
     12},
    {"Rule",
     Op::kWriteColorLn,
     "`@-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-`2",
     12,
     {Text("-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-", 12), LineEnd()},
     2},
    {"Configure",
     Op::kWriteColorLn,
     "`%C`2)onfigure  <--- Do First `@(`%ALWAYS`@)`2",
     2,
     {Text("C", 15), Text(")onfigure  <--- Do First ", 2), Text("(", 12), Text("ALWAYS", 15),
      Text(")", 12), LineEnd()},
     2},
    {"Install",
     Op::kWriteColorLn,
     "`%I`2)nstall    <--- Do Second",
     2,
     {Text("I", 15), Text(")nstall    <--- Do Second", 2), LineEnd()},
     2},
    {"Uninstall",
     Op::kWriteColorLn,
     "`0U`2)ninstall  <--- Only LAMERS use this <G> Just kidding",
     2,
     {Text("U", 10), Text(")ninstall  <--- Only LAMERS use this <G> Just kidding", 2), LineEnd()},
     2},
    {"Quit",
     Op::kWriteColorLn,
     "`%Q`2)uit       <--- Do last... :)",
     2,
     {Text("Q", 15), Text(")uit       <--- Do last... :)", 2), LineEnd()},
     2},
};

class ColorWriting : public testing::TestWithParam<ColorCase> {};

TEST_P(ColorWriting, WritesPiecesInTheirColours) {
  const ColorCase& c = GetParam();
  StartConsole();
  console::SetTextColor(c.color_before);
  // The writer gets a copy, so that the comparison after the call can tell whether it changed the
  // caller's string.
  const std::string caller_text = c.text;
  if (c.op == Op::kWriteColor) {
    console::WriteColor(caller_text);
  } else {
    console::WriteColorLn(caller_text);
  }
  EXPECT_EQ(caller_text, c.text);
  // The line end keeps the probe apart from the text. Without it, "Menu" in colour 12 and a probe
  // in 12 would be recorded as the single piece "Menu#".
  console::WriteLineEnd();
  console::WriteText("#");

  std::vector<Piece> expected = c.pieces;
  expected.push_back(LineEnd());
  expected.push_back(Text("#", c.color_after));
  const auto screen = Screen();
  // GoogleTest evaluates the streamed message only when the check fails, so front() is never
  // called on an empty list.
  EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
  EXPECT_EQ(screen.pieces, expected);
}

// GoogleTest builds test names from these strings, so within a table they must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Texts, ColorWriting, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
// Each line runs on a newly started console, so the colour carried over from the line before comes
// from the case's `color_before`, not from an earlier run.
INSTANTIATE_TEST_SUITE_P(MenuLines, ColorWriting, testing::ValuesIn(kMenuLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorWriter, CodeAloneWritesNothing) {
  StartConsole();
  // The first write also carries the terminal set-up, so it has to be out before the counts below
  // are taken.
  console::WriteText("ab");
  // A reference, so the checks after WriteColor read the live state and compare it with the copies
  // taken here.
  const auto& term = fake_terminal::Get();
  const int writes = term.writes;
  const std::string output = term.output;
  console::WriteColor("`2");
  EXPECT_EQ(term.writes, writes);
  EXPECT_EQ(term.output, output);
  console::WriteText("c");
  const auto screen = Screen();
  EXPECT_EQ(screen_recording::RowText(screen, 0), "abc");
  EXPECT_EQ(screen.pieces, (std::vector<Piece>{Text("ab", 7), Text("c", 2)}));
}

TEST(ColorWriter, SameColourIsSentOnce) {
  StartConsole();
  console::WriteColor("`2a");
  // `4 is replaced by `2 before any text is written, so colour 4 is never sent and c joins the
  // same piece as a and b.
  console::WriteColor("`2b`4`2c");
  console::WriteColorLn("`2d");
  const auto screen = Screen();
  EXPECT_EQ(screen.pieces, (std::vector<Piece>{Text("abcd", 2), LineEnd()}));
  EXPECT_EQ(screen.sgr_count, 1);
  console::WriteColor("`4e`2f");
  // One sequence from before, plus one for e in colour 4 and one for f back in colour 2.
  EXPECT_EQ(Screen().sgr_count, 3);
}

TEST(ColorWriter, CodeCharacters) {
  // A character's position plus one is its colour: '1' at 0 gives 1, '0' at 9 gives 10 and '%' at
  // 14 gives 15.
  const std::string codes = "1234567890!@#$%";
  // An int counter can reach 256 and end the loop. The cast to char also tries the values that are
  // negative where char is signed.
  for (int c = 0; c < 256; ++c) {
    const auto at = codes.find(static_cast<char>(c));
    const int expected = at == std::string::npos ? -1 : static_cast<int>(at) + 1;
    EXPECT_EQ(console::ColorForCode(static_cast<char>(c)), expected) << "character " << c;
  }
}

// SetTextColor changes the foreground only; the background stays black and
// blink is set only above 15.
TEST(ColorWriter, SetTextColorKeepsTheBackground) {
  StartConsole();
  std::vector<Piece> expected;
  // 20 is 16 + 4, so it shows as colour 4 blinking, and 31 as 15 blinking. The closing 3 checks
  // that blink is switched off again.
  for (int color : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 31, 3}) {
    console::SetTextColor(color);
    // The number of pieces so far picks the next letter, from 'A' for the first colour to 'S' for
    // the nineteenth.
    const std::string text(1, static_cast<char>('A' + expected.size()));
    console::WriteText(text);
    Piece piece = Text(text, color & 15);
    piece.blink = color > 15;
    expected.push_back(piece);
  }
  console::ClearScreen();
  console::WriteText("z");
  // Clearing is recorded as a move home and then a clear, and the pieces written earlier stay in
  // the recording. The z after it is still in colour 3, so ClearScreen must leave the text colour
  // alone.
  expected.push_back(screen_recording::Mark(screen_recording::Kind::kHome));
  expected.push_back(screen_recording::Mark(screen_recording::Kind::kClear));
  expected.push_back(Text("z", 3));
  const auto screen = Screen();
  EXPECT_TRUE(screen.errors.empty());
  EXPECT_EQ(screen.pieces, expected);
}

}  // namespace
