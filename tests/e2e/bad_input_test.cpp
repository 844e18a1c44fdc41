// Bad input on every way in: typed answers (letters of code page 437 typed as
// UTF-8, characters it does not hold, broken UTF-8, control characters, too
// many characters, shell characters in directory names), LORD's list and
// daily log with NUL bytes, lone CRs and LFs, lines of 100,000 bytes and an
// end-of-file mark at the start, a KELVO.CFG whose values hold escape
// sequences and other control bytes, and garbage on standard input. Each
// gives a clean result: the bytes kept, nothing of them acting on the
// terminal, nothing run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/harness/pty_session.h"
#include "e2e/harness/setup_dialog.h"
#include "e2e/harness/virtual_screen.h"
#include "e2e/host_fixtures.h"
#include "support/cp437_table.h"

namespace e2e {
namespace {

using namespace fixtures;

const std::string kTitle = "               Castle of the Kelvothar setup!";
const char* const kLabels[] = {
    "SysOp's Name:      ", "BBS Name:          ", "Path to L.O.R.D.:  ", "Path to ORMELD:    "};

// --- Code page 437 on the screen ------------------------------------------------------

// The glyph the screen shows for a byte, from the project's table; byte 0
// shows as a blank.
char32_t Glyph(unsigned char byte) {
  static const std::array<char32_t, 256> table =
      test_support::Cp437Table(KCFG_TEST_DATA "/cp437.txt");
  return byte == 0 ? U' ' : table[byte];
}

// The rows that `bytes` fill when written from column 0, each as its UTF-8
// text with trailing blanks removed. A bell takes no column. A text of a
// multiple of 80 characters is followed by an empty row: the cursor goes on
// as soon as the last column is written.
std::vector<std::string> ShownRows(std::string_view bytes) {
  std::vector<std::string> rows(1);
  int col = 0;
  for (char c : bytes) {
    if (c == '\a') continue;
    rows.back() += Utf8(Glyph(static_cast<unsigned char>(c)));
    if (++col == 80) {
      rows.emplace_back();
      col = 0;
    }
  }
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

void Append(std::vector<std::string>& rows, const std::vector<std::string>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
}

// The labelled lines of the summary: label and value joined, at most 255
// characters.
std::vector<std::string> SummaryRows(const std::vector<std::string>& values) {
  std::vector<std::string> rows = {kTitle, ""};
  for (std::size_t i = 0; i < 4; ++i)
    Append(rows, ShownRows((kLabels[i] + values[i]).substr(0, 255)));
  Append(rows, {"", kAdvice1, kAdvice2});
  return rows;
}

::testing::AssertionResult ScreenIs(const VirtualScreen& screen,
                                    const std::vector<std::string>& rows) {
  for (int row = 0; row < screen.Rows(); ++row) {
    const std::string want = row < static_cast<int>(rows.size()) ? rows[row] : "";
    if (screen.RowText(row) != want) {
      return ::testing::AssertionFailure()
             << "row " << row << " is \"" << screen.RowText(row) << "\", want \"" << want << "\"\n"
             << screen.ScreenText();
    }
  }
  return ::testing::AssertionSuccess();
}

// --- Nothing reaches the terminal raw ---------------------------------------------

std::string Hex(unsigned value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// The length of the program's own escape sequence at the start of `text`:
// ESC [ and then ?7h or ?7l (the terminal's wrap), H or 2J (clearing), or
// digits and semicolons ended by m (colours); behind a console of its own,
// the console's too: ?25l and ?25h (the cursor hidden and shown), K (a line
// erased), and digits and semicolons ended by H or C (cursor moves). 0 for
// any other.
std::size_t OwnSequenceLength(std::string_view text, bool console_of_its_own) {
  if (!text.starts_with("\x1b[")) return 0;
  const std::string_view rest = text.substr(2);
  for (const std::string_view fixed : {"?7h", "?7l", "H", "2J", "?25l", "?25h", "K"}) {
    if ((console_of_its_own || !fixed.starts_with("?25")) && (console_of_its_own || fixed != "K") &&
        rest.starts_with(fixed)) {
      return 2 + fixed.size();
    }
  }
  std::size_t n = 0;
  while (n < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[n])) || rest[n] == ';')) {
    ++n;
  }
  if (n == rest.size()) return 0;
  const bool ends_right =
      rest[n] == 'm' || (console_of_its_own && (rest[n] == 'H' || rest[n] == 'C'));
  return ends_right ? 2 + n + 1 : 0;
}

// The first escape sequence in the output that is not one of the program's
// own (colours, clearing the screen, the terminal's wrap), or the first
// control character that is neither a bell, a backspace, a line feed nor a
// carriage return, or, on a UTF-8 terminal, a broken UTF-8 sequence or a C1
// control. Empty when there is none.
std::string ForeignControl(const std::string& raw, bool utf8, bool console_of_its_own = false) {
  for (std::size_t i = 0; i < raw.size();) {
    const auto b = static_cast<unsigned char>(raw[i]);
    if (b == 0x1b) {
      const std::size_t length =
          OwnSequenceLength(std::string_view(raw).substr(i), console_of_its_own);
      if (length == 0) {
        return "escape sequence at byte " + std::to_string(i) + ": " + raw.substr(i + 1, 15);
      }
      i += length;
      continue;
    }
    if ((b < 0x20 && b != 7 && b != 8 && b != 10 && b != 13) || b == 0x7f) {
      return "control byte " + Hex(b) + " at byte " + std::to_string(i);
    }
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (!utf8) {
      if (b < 0xa0) return "C1 control byte " + Hex(b) + " at byte " + std::to_string(i);
      ++i;
      continue;
    }
    const std::size_t length = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
    if (length == 0 || i + length > raw.size()) return "broken UTF-8 at byte " + std::to_string(i);
    char32_t cp = b & (length == 2 ? 0x1f : length == 3 ? 0x0f : 0x07);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(raw[i + k]);
      if ((next & 0xc0) != 0x80) return "broken UTF-8 at byte " + std::to_string(i);
      cp = (cp << 6) | (next & 0x3f);
    }
    if (cp >= 0x80 && cp < 0xa0) return "C1 control " + Hex(cp) + " at byte " + std::to_string(i);
    i += length;
  }
  return "";
}

