// The console on a cell screen (as on the Windows console), through the
// scripted one: the attributes drawn, clearing and scrolling in the text
// attribute, text drawn in runs, and keys handed out as ReadKey gives them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "unit/support/fake_terminal.h"

namespace {

constexpr int kColumns = 10;
constexpr int kRows = 4;

void StartCellConsole(std::deque<std::vector<console::Key>> keys = {}) {
  fake_terminal::Reset();
  auto& term = fake_terminal::Get();
  term.cells = true;
  term.columns = kColumns;
  term.rows = kRows;
  term.keys = std::move(keys);
  console::InitConsole();
}

// The attributes of one row's first cells, after the console drew what it holds.
std::vector<int> Attributes(int row, int count) {
  console::FlushConsole();
  const auto& line = fake_terminal::Get().attributes.at(static_cast<std::size_t>(row));
  return {line.begin(), line.begin() + count};
}

TEST(CellScreen, DrawsInTheTextAttribute) {
  StartCellConsole();
  console::WriteText("ab");
  console::SetTextColor(12);
  console::WriteText("cd");
  console::SetTextColor(10);
  console::WriteText("e");
  EXPECT_EQ(fake_terminal::CellRow(0), "abcde");
  EXPECT_EQ(Attributes(0, 6), (std::vector<int>{7, 7, 12, 12, 10, -1}));
}

TEST(CellScreen, ClearScreenBlanksInTheTextAttribute) {
  StartCellConsole();
  console::WriteText("abc\r\ndef");
  console::SetTextColor(14);
  console::ClearScreen();
  console::WriteText("x");
  for (int r = 0; r < kRows; ++r) {
    EXPECT_EQ(Attributes(r, kColumns), std::vector<int>(kColumns, 14)) << "row " << r;
  }
  EXPECT_EQ(fake_terminal::CellRow(0), "x");
  EXPECT_EQ(fake_terminal::CellRow(1), "");
  EXPECT_EQ(fake_terminal::Get().cursor_row, 0);
  EXPECT_EQ(fake_terminal::Get().cursor_column, 1);
}

// Below the last line the screen scrolls up, the new line blank in the text
// attribute; text that waited to be drawn goes to its place first.
TEST(CellScreen, ScrollsWithTheNewLineInTheTextAttribute) {
  StartCellConsole();
  console::WriteText("1\r\n2\r\n3\r\n4");
  console::SetTextColor(11);
  console::WriteText("5\r\n");
  EXPECT_EQ(fake_terminal::CellRow(0), "2");
  EXPECT_EQ(fake_terminal::CellRow(2), "45");
  EXPECT_EQ(Attributes(2, 2), (std::vector<int>{7, 11}));
  EXPECT_EQ(Attributes(3, kColumns), std::vector<int>(kColumns, 11));
}

// Each piece of text that goes on in one attribute on one row is drawn at
// once, so that a screen takes few calls of the console.
struct RunCase {
  const char* name;
  std::vector<std::string> texts;  // one WriteText each; "`" plus a digit: SetTextColor
  int draws;
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

const RunCase kRuns[] = {
    {"OneText", {"abc"}, 1},
    {"TextsThatGoOn", {"ab", "cd", "e"}, 1},
    {"ColourChange", {"ab", "`2", "cd"}, 2},
    {"SameColourAgain", {"ab", "`7", "cd"}, 1},
    {"Wrap", {"0123456789AB"}, 2},
    {"LineEnd", {"ab\r\ncd"}, 2},
    {"BackspaceOverwrites", {"abc\bX"}, 2},
    {"CarriageReturnOverwrites", {"abc\rX"}, 2},
    {"BellBetween", {"ab\acd"}, 2},
    {"DrawnBeforeTheClear", {"kept", "`0", "", "x"}, 2},
};

class CellRuns : public testing::TestWithParam<RunCase> {};

TEST_P(CellRuns, DrawEachRunOnce) {
  const RunCase& c = GetParam();
  StartCellConsole();
  for (const std::string& text : c.texts) {
    if (text.size() == 2 && text[0] == '`') {
      console::SetTextColor(text[1] - '0');
    } else if (text.empty()) {
      console::ClearScreen();
    } else {
      console::WriteText(text);
    }
  }
  console::FlushConsole();
  EXPECT_EQ(fake_terminal::Get().draws, c.draws);
  EXPECT_TRUE(fake_terminal::Get().errors.empty()) << fake_terminal::Get().errors.front();
}

INSTANTIATE_TEST_SUITE_P(Runs, CellRuns, testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CellScreen, ReadKeyDrawsWhatWasWrittenAndPlacesTheCursor) {
  StartCellConsole({{console::Key{'k', 0}}});
  console::WriteText("prompt");
  EXPECT_EQ(fake_terminal::Get().draws, 0);
  EXPECT_EQ(console::ReadKey(), 'k');
  EXPECT_EQ(fake_terminal::Get().draws, 1);
  EXPECT_EQ(fake_terminal::CellRow(0), "prompt");
  EXPECT_EQ(fake_terminal::Get().cursor_column, 6);
}

// Each placing of the cursor is a call to the console (under wine a round
// trip to another process): a key wait places it only where it has moved,
// so that a paste of thousands of keys does not make one per key.
TEST(CellScreen, ReadKeyPlacesTheCursorOnlyWhereItMoved) {
  StartCellConsole(
      {{console::Key{'a', 0}, console::Key{'b', 0}, console::Key{'c', 0}}, {console::Key{'d', 0}}});
  console::WriteText("prompt");
  EXPECT_EQ(console::ReadKey(), 'a');
  const int placed = fake_terminal::Get().placements;
  EXPECT_EQ(console::ReadKey(), 'b');
  EXPECT_EQ(console::ReadKey(), 'c');
  EXPECT_EQ(fake_terminal::Get().placements, placed);
  console::WriteText("x");
  EXPECT_EQ(console::ReadKey(), 'd');
  EXPECT_EQ(fake_terminal::Get().placements, placed + 1);
  EXPECT_EQ(fake_terminal::Get().cursor_column, 7);
}

struct KeyRead {
  int code;
  bool scan;  // LastKeyWasScanCode after the read
};

struct CellKeyCase {
  const char* name;
  std::vector<std::vector<console::Key>> batches;  // each one read's keys
  std::vector<KeyRead> reads;
};

void PrintTo(const CellKeyCase& c, std::ostream* os) {
  *os << c.name;
}

const CellKeyCase kKeyCases[] = {
    {"Letter", {{{'a', 0}}}, {{'a', false}}},
    {"KeyWithoutCharacter", {{{0, 72}}}, {{0, false}, {72, true}}},
    {"SeveralInOneRead",
     {{{'a', 0}, {0, 81}, {13, 0}}},
     {{'a', false}, {0, false}, {81, true}, {13, false}}},
    {"ReadWithoutKeysWaitsOn", {{}, {}, {{'z', 0}}}, {{'z', false}}},
    {"EscapeAtOnce", {{{27, 0}}, {{'q', 0}}}, {{27, false}, {'q', false}}},
};

class CellKeys : public testing::TestWithParam<CellKeyCase> {};

TEST_P(CellKeys, GivesCodesInOrder) {
  const CellKeyCase& c = GetParam();
  StartCellConsole({c.batches.begin(), c.batches.end()});
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    EXPECT_EQ(console::ReadKey(), c.reads[i].code) << "read " << i;
    EXPECT_EQ(console::LastKeyWasScanCode(), c.reads[i].scan) << "read " << i;
  }
  EXPECT_TRUE(fake_terminal::Get().timeouts.empty()) << "no wait for bytes";
}

INSTANTIATE_TEST_SUITE_P(Keys, CellKeys, testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The ends of the program: at exit its screen goes to standard error, on one
// line (row by row in brackets), where the death test's pattern finds it.
void ShowScreenAtExit() {
  std::atexit([] {
    std::string report = "screen=";
    for (int r = 0; r < kRows; ++r) report += "[" + fake_terminal::CellRow(r) + "]";
    report += fake_terminal::Get().restored ? " restored" : " not restored";
    std::fprintf(stderr, "%s\n", report.c_str());
  });
}

TEST(CellScreenDeathTest, BreakWritesTheMarkAndEndsWith255) {
  EXPECT_EXIT(
      {
        StartCellConsole({{console::Key{'a', 0}}, {console::Key{'b', 0}}});
        ShowScreenAtExit();
        console::WriteText("menu");
        fake_terminal::Get().break_pending = true;
        console::ReadKey();
      },
      testing::ExitedWithCode(255), "screen=\\[menu\\^C\\]\\[\\]\\[\\]\\[\\] restored");
}

TEST(CellScreenDeathTest, EndOfKeysEndsWith255) {
  EXPECT_EXIT(
      {
        StartCellConsole({{console::Key{'a', 0}}});
        ShowScreenAtExit();
        console::ReadKey();
        console::ReadKey();
      },
      testing::ExitedWithCode(255), "screen=\\[\\^C\\]\\[\\]\\[\\]\\[\\] restored");
}

}  // namespace
