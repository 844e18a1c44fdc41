// The main menu and the console on a real terminal: kcfg runs in a
// pseudo-terminal and its screen is read back through libvterm.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/harness/menu_screen.h"
#include "e2e/harness/pty_session.h"
#include "e2e/harness/setup_dialog.h"

namespace e2e {
namespace {

constexpr char kWrapOff[] = "\x1b[?7l";
constexpr char kWrapOn[] = "\x1b[?7h";
constexpr int kInterruptedExit = 255;

// True once the menu has been drawn `draws` times in all and the last drawing
// is complete: its texts are on the screen and the cursor waits below them.
bool WaitForMenu(PtySession& session, std::size_t draws) {
  return session.WaitUntil([&] {
    return ScreenClears(session) == draws && session.Cursor() == CursorPos{kRowBelowMenu, 0} &&
           MenuTextShown(session.Screen());
  });
}

// True once a row holds `text` and the cursor is at the start of the row
// below it: the line and its line end have been read from the terminal.
bool WaitForLine(PtySession& session, const std::string& text) {
  return session.WaitUntil([&] {
    const CursorPos cursor = session.Cursor();
    return cursor.col == 0 && cursor.row > 0 &&
           session.RowText(cursor.row - 1).find(text) != std::string::npos;
  });
}

// The terminal's own wrap, turned off while the program runs, is on again
// after the last thing the program wrote. Behind a console of its own the
// program sets the console's modes, not the terminal's (the console layer's
// own tests see them given back).
bool WrapBackOn(const PtySession& session) {
  if (session.ConsoleOfItsOwn()) return true;
  const std::string& raw = session.RawOutput();
  const std::size_t on = raw.rfind(kWrapOn);
  const std::size_t off = raw.rfind(kWrapOff);
  return on != std::string::npos && (off == std::string::npos || on > off);
}

class MenuTest : public ::testing::Test {
 protected:
  // Starts kcfg in the test's directory and waits for its first menu.
  PtySession& Start(Options options = Options()) {
    if (options.cwd.empty()) options.cwd = dir_.path();
    session_ = std::make_unique<PtySession>(options);
    first_menu_shown_ = WaitForMenu(*session_, 1);
    return *session_;
  }