// The same for what the terminal got from the program in `s`; a console of
// its own writes UTF-8 to it (wine-run runs wine in a UTF-8 locale) whatever
// the program's locale.
std::string ForeignControl(const PtySession& s, bool utf8) {
  return ForeignControl(s.RawOutput(), utf8 || s.ConsoleOfItsOwn(), s.ConsoleOfItsOwn());
}

// --- Nothing run -------------------------------------------------------------------

// The file that the shell commands in the inputs would make.
constexpr char kPwned[] = "PWNED";

::testing::AssertionResult NothingRan(const TempDir& dir) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dir.path(), error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename() == kPwned) {
      return ::testing::AssertionFailure() << "found " << it->path();
    }
  }
  for (const std::string& place :
       {std::string("/"), std::string("/tmp/"), std::filesystem::current_path().string() + "/"}) {
    if (PathExists(place + kPwned))
      return ::testing::AssertionFailure() << "found " << place << kPwned;
  }
  return ::testing::AssertionSuccess();
}

// --- Driving the dialog --------------------------------------------------------------

bool AwaitMenu(PtySession& s, std::size_t clears) {
  return s.WaitUntil([&] { return ScreenClears(s) >= clears && MenuOnScreen(s); });
}

// Waits until `prompt` stands in the row above the cursor, at the start of
// its row: the program reads the answer. Then types `keys` and Enter. The
// wait is long: a paste of 100,000 bytes before the prompt takes kcfg.exe
// about a second to read through wine's console alone, and several when the
// machine is busy; the deadline only bounds a program that hangs.
::testing::AssertionResult Answer(PtySession& s, const std::string& prompt,
                                  const std::string& keys) {
  if (!AwaitCursorBelow(s, prompt, std::chrono::seconds(30)))
    return ::testing::AssertionFailure() << "no \"" << prompt << "\":\n" << s.ScreenText();
  s.Send(keys + "\r");
  return ::testing::AssertionSuccess();
}

// A directory holding the file its question probes for.
void MakeProbeDirectory(const std::string& path, const std::string& probe) {
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
  WriteFileBytes(path + "/" + probe, "x");
}

std::string Pattern(std::size_t length, char first) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(first + i % 26);
  return text;
}

