// kcfg without any terminal (a pipe, a service, CI): keys come from standard
// input, the screen goes to standard output, and the end of the input ends
// the program like the interrupt key.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness/binary_file.h"
#include "e2e/harness/menu_screen.h"
#include "e2e/harness/pty_session.h"

namespace e2e {
namespace {

constexpr char kClear[] = "\x1b[2J";
constexpr int kInterruptedExit = 255;

struct StreamCase {
  std::string name;
  std::string input;
  std::size_t draws;  // how often the menu is drawn in all
  int exit_code;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class StreamModeTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamModeTest, KeysFromStandardInputScreenToStandardOutput) {
  const StreamCase& c = GetParam();
  TempDir dir;
  const StreamRun run = RunWithoutTerminal(dir.path(), c.input);
  ASSERT_FALSE(run.timed_out) << "no end within the deadline; output:\n" << run.output;
  EXPECT_TRUE(run.status.exited) << "killed by signal " << run.status.signal;
  EXPECT_EQ(run.status.code, c.exit_code);
  EXPECT_EQ(CountOf(run.output, kClear), c.draws);

  VirtualScreen screen;
  screen.Feed(run.output);
  if (c.exit_code == 0) {
    EXPECT_EQ(MenuDifference(screen), "");
    EXPECT_EQ(screen.Cursor(), (CursorPos{kRowBelowMenu, 0}));
  } else {
    // "^C" and a line end below the menu.
    EXPECT_EQ(MenuDifference(screen, /*rest_blank=*/false), "");
    EXPECT_EQ(screen.RowText(kRowBelowMenu), "^C");
    EXPECT_EQ(screen.Cursor(), (CursorPos{kRowBelowMenu + 1, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StreamModeTest,
    ::testing::Values(StreamCase{"Quit", "q", 1, 0}, StreamCase{"QuitUpperCase", "Q", 1, 0},
                      StreamCase{"InputAfterQuitIsIgnored", "qxyz\n", 1, 0},
                      StreamCase{"EmptyInput", "", 1, kInterruptedExit},
                      StreamCase{"EndAfterOneKey", "x", 2, kInterruptedExit},
                      StreamCase{"LoneEscapeAtEnd", "\x1b", 2, kInterruptedExit},
                      // LF is Enter, a key that chooses nothing.
                      StreamCase{"KeyThenLfThenQuit", "x\nq", 3, 0},
                      StreamCase{"LfThenQuit", "\nq", 2, 0}, StreamCase{"TwoLfs", "\n\nq", 3, 0},
                      // CR LF is one Enter; two CRs are two.
                      StreamCase{"CrLfIsOneEnter", "\r\nq", 2, 0},
                      StreamCase{"TwoCrs", "\r\rq", 3, 0},
                      StreamCase{"CtrlCByteIsAKey", "\x03q", 2, 0}),
    [](const auto& info) { return info.param.name; });

// With no terminal the screen goes out as the same bytes a terminal gets.
TEST(StreamModeOutput, SameBytesAsOnATerminal) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kTerminalBytes); !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  const StreamRun run = RunWithoutTerminal(dir.path(), "xq");
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.status.code, 0);

  PtySession session(OptionsIn(dir.path()));
  ASSERT_TRUE(session.WaitUntil([&] {
    return session.CountInOutput(kClear) == 1 && session.Cursor() == CursorPos{kRowBelowMenu, 0};
  })) << session.ScreenText();
  session.Send("x");
  ASSERT_TRUE(session.WaitUntil([&] {
    return session.CountInOutput(kClear) == 2 && session.Cursor() == CursorPos{kRowBelowMenu, 0};
  })) << session.ScreenText();
  session.Send("q");
  const auto status = session.WaitForExit();
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(status->code, 0);
  EXPECT_EQ(run.output, session.RawOutput());
}

}  // namespace
}  // namespace e2e
