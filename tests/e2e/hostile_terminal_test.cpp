// The terminal and the standard streams at their worst: every signal that
// ends a process, a stop from outside and the way back, output that stalls,
// streams that are closed or go away, a cursor key over a slow link, a
// window that changes its size. The program never hangs, always gives the
// terminal back, and draws as the PC would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/harness/windows_program.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;

constexpr std::string_view kLeave = "\x1b[?7h\x1b[0m";  // wrap on, default colours
constexpr int kInterrupted = 255;

Options AtMenuOptions(const std::string& cwd) {
  Options options = OptionsIn(cwd);
  options.limits.push_back({RLIMIT_CORE, 0});  // no core files from the signals below
  return options;
}

bool AwaitMenu(PtySession& s) {
  return s.WaitUntil([&] { return MenuOnScreen(s); });
}

// --- Signals that end the process -------------------------------------------------------

class EndingSignal : public ::testing::TestWithParam<int> {};

// Why an emulator (qemu-user, wine) keeps the test of `sig` from working,
// or "".
std::string EmulatorInTheWayOf(int sig) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixSignals); !why.empty()) {
    return why;
  }
  if (sig >= SIGRTMIN) return EmulatorStandsInTheWay(EmulatorLimit::kRenumbersRealTimeSignals);
  if (sig == SIGQUIT || sig == SIGTRAP || sig == SIGABRT) {
    return EmulatorStandsInTheWay(EmulatorLimit::kReportsCoreSignals);
  }
  return "";
}

TEST_P(EndingSignal, GivesTheTerminalBackAndEndsByIt) {
  const int sig = GetParam();
  if (const std::string why = EmulatorInTheWayOf(sig); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  PtySession s(AtMenuOptions(dir.path()));
  ASSERT_TRUE(AwaitMenu(s)) << s.ScreenText();
  s.Kill(sig);
  const std::optional<ExitStatus> status = s.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_FALSE(status->exited) << "exit code " << status->code;
  EXPECT_EQ(status->signal, sig);
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
  EXPECT_TRUE(s.RawOutput().ends_with(kLeave)) << "output does not end with the wrap back on";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
                                           SIGSYS, SIGTRAP, SIGPWR, SIGSTKFLT, SIGQUIT, SIGIO,
                                           SIGRTMIN, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           const char* name = sigabbrev_np(info.param);
                           return std::string(name != nullptr ? name : "RT") +
                                  std::to_string(info.param);
                         });

// A signal in the middle of the dialog: no new file is left behind.
TEST(EndingSignalInTheDialog, LeavesNoNewFile) {
  if (const std::string why = EmulatorInTheWayOf(SIGUSR1); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  MakeDirectory(dir / "lord");
  PutFile(dir / "lord/3RDPARTY.DAT", "ONE\r\n");
  PtySession s(AtMenuOptions(dir.path()));
  ASSERT_TRUE(AwaitMenu(s));
  s.Send("c");
  ASSERT_TRUE(AwaitCursorBelow(s, kSysOpPrompt)) << s.ScreenText();
  s.Send("Sam\r");
  ASSERT_TRUE(AwaitCursorBelow(s, kBbsPrompt)) << s.ScreenText();
  s.Kill(SIGUSR1);
  const std::optional<ExitStatus> status = s.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGUSR1);
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"lord"});
}

// --- A stop from outside -----------------------------------------------------------------

TEST(StopSignal, GivesTheTerminalBackWhileStoppedAndTakesItAgainAfter) {
  if (const std::string why = EmulatorInTheWayOf(SIGTSTP); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  Options options = AtMenuOptions(dir.path());
  options.as_job = true;
  PtySession s(options);
  ASSERT_TRUE(AwaitMenu(s)) << s.ScreenText();
  ASSERT_FALSE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));

  s.Kill(SIGTSTP);
  ASSERT_TRUE(s.WaitForStop()) << "not stopped";
  s.WaitForQuiet();
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart())) << "the shell gets a raw terminal";
  EXPECT_TRUE(s.RawOutput().ends_with(kLeave)) << "the wrap stays off for the shell";

  const std::size_t before_continue = s.RawOutput().size();
  s.Kill(SIGCONT);
  ASSERT_TRUE(s.WaitForRunning());
  // Back in the program's mode: a key acts at once and is not echoed.
  s.Send("x");
  ASSERT_TRUE(s.WaitUntil([&] { return MenuDraws(s) >= 2 && MenuOnScreen(s); })) << s.ScreenText();
  EXPECT_FALSE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
  EXPECT_NE(s.RawOutput().find("\x1b[?7l", before_continue), std::string::npos)
      << "the wrap is not turned off again";
  s.Send("q");
  const std::optional<ExitStatus> status = s.WaitForExit();
  ASSERT_TRUE(status && status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
}

// --- Output that stalls ---------------------------------------------------------------

class StalledOutput : public ::testing::TestWithParam<int> {};

