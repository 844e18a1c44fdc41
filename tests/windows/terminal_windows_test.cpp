// The Windows console layer itself, on the console the tests run in: the
// control handler (called directly, as the console's thread would), and on
// a real console the program's modes, the cells drawn, the scrolling, the
// cursor, and the console as it was once given back.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/ending_windows.h"
#include "console/terminal.h"

namespace {

// Opens "CONIN$" or "CONOUT$", the names Windows gives the console itself, so the handle reaches
// the console even when standard input or output is redirected. With no console attached it
// returns INVALID_HANDLE_VALUE.
HANDLE OpenConsoleHandle(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// The console state compared before and after the run. The fields start at zero, so a query that
// fails still leaves a defined value for the comparison.
struct ConsoleModes {
  DWORD input = 0;
  DWORD output = 0;
  WORD attribute = 0;
  UINT input_code_page = 0;
  UINT output_code_page = 0;
  bool operator==(const ConsoleModes&) const = default;
};

// The tests' own handles, set in ConsoleEnvironment::SetUp. The helpers below look at the console
// through them and so check what the console layer did without asking it.
HANDLE g_input = INVALID_HANDLE_VALUE;
HANDLE g_output = INVALID_HANDLE_VALUE;

ConsoleModes ReadModes() {
  ConsoleModes modes;
  GetConsoleMode(g_input, &modes.input);
  GetConsoleMode(g_output, &modes.output);
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Taken only on success, because info is uninitialised until the call fills it.
  if (GetConsoleScreenBufferInfo(g_output, &info)) modes.attribute = info.wAttributes;
  modes.input_code_page = GetConsoleCP();
  modes.output_code_page = GetConsoleOutputCP();
  return modes;
}

// The screen's top left cell, where the window shows it.
COORD ScreenOrigin() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(g_output, &info);
  return COORD{info.srWindow.Left, info.srWindow.Top};
}

COORD ScreenCell(int row, int column) {
  const COORD origin = ScreenOrigin();
  return COORD{static_cast<SHORT>(origin.X + column), static_cast<SHORT>(origin.Y + row)};
}

std::u16string CellText(int row, int column, int count) {
  std::wstring text(static_cast<std::size_t>(count), L'?');
  DWORD done = 0;
  ReadConsoleOutputCharacterW(g_output, text.data(), static_cast<DWORD>(count),
                              ScreenCell(row, column), &done);
  // Cut to what was really read: a failed read gives an empty text, which then fails the
  // comparison instead of showing the filler.
  text.resize(done);
  return std::u16string(text.begin(), text.end());
}

// Widens each WORD to int so that the expected values can be written as plain int lists.
std::vector<int> CellAttributes(int row, int column, int count) {
  std::vector<WORD> attributes(static_cast<std::size_t>(count));
  DWORD done = 0;
  ReadConsoleOutputAttribute(g_output, attributes.data(), static_cast<DWORD>(count),
                             ScreenCell(row, column), &done);
  attributes.resize(done);
  return {attributes.begin(), attributes.end()};
}

ConsoleModes g_found;

// The console opened once for all the tests, and given back at the end, when
// it is to be as it was found.
class ConsoleEnvironment : public testing::Environment {
 public:
  // The order matters: ReadModes needs both handles, and the state must be saved before
  // OpenTerminal changes it.
  void SetUp() override {
    g_input = OpenConsoleHandle(L"CONIN$");
    g_output = OpenConsoleHandle(L"CONOUT$");
    g_found = ReadModes();
    console::OpenTerminal();
  }
  void TearDown() override {
    console::RestoreTerminal();
    if (console::HasCellScreen()) {
      EXPECT_TRUE(ReadModes() == g_found) << "console not given back";
    }
  }
};

// The initialiser runs before main, so the environment is registered by the time the tests start.
// googletest owns the object and deletes it.
testing::Environment* const kConsoleEnvironment =
    testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

// The wait for input that the break ends.
console::InputResult WaitForInput() {
  // The keys or bytes are dropped, as the caller looks only at how the wait ended.
  if (console::HasCellScreen()) {
    std::vector<console::Key> keys;
    return console::ReadConsoleKeys(keys);
  }
  std::string bytes;
  return console::ReadInputBytes(bytes, -1);
}

// The tests that need a console (not stream mode).
class CellScreen : public testing::Test {
 protected:
  // A skip in SetUp keeps the test's body from running at all.
  void SetUp() override {
    if (!console::HasCellScreen()) GTEST_SKIP() << "no console: stream mode";
  }
};

// The break is already pending when the wait begins, so the wait must report it instead of
// blocking. It is cleared in each round, or the next event's first check would fail.
TEST(WindowsConsole, CtrlCAndCtrlBreakSetTheBreak) {
  for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    ASSERT_FALSE(console::BreakPending());
    EXPECT_TRUE(console::HandleConsoleControl(event)) << "event " << event;
    EXPECT_TRUE(console::BreakPending()) << "event " << event;
    EXPECT_EQ(WaitForInput(), console::InputResult::kInterrupt) << "event " << event;
    console::ClearBreak();
    EXPECT_FALSE(console::BreakPending());
  }
}