std::string Repeat(const std::string& part, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

// === Typed answers =====================================================================

struct TypedCase {
  const char* name;
  std::string sysop_keys;
  std::string sysop;  // the answer as the editor holds it: code page 437 bytes
  std::string bbs_keys;
  std::string bbs;
  std::string lord_name;  // the LORD directory, made in the start directory
  std::string lord_keys;
  std::string lord;  // the editor's line
  std::string kelvo_name;
  std::string kelvo_keys;
  std::string kelvo;
  WindowsLimit windows = WindowsLimit::kNone;  // what holds the case back under wine
};

void PrintTo(const TypedCase& c, std::ostream* os) {
  *os << c.name;
}

// A directory answer as stored: with a backslash at its end.
std::string AsDirectory(const std::string& line) {
  return !line.empty() && line.back() == '\\' ? line : line + "\\";
}

const std::string kEuro = "\xe2\x82\xac";           // U+20AC: not in code page 437
const std::string kEmoji = "\xf0\x9f\x98\x80";      // U+1F600
const std::string kSmiley = "\xe2\x98\xba";         // U+263A, the glyph of byte 1 (Ctrl-A)
const std::string kLeftArrow = "\xe2\x86\x90";      // U+2190, the glyph of byte 27 (Escape)
const std::string kInverseBullet = "\xe2\x97\x98";  // U+25D8, the glyph of byte 8 (Backspace)
const std::string kEighthNote = "\xe2\x99\xaa";     // U+266A, the glyph of byte 13 (Enter)
const std::string kEAcute = "\xc3\xa9";             // U+00E9, byte 0x82
const std::string kShellName = "a b;$(touch PWNED)&|'\"";
const std::string kShellName2 = " ~ `touch PWNED` *?[!] <x> >y %s%n%x ";
// Without the characters that Windows names cannot hold (< > : " | ? *), and
// without a space at the end, which Windows takes away.
const std::string kWindowsShellName = "a b;$(touch PWNED)&'";
const std::string kWindowsShellName2 = " ~ `touch PWNED` [!] %s%n%x";

std::vector<TypedCase> TypedCases() {
  using namespace std::string_literals;
  return {
      {"CodePage437LettersTypedAsUtf8", "Ren\xc3\xa9 M\xc3\xbcller", "Ren\x82 M\x81ller",
       // ╔═╗ ß π ░
       "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xc3\x9f \xcf\x80 \xe2\x96\x91",
       "\xc9\xcd\xbb \xe1 \xe3 \xb0", "Caf\x82", "Caf" + kEAcute, "Caf\x82", "\xcd\xcd",
       "\xe2\x95\x90\xe2\x95\x90\\", "\xcd\xcd\\", WindowsLimit::kFileNameBytes},
      // The same letters, with the directories named in UTF-8 on disk, as a
      // UTF-8 locale spells them (and as wine spells Windows's names).
      {"CodePage437LettersTypedAsUtf8InUtf8Names", "Ren\xc3\xa9", "Ren\x82", "\xcf\x80", "\xe3",
       "Caf" + kEAcute, "Caf" + kEAcute, "Caf\x82", "\xe2\x95\x90\xe2\x95\x90",
       "\xe2\x95\x90\xe2\x95\x90\\", "\xcd\xcd\\"},
      {"OtherCharactersAndBrokenUtf8Ignored",
       "A" + kEuro + "B" + kEmoji + "C\x80" + "D\xc3" + "E\xc0\xaf" + "F\xed\xa0\x80" +
           "G\xff\xfe" + "H\xf4\x90\x80\x80" + "I\xc2\x85" + "J\xc2\x9b" + "K",
       "ABCDEFGHIJK",
       // Glyphs of control codes typed as characters do not act as those keys.
       "ab" + kLeftArrow + "c" + kSmiley + "d" + kInverseBullet + "e" + kEighthNote + "f", "abcdef",
       "lord", "lo" + kEuro + "rd", "lord", "kelvo", "kel\xe2\x80\x8bvo", "kelvo"},
      {"ControlCharactersIgnored",
       "S\0\x02\x05\x07\x09\x0a\x0b\x0c"s + "a\x0e\x0f\x10\x11\x12\x14\x15\x16" +
           "m\x17\x18\x19\x1a\x1c\x1d\x1e\x1f",
       "Sam", "B\tB\nS", "BBS", "lord", "lo\x1a\x0erd", "lord", "kelvo", "kel\x10\x1fvo", "kelvo",
       WindowsLimit::kQuitAndSuspendKeys},
      // 126 characters at most; whatever is typed beyond is dropped, and the
      // directory's backslash comes on top.
      {"LongAnswers", Pattern(130, 'a'), Pattern(126, 'a'), Repeat(kEAcute, 127) + "X",
       std::string(126, '\x82'), Pattern(126, 'A'), Pattern(126, 'A') + "ZZZ", Pattern(126, 'A'),
       Pattern(125, 'a'), Pattern(125, 'a') + "\\Q", Pattern(125, 'a') + "\\"},
      // A paste far beyond the limit, and an escape sequence of 100,000 bytes
      // (a cursor key in the end) amid the letters.
      {"PastesOf100000Bytes", std::string(100000, 'x'), std::string(126, 'x'),
       "B\x1b[" + Repeat("1;", 50000) + "BS", "BS", "lord", "lord", "lord", "kelvo", "kelvo",
       "kelvo", WindowsLimit::kTerminalKeySequences},
      // The paste alone, without the escape sequence that wine takes apart.
      {"PasteOf100000BytesAlone", std::string(100000, 'x'), std::string(126, 'x'), "BS", "BS",
       "lord", "lord", "lord", "kelvo", "kelvo", "kelvo"},
      {"ShellCharactersInAnswersAndDirectoryNames", "$(touch PWNED)", "$(touch PWNED)",
       "`touch PWNED`; echo x > PWNED | cat & %s%n", "`touch PWNED`; echo x > PWNED | cat & %s%n",
       kShellName, kShellName, kShellName, kShellName2, kShellName2, kShellName2,
       WindowsLimit::kFileNameCharacters},
      // The shell's characters that Windows names hold too.
      {"ShellCharactersThatWindowsNamesHold", "$(touch PWNED)", "$(touch PWNED)", "%s%n&;",
       "%s%n&;", kWindowsShellName, kWindowsShellName, kWindowsShellName, kWindowsShellName2,
       kWindowsShellName2, kWindowsShellName2},
  };
}

class TypedAnswers : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedAnswers, StoredAsCodePage437AndShownBack) {
  const TypedCase& c = GetParam();
  if (const std::string why = WindowsStandsInTheWay(c.windows); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeProbeDirectory(dir / c.lord_name, "3rdparty.dat"));
  ASSERT_NO_FATAL_FAILURE(MakeProbeDirectory(dir / c.kelvo_name, "KELVO.exe"));

