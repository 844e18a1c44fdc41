// Screen output through the scripted terminal, on a screen of 10 columns and
// 4 rows, read back through a model of a terminal with its own wrap off, and
// drawn on the scripted cell screen (as on the Windows console).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "unit/support/fake_terminal.h"
#include "unit/support/screen_recording.h"

namespace {

using namespace std::string_literals;

constexpr int kColumns = 10;
constexpr int kRows = 4;

// Reset comes first so that nothing an earlier test left behind shows up in this one, and
// InitConsole last so that it starts on the terminal already described. With `cells` set, the text
// is drawn into cells and no bytes are sent, so such a test looks at CellRow instead of Screen.
void StartConsole(bool utf8, int columns = kColumns, bool cells = false) {
  fake_terminal::Reset();
  auto& term = fake_terminal::Get();
  term.utf8 = utf8;
  term.columns = columns;
  term.rows = kRows;
  term.cells = cells;
  console::InitConsole();
}

// The recording is a terminal model of its own and knows nothing of the settings made in
// StartConsole, so the same `utf8` and `columns` must be given to both.
screen_recording::Recording Screen(bool utf8 = true, int columns = kColumns) {
  return screen_recording::Record(fake_terminal::SentOutput(), columns, kRows, utf8);
}

// Rows are given without their trailing blanks. The cursor place counts from 0 and is the one
// after the last write.
struct ScreenCase {
  const char* name;
  std::vector<std::string> texts;  // one WriteText each; "\r\n" alone is WriteLineEnd
  std::vector<std::string> rows;
  int row;
  int column;
  int bells = 0;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

// The wrap cases pin down when the cursor moves on: ten characters fill row 0 and put it at row 1,
// column 0 at once, so a line end after them goes to row 2 and leaves row 1 empty. Backspaces at
// column 0 must not count, or the "x" after ten digits would not be the first character of row 1.
// The zero byte case needs the `s` suffix, as a plain literal would end at that byte.
const ScreenCase kCases[] = {
    {"Plain", {"abc"}, {"abc", "", "", ""}, 0, 3},
    {"Bell", {"a\ab"}, {"ab", "", "", ""}, 0, 2, 1},
    {"BackspaceErasesNothing", {"abcd\b\bX"}, {"abXd", "", "", ""}, 0, 3},
    {"BackspaceStopsAtColumnOne", {"\b\bab\b\b\b\bc"}, {"cb", "", "", ""}, 0, 1},
    {"BackspaceAtStartKeepsWrapPlace", {"\b\b0123456789x"}, {"0123456789", "x", "", ""}, 1, 1},
    {"LineFeedKeepsColumn", {"ab\ncd"}, {"ab", "  cd", "", ""}, 1, 4},
    {"CarriageReturn", {"abc\rX"}, {"Xbc", "", "", ""}, 0, 1},
    {"LineEnd", {"ab", "\r\n", "c"}, {"ab", "c", "", ""}, 1, 1},
    {"LastColumnMovesOnAtOnce", {"0123456789"}, {"0123456789", "", "", ""}, 1, 0},
    {"WrapThenLineEndLeavesEmptyLine",
     {"0123456789", "\r\n", "x"},
     {"0123456789", "", "x", ""},
     2,
     1},
    {"WrapMidText", {"0123456789ABCDEFGHIJK"}, {"0123456789", "ABCDEFGHIJ", "K", ""}, 2, 1},
    {"WrapAcrossWrites", {"01234567", "89AB"}, {"0123456789", "AB", "", ""}, 1, 2},
    {"CarriageReturnResetsWrapPlace", {"01234\r0123456789x"}, {"0123456789", "x", "", ""}, 1, 1},
    {"ScrollAtBottom", {"1\r\n2\r\n3\r\n4\r\n5"}, {"2", "3", "4", "5"}, 3, 1},
    {"ScrollTwice",
     {"1", "\r\n", "2", "\r\n", "3", "\r\n", "4", "\r\n", "\r\n", "6"},
     {"3", "4", "", "6"},
     3,
     1},
    {"LineFeedAtBottomScrolls", {"\n\n\n\nab\nc"}, {"", "", "ab", "  c"}, 3, 3},
    {"WrapAtBottomScrolls", {"a\r\nb\r\nc\r\n0123456789xy"}, {"b", "c", "0123456789", "xy"}, 3, 2},
    {"ZeroByteIsBlank", {"a\0b"s}, {"a b", "", "", ""}, 0, 3},
};

class ScreenWriting : public testing::TestWithParam<ScreenCase> {};

// One call for each text shows whether the column is carried over between calls: after "01234567",
// the "89" of the next text still fills row 0 and "AB" starts row 1.
void WriteTexts(const ScreenCase& c) {
  for (const std::string& text : c.texts) {
    // Line ends inside a longer text, as in ScrollAtBottom, go through WriteText, so both ways of
    // ending a line are covered.
    if (text == "\r\n") {
      console::WriteLineEnd();
    } else {
      console::WriteText(text);
    }
  }
}

TEST_P(ScreenWriting, ShowsTheText) {
  const ScreenCase& c = GetParam();
  StartConsole(true);
  WriteTexts(c);
  const auto screen = Screen();
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
  // The terminal's own wrap is off, so every move to the next row in these cases has to come from
  // the console.
  EXPECT_TRUE(screen.autowrap_off);
  std::vector<std::string> rows;
  for (int r = 0; r < kRows; ++r) rows.push_back(screen_recording::RowText(screen, r));
  EXPECT_EQ(rows, c.rows);
  EXPECT_EQ(screen.row, c.row);
  EXPECT_EQ(screen.column, c.column);
  EXPECT_EQ(screen.bells, c.bells);
}

// The same cases with the same expected values, so the two ways of output have to agree on rows,
// cursor and bells.
TEST_P(ScreenWriting, DrawsTheTextOnACellScreen) {
  const ScreenCase& c = GetParam();
  StartConsole(true, kColumns, true);
  WriteTexts(c);
  std::vector<std::string> rows;
  for (int r = 0; r < kRows; ++r) rows.push_back(fake_terminal::CellRow(r));
  const auto& cells = fake_terminal::Get();
  EXPECT_TRUE(cells.errors.empty()) << cells.errors.front();
  EXPECT_EQ(rows, c.rows);
  EXPECT_EQ(cells.cursor_row, c.row);
  EXPECT_EQ(cells.cursor_column, c.column);
  EXPECT_EQ(cells.bells, c.bells);
  EXPECT_EQ(cells.output, "") << "a cell screen gets no bytes";
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, ScreenWriting, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Screen, ClearScreenBlanksAndHomes) {
  StartConsole(true);
  // Leaves the cursor at column 3. If that count outlived the clearing, the next text would wrap
  // after seven characters instead of ten.
  console::WriteText("abc\r\ndef");
  console::ClearScreen();
  console::WriteText("0123456789x");  // the wrap place starts anew at the top left
  const auto screen = Screen();
  EXPECT_TRUE(screen.errors.empty());
  EXPECT_EQ(screen_recording::RowText(screen, 0), "0123456789");
  EXPECT_EQ(screen_recording::RowText(screen, 1), "x");
  EXPECT_EQ(screen_recording::RowText(screen, 2), "");
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.column, 1);
}

// With a character set other than UTF-8 the bytes go out as they are, except
// those that would act on the terminal instead of showing.
TEST(Screen, NonUtf8LocaleShowsControlBytesAsQuestionMarks) {
  // The 251 bytes tried and the "A" make 252 characters, so at 300 columns no wrap adds bytes of
  // its own to the output compared.
  StartConsole(false, 300);
  // Gets whatever the console sends ahead of its first text out of the way, so that it is not
  // counted with byte 1.
  console::WriteText("A");
  for (int b = 1; b < 256; ++b) {
    // Bell, backspace, line feed and carriage return are carried out, not shown.
    if (b == 7 || b == 8 || b == 10 || b == 13) continue;
    const std::size_t before = fake_terminal::SentOutput().size();
    console::WriteText(std::string(1, static_cast<char>(b)));
    const std::string shown = fake_terminal::SentOutput().substr(before);
    // 0x7F and 0x80 to 0x9F are control codes too: on a terminal with an eight-bit set, 0x9B alone
    // can begin a control sequence.
    const bool shown_as_is = (b >= 0x20 && b < 0x7F) || b >= 0xA0;
    EXPECT_EQ(shown, shown_as_is ? std::string(1, static_cast<char>(b)) : "?") << "byte " << b;
  }
  const auto screen = Screen(false, 300);
  EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
}

TEST(Screen, Utf8LocaleShowsEscapeAsItsGlyph) {
  StartConsole(true);
  // Split in two because "\x1bc" would be read as one hexadecimal escape, the c being a hex digit.
  console::WriteText(
      "\x1b[2J\x1b"
      "c");
  const std::string& out = fake_terminal::SentOutput();
  const auto screen = Screen();
  EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
  EXPECT_EQ(screen_recording::RowText(screen, 0), "\u2190[2J\u2190c");
  // The only ESC bytes are the console's own: the wrap switch and the colour.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\x1b'), 2);
}

// Screen output is held back until the program waits for a key: then all of
// it goes out in one write, so a whole screen reaches the terminal at once.
TEST(Screen, OutputGoesOutInOneWriteWhenAKeyIsAwaited) {
  // The 55 characters wrap and scroll on a screen of 40 cells, so even that must not force an
  // early write.
  const std::function<void()> kOperations[] = {
      [] { console::WriteText("hello"); },
      [] { console::WriteText("a\r\nb\nc\rd\a\b"); },
      [] { console::WriteText(std::string(55, 'w')); },
      [] { console::WriteLineEnd(); },
      [] { console::ClearScreen(); },
      [] {
        console::SetTextColor(12);
        console::WriteText("red");
      },
      [] { console::WriteText("\x01\x1b\xcd\xff"); },
  };
  StartConsole(true);
  // Queued beforehand, so that ReadKey finds a key to return.
  fake_terminal::Get().input = {"k"};
  for (const auto& run : kOperations) run();
  EXPECT_EQ(fake_terminal::Get().writes, 0) << "nothing is sent before the key wait";
  EXPECT_EQ(console::ReadKey(), 'k');
  EXPECT_EQ(fake_terminal::Get().writes, 1);
  const std::string& out = fake_terminal::SentOutput();
  EXPECT_NE(out.find("hello"), std::string::npos);
  EXPECT_NE(out.find("red"), std::string::npos);
  // Bytes 01, 1B, CD and FF as UTF-8: three glyphs of three bytes and a no-break space of two.
  // They are the last text written, so the output must end with these 11 bytes.
  const std::string glyphs = "\xe2\x98\xba\xe2\x86\x90\xe2\x95\x90\xc2\xa0";
  EXPECT_EQ(out.substr(out.size() - glyphs.size()), glyphs);
}

}  // namespace