// FALSE from a control handler tells Windows to try the next one in its list.
TEST(WindowsConsole, OtherEventsArePassedOn) {
  EXPECT_FALSE(console::HandleConsoleControl(CTRL_LOGOFF_EVENT));
  EXPECT_FALSE(console::BreakPending());
}

// The input is flushed first, as a leftover key could end the wait with kInput. The delay gives
// this thread time to be waiting when the break comes. Joining before ClearBreak makes sure that
// the handler has finished and cannot set the break again afterwards.
TEST_F(CellScreen, CtrlCFromTheConsolesThreadEndsAKeyWait) {
  FlushConsoleInputBuffer(g_input);
  std::thread control([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    console::HandleConsoleControl(CTRL_C_EVENT);
  });
  std::vector<console::Key> keys;
  EXPECT_EQ(console::ReadConsoleKeys(keys), console::InputResult::kInterrupt);
  control.join();
  console::ClearBreak();
}

// Five records must give two keys: the releases and the lone Shift yield nothing. The arrow has no
// character, so its code is 0 and its scan code 0x48 comes back as 72.
TEST_F(CellScreen, KeyEventsBecomeKeyCodes) {
  FlushConsoleInputBuffer(g_input);
  const auto key = [](bool down, WORD vk, WORD scan, wchar_t character, DWORD state) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = vk;
    record.Event.KeyEvent.wVirtualScanCode = scan;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
  };
  const INPUT_RECORD records[] = {
      key(true, 'A', 0x1E, L'a', 0),
      key(false, 'A', 0x1E, L'a', 0),
      key(true, VK_UP, 0x48, 0, ENHANCED_KEY),
      key(false, VK_UP, 0x48, 0, ENHANCED_KEY),
      key(true, VK_SHIFT, 0x2A, 0, SHIFT_PRESSED),
  };
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleInputW(g_input, records, 5, &written));
  std::vector<console::Key> keys;
  EXPECT_EQ(console::ReadConsoleKeys(keys), console::InputResult::kInput);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].code, 'a');
  EXPECT_EQ(keys[1].code, 0);
  EXPECT_EQ(keys[1].scan, 72);
}