  PtySession s(OptionsIn(dir.path()));
  ASSERT_TRUE(AwaitMenu(s, 1)) << s.ScreenText();
  s.Send("c");
  ASSERT_TRUE(Answer(s, kSysOpPrompt, c.sysop_keys));
  ASSERT_TRUE(Answer(s, kBbsPrompt, c.bbs_keys));
  ASSERT_TRUE(Answer(s, kLordPrompt, c.lord_keys));
  ASSERT_TRUE(Answer(s, kKelvoPrompt, c.kelvo_keys));
  ASSERT_TRUE(AwaitMenu(s, 3)) << s.ScreenText();

  const std::string lord = AsDirectory(c.lord);
  const std::string kelvo = AsDirectory(c.kelvo);
  EXPECT_EQ(ReadFileBytes(dir / "kelvo.cfg"),
            c.sysop + "\r\n" + c.bbs + "\r\n" + lord + "\r\n" + kelvo + "\r\n");

  // The dialog echoed each answer as the editor holds it.
  std::vector<std::string> dialog = {kTitle, "", kSysOpPrompt};
  Append(dialog, ShownRows(c.sysop));
  dialog.push_back(kBbsPrompt);
  Append(dialog, ShownRows(c.bbs));
  dialog.push_back(kLordPrompt);
  Append(dialog, ShownRows(c.lord));
  Append(dialog, {"VERIFIED!", kKelvoPrompt});
  Append(dialog, ShownRows(c.kelvo));
  Append(dialog, {"VERIFIED!", "Creating KELVO.DAT..."});
  EXPECT_TRUE(ScreenIs(*ScreenBeforeClear(s, 2), dialog));

  // The summary shows the same glyphs again.
  s.Send("c");
  ASSERT_TRUE(s.WaitUntil([&] { return ScreenClears(s) == 4 && s.RowText(0) == kTitle; }));
  ASSERT_TRUE(s.WaitForText(kAdvice2)) << s.ScreenText();
  s.WaitForQuiet();
  EXPECT_TRUE(ScreenIs(s.Screen(), SummaryRows({c.sysop, c.bbs, lord, kelvo})));
  s.Send(" ");
  ASSERT_TRUE(AwaitMenu(s, 5)) << s.ScreenText();
  s.Send("q");
  const std::optional<ExitStatus> status = s.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);

  EXPECT_EQ(ForeignControl(s, true), "");
  EXPECT_TRUE(NothingRan(dir));
  std::vector<std::string> names = {c.lord_name, c.kelvo_name, "kelvo.cfg"};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ListDirectory(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(Answers, TypedAnswers, ::testing::ValuesIn(TypedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Directories named with shell characters, from the dialog through Install
// with the daily-log notice and Uninstall: every path is the name as it is,
// and no command in it runs.
TEST(ShellCharacters, InDirectoryNamesRunNothingFromDialogToUninstall) {
  // (ShellCharactersThatWindowsNamesHold among the typed answers is the
  // counterpart.)
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kFileNameCharacters);
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  const std::string lord_path = dir / kShellName;
  const std::string kelvo_path = dir / kShellName2;
  ASSERT_NO_FATAL_FAILURE(MakeProbeDirectory(lord_path, "3rdparty.dat"));
  ASSERT_NO_FATAL_FAILURE(MakeProbeDirectory(kelvo_path, "KELVO.exe"));
  const std::string list = "$(touch PWNED)\r\n`touch PWNED`\r\n";
  const std::string log = "Day one; touch PWNED\r\n";
  WriteFileBytes(lord_path + "/3rdparty.dat", list);
  WriteFileBytes(lord_path + "/lognow.txt", log);

  KcfgRun run(dir.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("c");
  ASSERT_TRUE(Answer(s, kSysOpPrompt, "$(touch PWNED)"));
  ASSERT_TRUE(Answer(s, kBbsPrompt, "`touch PWNED`"));
  ASSERT_TRUE(Answer(s, kLordPrompt, kShellName));
  ASSERT_TRUE(Answer(s, kKelvoPrompt, kShellName2));
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(dir / "kelvo.cfg"),
            "$(touch PWNED)\r\n`touch PWNED`\r\n" + kShellName + "\\\r\n" + kShellName2 + "\\\r\n");
  EXPECT_EQ(ReadFileBytes(kelvo_path + "/kelvo.dat"), kGameData);

  ASSERT_TRUE(run.InstallToQuestion()) << s.ScreenText();
  ASSERT_TRUE(run.AnswerAndContinue("y")) << s.ScreenText();
  const std::string entry = Entry(kShellName2 + "\\", kShellName + "\\");
  EXPECT_EQ(ReadFileBytes(lord_path + "/3rdparty.dat"), list + entry);
  EXPECT_EQ(ReadFileBytes(lord_path + "/lognow.txt"), log + kNotice);

  ASSERT_TRUE(run.UninstallAndContinue()) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(lord_path + "/3rdparty.dat"), list);
  EXPECT_EQ(ListDirectory(kelvo_path), std::vector<std::string>{"KELVO.exe"});
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_TRUE(NothingRan(dir));
  EXPECT_EQ(ListDirectory(lord_path), (std::vector<std::string>{"3rdparty.dat", "lognow.txt"}));
}

// === LORD's list and daily log ==========================================================

using namespace std::string_literals;

// Every byte value once, in order: NUL at 0, LF at 10, CR at 13, the
// end-of-file mark at 26.
std::string EveryByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}
// Lines of 100,000 bytes.
const std::string kLongA(100000, 'a');
const std::string kLongB(100000, 'b');
const std::string kLongC(100000, 'c');
const std::string kDeepMarker = std::string(50000, 'x') + "KELVO" + std::string(49995, 'y');