  // After Start: the first menu came (the tests assert this first).
  bool first_menu_shown_ = false;
  TempDir dir_;
  std::unique_ptr<PtySession> session_;
};

TEST_F(MenuTest, FirstScreenIsTheMenuCellByCell) {
  PtySession& s = Start();
  ASSERT_TRUE(first_menu_shown_) << s.ScreenText();
  EXPECT_EQ(MenuDifference(s.Screen()), "");
  EXPECT_EQ(s.Cursor(), (CursorPos{kRowBelowMenu, 0}));
  // The terminal's wrap goes off before anything is drawn.
  if (!s.ConsoleOfItsOwn()) {
    EXPECT_EQ(s.RawOutput().rfind(kWrapOff, 0), 0u);
  }
  s.Send("q");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

TEST_F(MenuTest, TerminalIsRawWhileTheMenuWaits) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kTerminalModes); !why.empty()) {
    GTEST_SKIP() << why;
  }
  PtySession& s = Start();
  ASSERT_TRUE(first_menu_shown_) << s.ScreenText();
  const termios mode = s.CurrentMode();
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(mode.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
  EXPECT_EQ(mode.c_oflag & OPOST, 0u);
  EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // Ctrl-C stays the interrupt key; quit and suspend are keys like others.
  EXPECT_NE(mode.c_lflag & ISIG, 0u);
  EXPECT_EQ(mode.c_cc[VINTR], 003);
  EXPECT_EQ(mode.c_cc[VQUIT], static_cast<cc_t>(_POSIX_VDISABLE));
  EXPECT_EQ(mode.c_cc[VSUSP], static_cast<cc_t>(_POSIX_VDISABLE));
  s.Send("q");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

// A key typed the instant the menu shows is a key: the terminal never echoes
// it over the screen (behind wine's console neither, which takes the
// terminal out of its line mode only when the program first looks at its
// input).
TEST_F(MenuTest, KeyTypedAsTheMenuShowsIsNotEchoed) {
  PtySession& s = Start();
  ASSERT_TRUE(first_menu_shown_) << s.ScreenText();
  const std::size_t before = s.RawOutput().size();
  s.SendWithoutReading("z");
  ASSERT_TRUE(WaitForMenu(s, 2)) << s.ScreenText();
  s.WaitForQuiet();
  EXPECT_EQ(MenuDifference(s.Screen()), "");
  // Nor did the screen show it for a moment, before the menu came again.
  if (s.ConsoleOfItsOwn()) {
    for (const ScreenMoment& moment : s.Moments()) {
      if (moment.output_length > before) {
        EXPECT_EQ(moment.text.find('z'), std::string::npos) << moment.text;
      }
    }
  } else {
    EXPECT_EQ(s.RawOutput().find('z', before), std::string::npos);
  }
  s.Send("q");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

TEST_F(MenuTest, QuitLeavesTheMenuAndRestoresTheTerminal) {
  PtySession& s = Start();
  ASSERT_TRUE(first_menu_shown_) << s.ScreenText();
  s.Send("Q");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(MenuDifference(s.Screen()), "");
  EXPECT_EQ(s.Cursor(), (CursorPos{kRowBelowMenu, 0}));
  EXPECT_EQ(ScreenClears(s), 1u);
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
  EXPECT_TRUE(WrapBackOn(s));
}

// Each menu letter in lower case does what the upper-case letter does. Each
// command is recognised by the first thing it shows in an otherwise empty
// directory.
struct ChoiceCase {
  std::string name;
  char lower;
  char upper;
  std::vector<std::pair<std::string, std::string>> files;  // fixture: name, bytes
  std::string shown;                                       // text the command shows
  std::optional<int> exit_code;  // how the command ends the program; none: it waits
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.name;
}

class MenuChoiceTest : public MenuTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(MenuChoiceTest, LowerCaseChoosesLikeUpperCase) {
  const ChoiceCase& c = GetParam();
  std::vector<std::string> screens;
  for (char key : {c.upper, c.lower}) {
    SCOPED_TRACE(std::string("key ") + key);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) WriteFileBytes(dir / name, bytes);
    PtySession& s = Start(OptionsIn(dir.path()));
    ASSERT_TRUE(first_menu_shown_) << s.ScreenText();
    s.Send(std::string(1, key));
    if (!c.shown.empty()) {
      EXPECT_TRUE(WaitForLine(s, c.shown)) << s.ScreenText();
    }
    if (c.exit_code) {
      const auto status = s.WaitForExit();
      ASSERT_TRUE(status.has_value()) << s.ScreenText();
      EXPECT_TRUE(status->exited);
      EXPECT_EQ(status->code, *c.exit_code);
    } else {
      EXPECT_FALSE(s.CheckExit().has_value());
      s.Send("\x03");
      const auto status = s.WaitForExit();
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(status->code, kInterruptedExit);
    }
    screens.push_back(s.ScreenText());
    session_.reset();
  }
  EXPECT_EQ(screens[0], screens[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Letters, MenuChoiceTest,
    ::testing::Values(
        ChoiceCase{"Quit", 'q', 'Q', {}, "", 0},
        ChoiceCase{"Configure", 'c', 'C', {}, "Input SysOp Name, Case is critical!", std::nullopt},
        // No host list in the directory: Install's first read fails (file not found).
        ChoiceCase{"Install", 'i', 'I', {}, "Runtime error 002 at ", 2},
        // A host list without the add-on: Uninstall refuses and ends.
        ChoiceCase{"Uninstall",
                   'u',
                   'U',
                   {{"3RDPARTY.DAT", ""}},
                   "The castle of the Kelvothar has never been installed!",
                   0}),
    [](const auto& info) { return info.param.name; });

// Keys that choose nothing: the menu is cleared and drawn again with no
// message, and the program goes on. A key without a character code may cost
// one pass or two (its 0, then maybe its scan code), never more, and its scan
// code is no choice even when it equals a letter's code (PgUp 73 'I', F9 67
// 'C', PgDn 81 'Q'). Input that makes no key at all draws nothing.
struct OtherKeyCase {
  std::string name;
  std::string bytes;
  int min_redraws;
  int max_redraws;
  std::string env;  // an extra NAME=VALUE, or empty
  // What keeps wine from passing the key on as it is, if anything.
  WindowsLimit wine_limit = WindowsLimit::kNone;
};

void PrintTo(const OtherKeyCase& c, std::ostream* os) {
  *os << c.name;
}

class MenuOtherKeyTest : public MenuTest, public ::testing::WithParamInterface<OtherKeyCase> {};

TEST_P(MenuOtherKeyTest, RedrawsTheMenuWithoutMessage) {
  const OtherKeyCase& c = GetParam();
  if (const std::string why = WindowsStandsInTheWay(c.wine_limit); !why.empty()) {
    GTEST_SKIP() << why;
  }
  Options options;
  if (!c.env.empty()) options.env.push_back(c.env);
  PtySession& s = Start(options);
  ASSERT_TRUE(first_menu_shown_) << s.ScreenText();
  s.Send(c.bytes);
  if (c.min_redraws > 0) {
    ASSERT_TRUE(WaitForMenu(s, 1 + static_cast<std::size_t>(c.min_redraws))) << s.ScreenText();
    EXPECT_EQ(MenuDifference(s.Screen()), "");
    EXPECT_FALSE(s.CheckExit().has_value()) << "the key ended the program";
  }
  s.Send("q");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "still running after q:\n" << s.ScreenText();
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(MenuDifference(s.Screen()), "");
  const std::size_t draws = ScreenClears(s);
  EXPECT_GE(draws, 1u + static_cast<std::size_t>(c.min_redraws));
  EXPECT_LE(draws, 1u + static_cast<std::size_t>(c.max_redraws));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuOtherKeyTest,
    ::testing::Values(
        OtherKeyCase{"Digit", "7", 1, 1, ""}, OtherKeyCase{"Zero", "0", 1, 1, ""},
        OtherKeyCase{"Space", " ", 1, 1, ""}, OtherKeyCase{"Enter", "\r", 1, 1, ""},
        OtherKeyCase{"Escape", "\x1b", 1, 1, ""}, OtherKeyCase{"BackspaceDel", "\x7f", 1, 1, ""},
        OtherKeyCase{"BackspaceCtrlH", "\x08", 1, 1, ""}, OtherKeyCase{"Tab", "\t", 1, 1, ""},
        OtherKeyCase{"OtherLetter", "x", 1, 1, ""}, OtherKeyCase{"OtherCapital", "Z", 1, 1, ""},
        OtherKeyCase{"Punctuation", "`", 1, 1, ""},
        OtherKeyCase{"CtrlZ", "\x1a", 1, 1, "", WindowsLimit::kQuitAndSuspendKeys},
        OtherKeyCase{"CtrlBackslash", "\x1c", 1, 1, "", WindowsLimit::kQuitAndSuspendKeys},
        OtherKeyCase{"CtrlS", "\x13", 1, 1, ""}, OtherKeyCase{"CtrlQ", "\x11", 1, 1, ""},
        OtherKeyCase{"Utf8EAcute", "\xc3\xa9", 1, 1, ""},          // code 130
        OtherKeyCase{"Utf8LightShade", "\xe2\x96\x91", 1, 1, ""},  // code 176
        OtherKeyCase{"Utf8NoBreakSpace", "\xc2\xa0", 1, 1, ""},    // code 255
        OtherKeyCase{"LatinByteInCLocale", "\x82", 1, 1, "LANG=C",
                     WindowsLimit::kTerminalCharacterSet},
        OtherKeyCase{"F10", "\x1b[21~", 1, 2, ""}, OtherKeyCase{"F9ScanIsC", "\x1b[20~", 1, 2, ""},
        OtherKeyCase{"F1Ss3", "\x1bOP", 1, 2, ""}, OtherKeyCase{"Up", "\x1b[A", 1, 2, ""},
        OtherKeyCase{"CtrlUp", "\x1b[1;5A", 1, 2, ""},
        OtherKeyCase{"PgUpScanIsI", "\x1b[5~", 1, 2, ""},
        OtherKeyCase{"PgDnScanIsQ", "\x1b[6~", 1, 2, ""},
        OtherKeyCase{"UnknownSequence", "\x1b[99~", 0, 0, ""},
        OtherKeyCase{"Utf8NotInCodePage", "\xe2\x82\xac", 0, 0, ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(MenuTest, CtrlCAtTheMenuEndsWith255) {
  PtySession& s = Start();
  ASSERT_TRUE(first_menu_shown_) << s.ScreenText();
  s.Send("\x03");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value()) << s.ScreenText();
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, kInterruptedExit);
  EXPECT_EQ(s.RowText(kRowBelowMenu), "^C");
  EXPECT_EQ(s.Cursor(), (CursorPos{kRowBelowMenu + 1, 0}));
  EXPECT_EQ(MenuDifference(s.Screen(), /*rest_blank=*/false), "");
  EXPECT_EQ(ScreenClears(s), 1u);
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
  EXPECT_TRUE(WrapBackOn(s));
}

// The signals that play the interrupt key end the program the same way.
class MenuSignalTest : public MenuTest, public ::testing::WithParamInterface<int> {};

// Under wine the terminal's interrupt key is the console's Ctrl-C event
// (CtrlCAtTheMenuEndsWith255); SIGINT to wine reaches the program as the
// same event.
TEST_P(MenuSignalTest, EndsLikeTheInterruptKey) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixSignals);
      GetParam() != SIGINT && !why.empty()) {
    GTEST_SKIP() << why;
  }
  PtySession& s = Start();
  ASSERT_TRUE(first_menu_shown_) << s.ScreenText();
  s.Kill(GetParam());
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value()) << s.ScreenText();
  EXPECT_TRUE(status->exited) << "killed by signal " << status->signal;
  EXPECT_EQ(status->code, kInterruptedExit);
  EXPECT_EQ(s.RowText(kRowBelowMenu), "^C");
  EXPECT_EQ(MenuDifference(s.Screen(), /*rest_blank=*/false), "");
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
  EXPECT_TRUE(WrapBackOn(s));
}

INSTANTIATE_TEST_SUITE_P(Signals, MenuSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A terminal that really goes away (the line drops): the program gets SIGHUP,
// and its reads and writes fail. It must end, and end as interrupted.
TEST_F(MenuTest, HangUpOfTheTerminalEndsWith255) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixSignals); !why.empty()) {
    GTEST_SKIP() << why;
  }
  PtySession& s = Start();
  ASSERT_TRUE(first_menu_shown_) << s.ScreenText();
  s.HangUp();
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "the program did not end after the hang-up";
  EXPECT_TRUE(status->exited) << "killed by signal " << status->signal;
  EXPECT_EQ(status->code, kInterruptedExit);
}