TEST_F(CellScreen, ProgramModes) {
  const ConsoleModes modes = ReadModes();
  // Compared whole, so any further output mode fails the test, while the input mode is checked
  // only for the bits that matter.
  EXPECT_EQ(modes.output, DWORD{ENABLE_PROCESSED_OUTPUT}) << "no wrap, no escape sequences";
  EXPECT_EQ(modes.input & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
  EXPECT_NE(modes.input & ENABLE_PROCESSED_INPUT, 0u) << "Ctrl-C stays the interrupt key";
  EXPECT_EQ(modes.input_code_page, 437u);
  EXPECT_EQ(modes.output_code_page, 437u);
}

TEST_F(CellScreen, DrawsGlyphsInTheirAttributes) {
  console::BlankCells(0x07);
  console::DrawCells(1, 2, u"\u2550\u00e9A", 0x1C);
  console::DrawCells(1, 5, u"b", 0x8E);  // no blink on the console: bit 7 dropped
  EXPECT_EQ(CellText(1, 1, 6), u" \u2550\u00e9Ab ");
  // Read from one cell before the text to one after it, to show that the neighbours keep 0x07.
  // 0x8E without bit 7 is 0x0E.
  EXPECT_EQ(CellAttributes(1, 1, 6), (std::vector<int>{0x07, 0x1C, 0x1C, 0x1C, 0x0E, 0x07}));
  EXPECT_EQ(CellText(0, 0, 4), u"    ");
}

TEST_F(CellScreen, DrawingStopsAtTheRightEdge) {
  console::BlankCells(0x07);
  const int columns = console::TerminalColumns();
  // On 80 columns x and y land in 78 and 79, and z would need column 80.
  console::DrawCells(0, columns - 2, u"xyz", 0x0A);
  EXPECT_EQ(CellText(0, columns - 2, 2), u"xy");
  EXPECT_EQ(CellText(1, 0, 1), u" ") << "nothing wrapped to the next line";
}

TEST_F(CellScreen, ScrollsTheScreenUp) {
  console::BlankCells(0x07);
  const int rows = console::TerminalRows();
  console::DrawCells(0, 0, u"first", 0x07);
  console::DrawCells(1, 0, u"second", 0x0B);
  console::DrawCells(rows - 1, 0, u"last", 0x07);
  // The argument colours only the new bottom row; the moved rows keep their own attributes, as
  // 0x0B shows.
  console::ScrollCellsUp(0x02);
  EXPECT_EQ(CellText(0, 0, 6), u"second");
  EXPECT_EQ(CellAttributes(0, 0, 1), std::vector<int>{0x0B});
  EXPECT_EQ(CellText(rows - 2, 0, 4), u"last");
  EXPECT_EQ(CellText(rows - 1, 0, 4), u"    ");
  EXPECT_EQ(CellAttributes(rows - 1, 0, 1), std::vector<int>{0x02});
}

TEST_F(CellScreen, PlacesTheCursor) {
  console::PlaceCursor(2, 3);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(g_output, &info));
  // The console reports its cursor in buffer coordinates, so the expected cell is converted too.
  const COORD expected = ScreenCell(2, 3);
  EXPECT_EQ(info.dwCursorPosition.X, expected.X);
  EXPECT_EQ(info.dwCursorPosition.Y, expected.Y);
}

// The device takes the console's size again before it waits for keys.
void RereadScreenSize() {
  // Queues one key press so that ReadConsoleKeys has something to return and does not block; the
  // key itself is thrown away.
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = 'Z';
  record.Event.KeyEvent.uChar.UnicodeChar = L'z';
  DWORD written = 0;
  WriteConsoleInputW(g_input, &record, 1, &written);
  std::vector<console::Key> keys;
  console::ReadConsoleKeys(keys);
}

// With buffer lines below the window, the screen moves down one as the
// console's own output does: its top line stays in the history above.
TEST_F(CellScreen, ScrollsIntoTheHistoryWhenTheBufferHasRoom) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(g_output, &info));
  const COORD size = info.dwSize;
  // Ten lines more than before; if that is refused, the test skips with nothing changed yet.
  if (!SetConsoleScreenBufferSize(g_output, COORD{size.X, static_cast<SHORT>(size.Y + 10)})) {
    GTEST_SKIP() << "the console's buffer cannot grow";
  }
  RereadScreenSize();
  const int rows = console::TerminalRows();
  // Taken after the resize and before the scroll, so that the difference is the scroll's alone.
  const SHORT top = ScreenOrigin().Y;
  console::BlankCells(0x07);
  console::DrawCells(0, 0, u"first", 0x07);
  console::DrawCells(1, 0, u"second", 0x07);
  console::ScrollCellsUp(0x03);
  EXPECT_EQ(ScreenOrigin().Y, top + 1) << "the window follows the screen";
  EXPECT_EQ(CellText(-1, 0, 5), u"first");
  EXPECT_EQ(CellText(0, 0, 6), u"second");
  EXPECT_EQ(CellText(rows - 1, 0, 3), u"   ");
  EXPECT_EQ(CellAttributes(rows - 1, 0, 1), std::vector<int>{0x03});

  // The window's edges are inclusive, so right minus left is the last column's index: 0 to 79
  // gives 79.
  const SMALL_RECT window{0, 0, static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left),
                          static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top)};
  // The window goes back to the top of the buffer before the buffer shrinks, since it may by now
  // reach below the old last line. The last reread gives the console layer the old size for the
  // tests that follow.
  SetConsoleWindowInfo(g_output, TRUE, &window);
  SetConsoleScreenBufferSize(g_output, size);
  RereadScreenSize();
}

}  // namespace