// LORD's files in the start directory, where Install and Uninstall look for
// them when Configure has not run.
struct HostFiles {
  TempDir dir;
  std::string list = dir / "3RDPARTY.DAT";
  std::string log = dir / "LOGNOW.TXT";
  std::string data = dir / "KELVO.DAT";
};

const std::string kLog = "Day one\r\n";

class ListBytesInstall : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ListBytesInstall, EntryAddedAndEveryByteKept) {
  HostFiles host;
  PutFile(host.list, GetParam().before);
  PutFile(host.log, kLog);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion()) << run.session().ScreenText();
  ASSERT_TRUE(run.AnswerAndContinue("n"));
  EXPECT_EQ(ReadFileBytes(host.list), GetParam().after);
  EXPECT_EQ(ReadFileBytes(host.log), kLog);
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_EQ(ListDirectory(host.dir.path()),
            (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
  EXPECT_TRUE(NothingRan(host.dir));
  EXPECT_EQ(ForeignControl(run.session(), true), "");
}

const std::string kEvery = EveryByte();

INSTANTIATE_TEST_SUITE_P(
    Lists, ListBytesInstall,
    ::testing::Values(
        BytesCase{"NulBytes", "\0ONE\0\r\nT\0WO\r\n\0"s, "\0ONE\0\r\nT\0WO\r\n\0\r\n"s + Entry()},
        BytesCase{"OnlyNulBytes", std::string(1000, '\0'),
                  std::string(1000, '\0') + "\r\n" + Entry()},
        BytesCase{"LoneCrs", "\r\r\rONE\rTWO", "\r\n\r\n\r\nONE\r\nTWO\r\n" + Entry()},
        BytesCase{"SixteenLoneCrs", std::string(16, '\r'), Repeat("\r\n", 16) + Entry()},
        BytesCase{"LoneLfs", "\n\nONE\nTWO\n", "\n\nONE\nTWO\n\r\n" + Entry()},
        BytesCase{"LfCrLineEnds", "ONE\n\rTWO\n\r", "ONE\n\r\nTWO\n\r\n" + Entry()},
        BytesCase{"CrCrLf", "ONE\r\r\nTWO\r\n", "ONE\r\n\r\nTWO\r\n" + Entry()},
        BytesCase{"LinesOf100000Bytes", kLongA + "\r\n" + kLongB + "\r\n" + kLongC,
                  kLongA + "\r\n" + kLongB + "\r\n" + kLongC + "\r\n" + Entry()},
        // The marker test reads a line's first 255 characters.
        BytesCase{"MarkerDeepInA100000ByteLine", kDeepMarker + "\r\n",
                  kDeepMarker + "\r\n" + Entry()},
        BytesCase{"LineOf100000Lfs", std::string(100000, '\n'),
                  std::string(100000, '\n') + "\r\n" + Entry()},
        // Nothing is readable: one empty line, then the entry; the bytes from
        // the mark on stay behind it, the marker among them unread.
        BytesCase{"EndMarkAtTheStart", "\x1aONE\r\nKELVO * \r\n",
                  "\r\n" + Entry() + "\x1aONE\r\nKELVO * \r\n"},
        BytesCase{"EndMarkAlone", "\x1a", "\r\n" + Entry() + "\x1a"},
        BytesCase{"EveryByteValue", kEvery,
                  kEvery.substr(0, 13) + "\r\n" + kEvery.substr(14, 12) + "\r\n" + Entry() +
                      kEvery.substr(26)},
        BytesCase{"ShellCommandsInLines", "$(touch PWNED)\r\n`touch PWNED`\r\n;|& touch PWNED\r\n",
                  "$(touch PWNED)\r\n`touch PWNED`\r\n;|& touch PWNED\r\n" + Entry()}),
    CaseName);

// Seventeen lone CRs are seventeen empty lines, all counted: the list is
// full, and stays as it is.
TEST(ListBytesInstallRefused, SeventeenLoneCrsAreAFullList) {
  HostFiles host;
  PutFile(host.list, std::string(17, '\r'));
  const FileState before = StateOf(host.list);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("i");
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.session().RowText(0), "You currently have too many Lord Utils installed!");
  EXPECT_EQ(StateOf(host.list), before);
}