TEST_P(StalledOutput, TheInterruptSignalsStillEndTheProgram) {
  // Behind wine's console the console, not the program, waits for the
  // terminal, and reads no key meanwhile.
  if (const std::string why = EmulatorInTheWayOf(GetParam()); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  PtySession s(AtMenuOptions(dir.path()));
  ASSERT_TRUE(AwaitMenu(s));
  // Every key redraws the menu; nobody reads the terminal, so the program's
  // writes stop once the terminal's buffer is full.
  s.SendWithoutReading(std::string(1000, 'x'));
  // Stalled: the unread output stops growing, with keys still to answer.
  std::size_t unread = 0;
  for (auto stable_since = std::chrono::steady_clock::now();
       std::chrono::steady_clock::now() - stable_since < 300ms;) {
    std::this_thread::sleep_for(20ms);
    const std::size_t now = s.UnreadOutput();
    if (now != unread) stable_since = std::chrono::steady_clock::now();
    unread = now;
  }
  ASSERT_GT(unread, 1000u);
  ASSERT_FALSE(s.WaitForExitWithoutReading(10ms).has_value());
  s.Kill(GetParam());
  const std::optional<ExitStatus> status = s.WaitForExitWithoutReading(5s);
  ASSERT_TRUE(status.has_value()) << "a blocked write keeps the program from ending";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, kInterrupted);
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledOutput, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// --- Standard streams that are closed or go away ------------------------------------------

TEST(ClosedStreams, ClosedStandardInputIsTheEndOfInput) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kStandardStreams); !why.empty()) {
    GTEST_SKIP() << why;
  }
  if (const std::string why = EmulatorStandsInTheWay(EmulatorLimit::kTakesClosedDescriptor);
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  Options options = OptionsIn(dir.path());
  options.child_setup = [] { close(STDIN_FILENO); };
  const StreamRun run = RunWithoutTerminal(options, "never read", 5s);
  ASSERT_FALSE(run.timed_out) << "waits for ever on a closed standard input";
  EXPECT_TRUE(run.status.exited);
  EXPECT_EQ(run.status.code, kInterrupted);
  EXPECT_NE(run.output.find("configuration program"), std::string::npos) << run.output;
}

TEST(ClosedStreams, OutputThatGoesAwayEndsTheProgram) {
  TempDir dir;
  Options options = OptionsIn(dir.path());
  options.program = "/bin/bash";
  // Keys without end; the reader of the screen goes after 100 bytes.
  options.args = {
      "-c", "yes x | \"$@\" | head -c 100 > /dev/null; echo \"status ${PIPESTATUS[1]}\"", "bash"};
  for (const std::string& word : CommandThatRuns(ProgramUnderTest("KCFG_BINARY", KCFG_BINARY))) {
    options.args.push_back(word);
  }
  const StreamRun run = RunWithoutTerminal(options, "", 10s);
  ASSERT_FALSE(run.timed_out) << "runs on with nobody reading its output";
  EXPECT_EQ(run.output, "status 255\n");
}

// --- A cursor key over a slow link ----------------------------------------------------------

struct SlowKeyCase {
  const char* name;
  std::string first;  // sent, then a pause, then the rest
  std::string rest;
};

void PrintTo(const SlowKeyCase& c, std::ostream* os) {
  *os << c.name;
}

class SlowKey : public ::testing::TestWithParam<SlowKeyCase> {};

// The bytes of a key that arrive apart stay one key: the menu draws itself
// again, as for any key that is no choice, and runs nothing.
TEST_P(SlowKey, StaysOneKey) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kTerminalKeySequences);
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  const SlowKeyCase& c = GetParam();
  TempDir dir;
  PtySession s(AtMenuOptions(dir.path()));
  ASSERT_TRUE(AwaitMenu(s));
  s.Send(c.first);
  std::this_thread::sleep_for(300ms);
  s.Send(c.rest);
  ASSERT_TRUE(s.WaitUntil([&] { return MenuDraws(s) >= 2 && MenuOnScreen(s); })) << s.ScreenText();
  s.WaitForQuiet(300ms);
  EXPECT_EQ(MenuDraws(s), 2u) << "the key was taken for more than one";
  EXPECT_FALSE(s.CheckExit().has_value()) << "the key ended the program";
  EXPECT_TRUE(MenuOnScreen(s)) << s.ScreenText();
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().has_value());
}

INSTANTIATE_TEST_SUITE_P(Keys, SlowKey,
                         ::testing::Values(SlowKeyCase{"RightArrowCsi", "\x1b[", "C"},
                                           SlowKeyCase{"F2Ss3", "\x1bO", "Q"},
                                           SlowKeyCase{"F5WithParameters", "\x1b[1", "5~"}),
                         [](const ::testing::TestParamInfo<SlowKeyCase>& info) {
                           return std::string(info.param.name);
                         });

// --- A window that changes its size ---------------------------------------------------------

TEST(WindowSize, TheNextDrawingWrapsAtTheNewWidth) {
  TempDir dir;
  PtySession s(AtMenuOptions(dir.path()));
  ASSERT_TRUE(AwaitMenu(s));
  s.Resize(25, 40);
  std::this_thread::sleep_for(100ms);
  s.Send("x");
  const std::string title = kMenuTopRow;  // 60 characters
  ASSERT_TRUE(s.WaitUntil([&] { return s.RowText(1) == title.substr(40); })) << s.ScreenText();
  EXPECT_EQ(s.RowText(0), title.substr(0, 40));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().has_value());
}

}  // namespace
}  // namespace e2e
