// The line editor: key by key through ApplyEditorKey, and whole lines through
// ReadLine with the scripted terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/line_editor.h"
#include "unit/support/fake_terminal.h"
#include "unit/support/screen_recording.h"

namespace {

// Tests line editing at two levels. The table feeds key codes straight to ApplyEditorKey and
// compares the line, the echo and the answer whether the line is complete. ReadLineTest sends
// terminal bytes through ReadLine and replays the output on a recorded 40 by 10 screen, so it also
// covers what lies before the editor, such as decoding keys and characters. The previous line is
// the state that links calls: Ctrl-D and Ctrl-F copy from it, starting at the length of the
// current line.
constexpr int kBackspace = 8, kCtrlS = 19, kEscape = 27, kCtrlA = 1, kCtrlD = 4, kCtrlF = 6;
constexpr int kEnter = 13;
// Steps back, blanks the character with a space, and steps back again; a bare \b would leave it on
// the screen.
const std::string kRubOut = "\b \b";

// line is put in place without echo, so echo holds only what the keys add. With previous "hello"
// and line "ab", Ctrl-F takes the characters from index 2, which echoes "llo" and gives "abllo".
struct EditCase {
  const char* name;
  std::string previous;  // the line the last ReadLine returned
  std::string line;      // already typed before the keys
  std::vector<int> keys;
  std::string result;
  std::string echo;
  bool enter = false;  // the last key completes the line
};

void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<int> Typed(const std::string& text) {
  // Where char is signed a byte above 127 would turn negative here; the cast before ApplyEditorKey
  // brings it back to 128 to 255.
  return std::vector<int>(text.begin(), text.end());
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string k125(125, 'x');
const std::string k126(126, 'x');
const std::string k200(200, 'p');

// Removing keys echo one rub-out for each character they take, so Escape on "abc" echoes three and
// on an empty line none. Once the line is full, or the previous line has no character at that
// index, a key that would add one is dropped without echo.
const EditCase kEditCases[] = {
    {"Typing", "", "", Typed("Hi there"), "Hi there", "Hi there"},
    {"FillsTo126", "", k125, Typed("y"), k125 + "y", "y"},
    {"Char127thIgnored", "", k126, Typed("yz"), k126, ""},
    {"BackspaceAfterFullLine", "", k126, {kBackspace, 'y'}, k125 + "y", kRubOut + "y"},
    {"Backspace", "", "abc", {kBackspace}, "ab", kRubOut},
    {"CtrlS", "", "abc", {kCtrlS, kCtrlS}, "a", kRubOut + kRubOut},
    {"BackspaceOnEmptyLine", "", "", {kBackspace, kCtrlS}, "", ""},
    {"BackspacePastStart", "", "a", {kBackspace, kBackspace, 'b'}, "b", kRubOut + "b"},
    {"EscapeRemovesAll", "", "abc", {kEscape}, "", Times(3, kRubOut)},
    {"CtrlARemovesAll", "", "ab", {kCtrlA, 'z'}, "z", Times(2, kRubOut) + "z"},
    {"EscapeOnEmptyLine", "", "", {kEscape, kCtrlA}, "", ""},
    {"CtrlDFromStart", "hello", "", {kCtrlD, kCtrlD}, "he", "he"},
    {"CtrlDFromCurrentLength", "hello", "ab", {kCtrlD}, "abl", "l"},
    {"CtrlDAtEndOfPrevious", "hi", "abc", {kCtrlD}, "abc", ""},
    {"CtrlDWithoutPrevious", "", "", {kCtrlD}, "", ""},
    {"CtrlDAt126", "", k126, {kCtrlD}, k126, ""},
    {"CtrlFRest", "hello", "ab", {kCtrlF}, "abllo", "llo"},
    {"CtrlFWhole", "hello", "", {kCtrlF}, "hello", "hello"},
    {"CtrlFThenTyping", "hello", "", {kCtrlF, '!'}, "hello!", "hello!"},
    {"CtrlFWithoutPrevious", "", "ab", {kCtrlF}, "ab", ""},
    {"CtrlFStopsAt126", k200, "", {kCtrlF}, k200.substr(0, 126), k200.substr(0, 126)},
    {"CtrlFPastLongerLine", "hi", "abcd", {kCtrlF}, "abcd", ""},
    {"Enter", "", "ab", {kEnter}, "ab", "", true},
    {"EnterOnEmptyLine", "", "", {kEnter}, "", "", true},
    {"TypingThenEnter", "", "", Join(Typed("ok"), {kEnter}), "ok", "ok", true},
    {"CtrlZIgnored", "", "a", {26}, "a", ""},
    {"ControlCodesIgnored", "hello", "a", {0, 2, 3, 5, 7, 9, 10, 12, 17, 31}, "a", ""},
    {"TabIgnored", "", "", {9, 'x', 9}, "x", "x"},
    {"UpperBytesAppended", "", "", {128, 0x82, 200, 255}, "\x80\x82\xc8\xff", "\x80\x82\xc8\xff"},
    {"Code127Appended", "", "", {127}, "\x7f", "\x7f"},
};

class LineEditing : public testing::TestWithParam<EditCase> {};

TEST_P(LineEditing, GivesLineAndEcho) {
  const EditCase& c = GetParam();
  console::LineEditor editor;
  editor.previous = c.previous;
  editor.line = c.line;
  std::string echo;
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    const bool done = console::ApplyEditorKey(editor, static_cast<unsigned char>(c.keys[i]), echo);
    const bool last = i + 1 == c.keys.size();
    EXPECT_EQ(done, last && c.enter) << "key " << i;
  }
  EXPECT_EQ(editor.line, c.result);
  EXPECT_EQ(echo, c.echo);
  // Enter does not store the line as previous, so carrying it on to the next call is left to
  // ReadLine.
  EXPECT_EQ(editor.previous, c.previous);
}

INSTANTIATE_TEST_SUITE_P(Keys, LineEditing, testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ReadLine through the scripted terminal.
class ReadLineTest : public testing::Test {
 protected:
  void Start(std::deque<std::string> input, bool stream_mode = false) {
    fake_terminal::Reset();
    auto& term = fake_terminal::Get();
    term.columns = 40;
    term.rows = 10;
    term.stream_mode = stream_mode;
    term.input = std::move(input);
    console::InitConsole();
  }
  screen_recording::Recording Screen() const {
    return screen_recording::Record(fake_terminal::SentOutput(), 40, 10, true);
  }
};

TEST_F(ReadLineTest, EchoesAndEndsTheLine) {
  // 0x7f acts as Backspace here and removes 'b', though code 127 given to ApplyEditorKey is
  // appended. The literal is split after \x7f because the 'c' would be read as a hex digit.
  Start({"ab",
         "\x7f"
         "c\xc3\xa9\r"});
  EXPECT_EQ(console::ReadLine(), "ac\x82");
  const auto screen = Screen();
  EXPECT_TRUE(screen.errors.empty());
  EXPECT_EQ(screen_recording::RowText(screen, 0), "ac\xc3\xa9");
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.column, 0);
  ASSERT_FALSE(screen.pieces.empty());
  EXPECT_EQ(screen.pieces.back(), screen_recording::LineEnd());
}

TEST_F(ReadLineTest, KeepsThePreviousLineBetweenCalls) {
  // The second line types "wo", takes 'l' at index 2 and 'l' at index 3 with Ctrl-D, and the rest,
  // "o", with Ctrl-F. The third copies that "wollo", not "hello".
  Start({"hello\r", "wo\x04\x04\x06\r", "\x06\r"});
  EXPECT_EQ(console::ReadLine(), "hello");
  EXPECT_EQ(console::ReadLine(), "wollo");
  EXPECT_EQ(console::ReadLine(), "wollo");
  const auto screen = Screen();
  EXPECT_EQ(screen_recording::RowText(screen, 0), "hello");
  EXPECT_EQ(screen_recording::RowText(screen, 1), "wollo");
  EXPECT_EQ(screen_recording::RowText(screen, 2), "wollo");
}

TEST_F(ReadLineTest, KeysWithoutCharacterDoNothing) {
  // Each scan code would be a letter or digit if it were typed: PgDn 81 'Q',
  // F1 59 ';', Up 72 'H', Del 83 'S', F12 134.
  Start({"a\x1b[6~b\x1bOPc\x1b[Ad", "\x1b[3~\x1b[24~", "e\r"});
  EXPECT_EQ(console::ReadLine(), "abcde");
  EXPECT_EQ(screen_recording::RowText(Screen(), 0), "abcde");
}

TEST_F(ReadLineTest, EscapeAfterPauseClearsTheLine) {
  Start({"abc\x1b", "", "x\r"});
  EXPECT_EQ(console::ReadLine(), "x");
  const auto screen = Screen();
  EXPECT_EQ(screen_recording::RowText(screen, 0), "x");
}

TEST_F(ReadLineTest, StopsAt126Characters) {
  std::string keys(130, 'k');
  keys += '\r';
  Start({keys});
  EXPECT_EQ(console::ReadLine(), std::string(126, 'k'));
}

TEST_F(ReadLineTest, StreamLineEnds) {
  // The CR after "def" and the LF opening the next chunk count as one end, so no empty line
  // appears between "def" and "ghi". The LF after "ghi" ends a line alone, and the final CR LF
  // gives the empty fourth.
  Start({"abc\r\ndef\r", "\nghi\n\r\n"}, true);
  EXPECT_EQ(console::ReadLine(), "abc");
  EXPECT_EQ(console::ReadLine(), "def");
  EXPECT_EQ(console::ReadLine(), "ghi");
  EXPECT_EQ(console::ReadLine(), "");
  const auto screen = Screen();
  EXPECT_EQ(screen_recording::RowText(screen, 0), "abc");
  EXPECT_EQ(screen_recording::RowText(screen, 1), "def");
  EXPECT_EQ(screen_recording::RowText(screen, 2), "ghi");
  EXPECT_EQ(screen.row, 4);
}

}  // namespace