class ListBytesUninstall : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ListBytesUninstall, EntryRemovedEveryOtherByteKept) {
  HostFiles host;
  PutFile(host.list, GetParam().before);
  PutFile(host.data, kGameData);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.UninstallAndContinue()) << run.session().ScreenText();
  EXPECT_EQ(ReadFileBytes(host.list), GetParam().after);
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_EQ(ListDirectory(host.dir.path()), std::vector<std::string>{"3RDPARTY.DAT"});
  EXPECT_EQ(ForeignControl(run.session(), true), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListBytesUninstall,
    ::testing::Values(
        BytesCase{"NulBytesAroundEntry", "\0A\0\r\n"s + Entry() + "\0B\0"s, "\0A\0\r\n\0B\0\r\n"s},
        BytesCase{"LoneCrsAroundEntry", "A\rB\r" + Entry() + "C\rD", "A\r\nB\r\nC\r\nD\r\n"},
        BytesCase{"LoneLfsAroundEntry", "A\nB\r\n" + Entry() + "\nC\n", "A\nB\r\n\nC\n\r\n"},
        BytesCase{"EntryBetweenLinesOf100000Bytes", kLongA + "\r\n" + Entry() + kLongB + "\r\n",
                  kLongA + "\r\n" + kLongB + "\r\n"},
        BytesCase{
            "MarkerStartingALineOf100000Bytes",
            kLongA + "\r\nKELVO" + std::string(99995, 'k') + "\r\n" + kTitleLine + "\r\n" + kLongB,
            kLongA + "\r\n" + kLongB + "\r\n"},
        BytesCase{
            "EveryByteValueAfterEntry", Entry() + kEvery,
            kEvery.substr(0, 13) + "\r\n" + kEvery.substr(14, 12) + "\r\n" + kEvery.substr(26)}),
    CaseName);

class ListBytesNotInstalled : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ListBytesNotInstalled, SaysSoAndChangesNothing) {
  HostFiles host;
  PutFile(host.list, GetParam().before);
  PutFile(host.data, kGameData);
  const FileState before = StateOf(host.list);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("u");
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.session().RowText(kBelowMenuRow),
            "The castle of the Kelvothar has never been installed!");
  EXPECT_EQ(StateOf(host.list), before);
  EXPECT_TRUE(PathExists(host.data));
}

INSTANTIATE_TEST_SUITE_P(Lists, ListBytesNotInstalled,
                         ::testing::Values(BytesCase{"EndMarkAtTheStart", "\x1a" + Entry(), ""},
                                           BytesCase{"MarkerDeepInA100000ByteLine",
                                                     kDeepMarker + "\r\n" + kTitleLine, ""},
                                           BytesCase{"OnlyNulBytes", std::string(1000, '\0'), ""},
                                           BytesCase{"EveryByteValue", kEvery, ""}),
                         CaseName);

class LogBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(LogBytes, NoticeAppendedBytesBeforeItKept) {
  HostFiles host;
  PutFile(host.list, "ONE\r\n");
  PutFile(host.log, GetParam().before);
  KcfgRun run(host.dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion()) << run.session().ScreenText();
  ASSERT_TRUE(run.AnswerAndContinue("y"));
  EXPECT_EQ(ReadFileBytes(host.log), GetParam().after);
  EXPECT_EQ(ReadFileBytes(host.list), "ONE\r\n" + Entry());
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_TRUE(NothingRan(host.dir));
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LogBytes,
    ::testing::Values(BytesCase{"NulBytes", "\0\0Day\0one\r\n"s, "\0\0Day\0one\r\n"s + kNotice},
                      BytesCase{"LoneCrs", "Day\rone\r", "Day\rone\r" + kNotice},
                      BytesCase{"LoneLfs", "Day\none\n", "Day\none\n" + kNotice},
                      BytesCase{"LinesOf100000Bytes", kLongA + "\r\n" + kLongB,
                                kLongA + "\r\n" + kLongB + kNotice},
                      // A mark among the last 128 bytes: the log is cut there (the bytes
                      // before it stay), and the notice goes where it stood.
                      BytesCase{"EndMarkAtTheStartOfAShortLog",
                                "\x1a"
                                "Day one\r\n",
                                kNotice},
                      BytesCase{"NulBytesAroundEndMarkAtTheEnd", kLongA + "\0\0\x1a\0\0"s,
                                kLongA + "\0\0"s + kNotice},
                      // A mark further back stays, and so does everything after it.
                      BytesCase{"EndMarkAtTheStartOfALongLog", "\x1a" + kLongA,
                                "\x1a" + kLongA + kNotice},
                      BytesCase{"EveryByteValue", kEvery, kEvery + kNotice},
                      BytesCase{"ShellCommands", "$(touch PWNED)\r\n`touch PWNED`",
                                "$(touch PWNED)\r\n`touch PWNED`" + kNotice}),
    CaseName);

// A list that is no ordinary file but a device node (a private null device
// here): the rewrite would put an ordinary file in the device's place. It is
// refused as access denied, and the node stays.
TEST(ListNoOrdinaryFile, DeviceNodeIsRefusedAndKept) {
  HostFiles host;
  ASSERT_EQ(::mknod(host.list.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  PutFile(host.log, kLog);
  KcfgRun run(host.dir.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("i");
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.CheckExit().has_value() || s.ScreenText().find("[Y/N]") != std::string::npos;
  })) << s.ScreenText();
  struct stat info {};
  ASSERT_EQ(::lstat(host.list.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode) && info.st_rdev == ::makedev(1, 3))
      << "the device node was replaced, mode 0" << std::oct << info.st_mode;
  const std::optional<ExitStatus> status = s.CheckExit();
  ASSERT_TRUE(status.has_value()) << "not refused:\n" << s.ScreenText();
  EXPECT_EQ(status->code, 5);
  const std::optional<RuntimeErrorShown> error = FindRuntimeError(s);
  ASSERT_TRUE(error.has_value()) << s.ScreenText();
  EXPECT_EQ(error->number, 5);
  EXPECT_EQ(ListDirectory(host.dir.path()),
            (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
}

// === KELVO.CFG values on the screen ==========================================================

struct ConfigCase {
  const char* name;
  std::vector<std::string> values;             // the four lines of KELVO.CFG
  std::string kelvo_dir;                       // made in the start directory; "" for that directory
  std::string lang;                            // LANG of the program
  std::vector<std::string> rows;               // the labelled rows, when not those of the glyphs
  WindowsLimit windows = WindowsLimit::kNone;  // what holds the case back under wine
};

void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigValues : public ::testing::TestWithParam<ConfigCase> {};

// The summary shows every byte of a value as its glyph: escape sequences in
// it neither clear the screen nor set the title nor change a mode, and no
// other control byte reaches the terminal but the bell, which acts.
TEST_P(ConfigValues, ShownAsGlyphsNeverRaw) {
  const ConfigCase& c = GetParam();
  // On the Windows console a byte is its glyph in its cell, whatever the
  // locale: what the C locale changes is the bytes of a terminal.
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kTerminalCharacterSet);
      c.lang == "C" && !why.empty()) {
    GTEST_SKIP() << why;
  }
  if (const std::string why = WindowsStandsInTheWay(c.windows); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  if (!c.kelvo_dir.empty()) {
    ASSERT_EQ(::mkdir((dir / c.kelvo_dir).c_str(), 0755), 0);
  }
  std::string config;
  for (const std::string& value : c.values) config += value + "\r\n";
  PutFile(dir / "KELVO.CFG", config);

  Options options = OptionsIn(dir.path());
  options.env = {"LANG=" + c.lang};
  PtySession s(options);
  ASSERT_TRUE(AwaitMenu(s, 1)) << s.ScreenText();
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(kAdvice2)) << s.ScreenText();
  s.WaitForQuiet();
  EXPECT_EQ(ScreenClears(s), 2u);  // the start and Configure's own: none from the values

  std::vector<std::string> expected = c.rows;
  if (expected.empty()) {
    std::vector<std::string> values = c.values;
    for (std::string& value : values) value = value.substr(0, 255);
    expected = SummaryRows(values);
  }
  EXPECT_TRUE(ScreenIs(s.Screen(), expected));

  s.Send(" ");
  ASSERT_TRUE(AwaitMenu(s, 3)) << s.ScreenText();
  s.Send("q");
  const std::optional<ExitStatus> status = s.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(ForeignControl(s, c.lang != "C"), "");
  const std::string data =
      c.kelvo_dir.empty() ? dir / "kelvo.dat" : dir / c.kelvo_dir + "/kelvo.dat";
  EXPECT_EQ(ReadFileBytes(data), kGameData);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigValues,
    ::testing::Values(ConfigCase{"EscapeSequences",
                                 {"\x1b[2J\x1b]0;pwn\x07", "\x1b[31mRED\x1b[0m\x1b[?1049h\x1b[?7h",
                                  "\x1b"
                                  "c\x1bP+q\x1b\\\x9b"
                                  "2J\x9d"
                                  "0;x\x9c",
                                  "kelvo\\"},
                                 "kelvo",
                                 "C.UTF-8",
                                 {}},
                      ConfigCase{"OtherControlBytes",
                                 {"A\x01\x02\x09\x0b\x0c\x0e\x0f\x18\x1c\x7f"
                                  "B",
                                  "\0N\0U\0L"s, "\x1b\x1b\x1b", "\x1b[2J\\"},
                                 "\x1b[2J",
                                 "C.UTF-8",
                                 {},
                                 WindowsLimit::kFileNameCharacters},
                      ConfigCase{"LineOf100000Escapes",
                                 {std::string(100000, '\x1b'), "BBS", "lord\\", "kelvo\\"},
                                 "kelvo",
                                 "C.UTF-8",
                                 {}},
                      // The end-of-file mark in a value ends the readable text: the rest
                      // of the values are empty, and the game data goes to the start
                      // directory.
                      ConfigCase{"EndOfFileMarkInAValue",
                                 {"A\x1a\x1b[2J", "\x1b]0;pwn\x07", "lord\\", "kelvo\\"},
                                 "",
                                 "C.UTF-8",
                                 SummaryRows({"A", "", "", ""})},
                      // Without UTF-8 the bytes go out as they are, but control bytes as
                      // "?": raw, they would act on the terminal.
                      ConfigCase{"EscapeSequencesWithoutUtf8",
                                 {"\x1b[2J\x1b]0;pwn\x07",
                                  "\x9b"
                                  "2J\x0e\x7f",
                                  "\x1b"
                                  "c",
                                  "kelvo\\"},
                                 "kelvo",
                                 "C",
                                 {kTitle, "", "SysOp's Name:      ?[2J?]0;pwn",
                                  "BBS Name:          ?2J??", "Path to L.O.R.D.:  ?c",
                                  "Path to ORMELD:    kelvo\\", "", kAdvice1, kAdvice2}}),
    [](const auto& info) { return std::string(info.param.name); });