// The console is the controlling terminal, whatever the standard streams are.
TEST_F(MenuTest, ConsoleIsTheTerminalWhenStandardStreamsAreRedirected) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kStandardStreams); !why.empty()) {
    GTEST_SKIP() << why;
  }
  Options options;
  options.child_setup = [] {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0) _exit(126);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
  };
  PtySession& s = Start(options);
  ASSERT_TRUE(first_menu_shown_) << s.ScreenText();
  EXPECT_EQ(MenuDifference(s.Screen()), "");
  s.Send("x");
  ASSERT_TRUE(WaitForMenu(s, 2)) << s.ScreenText();
  s.Send("q");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
}

TEST_F(MenuTest, CommandLineArgumentsAreIgnored) {
  Options options;
  options.args = {"-h", "--help", "C", "/?"};
  PtySession& s = Start(options);
  ASSERT_TRUE(first_menu_shown_) << s.ScreenText();
  EXPECT_EQ(MenuDifference(s.Screen()), "");
  s.Send("q");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

TEST_F(MenuTest, RunsForAnUnprivilegedUser) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixFileSystem); !why.empty()) {
    GTEST_SKIP() << why;
  }
  Options options;
  options.as_unprivileged_user = true;
  PtySession& s = Start(options);
  ASSERT_TRUE(first_menu_shown_) << s.ScreenText();
  EXPECT_EQ(MenuDifference(s.Screen()), "");
  s.Send("\x03");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, kInterruptedExit);
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
}

}  // namespace
}  // namespace e2e