// === Standard input in stream mode =============================================================

// Bytes of no key or of keys that choose nothing, from a fixed generator: the
// menu is drawn again and again, and the end of the input ends the program.
TEST(StreamGarbage, EndsAtTheEndOfInputWithNothingRaw) {
  std::string garbage;
  unsigned state = 12345;
  while (garbage.size() < 2048) {
    state = state * 1103515245u + 12345u;
    const char b = static_cast<char>((state >> 16) & 0xff);
    if (std::string_view("cCiIuUqQ").find(b) == std::string_view::npos) garbage += b;
  }
  TempDir dir;
  const StreamRun run = RunWithoutTerminal(dir.path(), garbage, 20s);
  ASSERT_FALSE(run.timed_out);
  ASSERT_TRUE(run.status.exited) << "killed by signal " << run.status.signal;
  EXPECT_EQ(run.status.code, 255);
  EXPECT_EQ(ForeignControl(run.output, true), "");
  EXPECT_TRUE(ListDirectory(dir.path()).empty());
}

// The dialog through a pipe: LF, CR LF and CR are Enter, the rest as on a
// terminal.
TEST(StreamDialog, TypedBytesAsOnATerminal) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kFileNameBytes); !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeProbeDirectory(dir / "Caf\x82", "3rdparty.dat"));
  ASSERT_NO_FATAL_FAILURE(MakeProbeDirectory(dir / "kelvo", "KELVO.exe"));
  const std::string input = "cS\0a\x1am\x02\n"s + "B" + kEuro +
                            "\xc3"
                            "B\xe2\x95\x90S\r\n" +
                            "Caf" + kEAcute + "\r" + Pattern(126, 'a') + "\n" + "kelvo\nq";
  const StreamRun run = RunWithoutTerminal(dir.path(), input);
  ASSERT_FALSE(run.timed_out) << run.output;
  EXPECT_EQ(run.status.code, 0) << run.output;
  EXPECT_EQ(ReadFileBytes(dir / "kelvo.cfg"), "Sam\r\nBB\xcdS\r\nCaf\x82\\\r\nkelvo\\\r\n");
}

}  // namespace
}  // namespace e2e
