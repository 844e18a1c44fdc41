// Every way out of kcfg gives the terminal back as it found it: the whole
// terminal mode as it was before the start, the terminal's own line wrap on,
// and its default colours. The ways out: Quit, the two refusals, the failure
// stop, the interrupt key, the signals that play it, a terminal that hangs
// up, and, without a terminal, the end of the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/harness/failure_message.h"
#include "e2e/harness/pty_session.h"
#include "e2e/harness/setup_dialog.h"
#include "e2e/harness/virtual_screen.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

constexpr std::string_view kLeave = "\x1b[?7h\x1b[0m";  // wrap on, default colours
constexpr std::string_view kWrapOff = "\x1b[?7l";
constexpr int kInterrupted = 255;

// The failure message as the program writes it once the terminal is put
// back: the message, one or more CRs, an LF.
bool IsMessageLine(std::string_view tail) {
  if (!tail.ends_with("\r\n")) return false;
  tail.remove_suffix(1);
  while (tail.ends_with('\r')) tail.remove_suffix(1);
  return RuntimeErrorNumber(tail).has_value();
}

// --- The terminal's mode, field by field ----------------------------------------

// Every field of the two modes that differs, or nothing.
std::string ModeDifference(const termios& got, const termios& want) {
  std::ostringstream out;
  const auto field = [&](const std::string& name, unsigned long g, unsigned long w) {
    if (g != w) out << name << " is 0" << std::oct << g << ", was 0" << w << std::dec << "; ";
  };
  field("c_iflag", got.c_iflag, want.c_iflag);
  field("c_oflag", got.c_oflag, want.c_oflag);
  field("c_cflag", got.c_cflag, want.c_cflag);
  field("c_lflag", got.c_lflag, want.c_lflag);
  field("c_line", got.c_line, want.c_line);
  for (int i = 0; i < NCCS; ++i) {
    field("c_cc[" + std::to_string(i) + "]", got.c_cc[i], want.c_cc[i]);
  }
  field("input speed", cfgetispeed(&got), cfgetispeed(&want));
  field("output speed", cfgetospeed(&got), cfgetospeed(&want));
#ifdef _HAVE_STRUCT_TERMIOS_C_ISPEED
  field("c_ispeed", got.c_ispeed, want.c_ispeed);
#endif
#ifdef _HAVE_STRUCT_TERMIOS_C_OSPEED
  field("c_ospeed", got.c_ospeed, want.c_ospeed);
#endif
  return out.str();
}

// A mode far from a login terminal's: another speed, other control
// characters (VMIN and VTIME among them), no signal keys, no echo of control
// characters, no output translation. A program that puts back a mode of its
// own making instead of the one it found gets this wrong.
termios UnusualMode() {
  termios mode = SaneMode();
  mode.c_iflag = IGNBRK | INPCK | ISTRIP | IXANY | IXOFF | IMAXBEL;
  mode.c_oflag = OPOST;
  mode.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CREAD | CLOCAL;
  mode.c_lflag = ICANON | ECHO | ECHONL | ECHOPRT | TOSTOP | IEXTEN;
  mode.c_cc[VQUIT] = 020;
  mode.c_cc[VERASE] = 010;
  mode.c_cc[VKILL] = 030;
  mode.c_cc[VEOF] = 005;
  mode.c_cc[VSUSP] = 031;
  mode.c_cc[VWERASE] = _POSIX_VDISABLE;
  mode.c_cc[VDISCARD] = _POSIX_VDISABLE;
  mode.c_cc[VEOL] = 037;
  mode.c_cc[VEOL2] = 036;
  mode.c_cc[VMIN] = 7;
  mode.c_cc[VTIME] = 4;
  cfsetispeed(&mode, B9600);
  cfsetospeed(&mode, B9600);
  return mode;
}

// The mode as a pseudo-terminal really holds it once set: the kernel keeps
// some settings of its own on these terminals.
termios AsHeldByPty(const termios& mode) {
  int master = -1;
  int slave = -1;
  termios copy = mode;
  termios held{};
  if (openpty(&master, &slave, nullptr, &copy, nullptr) == 0) {
    tcgetattr(slave, &held);
    close(slave);
    close(master);
  }
  return held;
}

// --- What the terminal is left with --------------------------------------------

// The program's last word to the terminal is the leave sequence, after its
// last visible output ("^C" and a line end when interrupted). Only the
// failure message may follow it, plain: the failure stop writes it to the
// standard output once the terminal is back. A terminal fed with all of it
// then wraps a line longer than the screen by itself, and draws in its
// default colours.
::testing::AssertionResult LeftAsFound(const std::string& raw, int exit_code) {
  const std::size_t leave = raw.rfind(kLeave);
  if (leave == std::string::npos) {
    return ::testing::AssertionFailure()
           << "no leave sequence; output ends \""
           << VisibleBytes(raw.substr(raw.size() - std::min<std::size_t>(raw.size(), 60))) << "\"";
  }
  const std::size_t off = raw.rfind(kWrapOff);
  if (off == std::string::npos || off > leave) {
    return ::testing::AssertionFailure()
           << "the wrap was never turned off, or off again at the end";
  }
  const std::string tail = raw.substr(leave + kLeave.size());
  const bool failure_stop = exit_code != 0 && exit_code != kInterrupted;
  if (failure_stop ? !IsMessageLine(tail) : !tail.empty()) {
    return ::testing::AssertionFailure()
           << "after the leave sequence: \"" << VisibleBytes(tail) << "\"";
  }
  if (exit_code == kInterrupted && (leave < 4 || raw.compare(leave - 4, 4, "^C\r\n") != 0)) {
    return ::testing::AssertionFailure()
           << "no \"^C\" and line end right before the leave sequence: \""
           << VisibleBytes(
                  raw.substr(leave >= 40 ? leave - 40 : 0, std::min<std::size_t>(leave, 40)))
           << "\"";
  }

  VirtualScreen screen(25, 80);
  screen.Feed(raw);
  screen.Feed("\x1b[1;1H\x1b[2K\x1b[2;1H\x1b[2K\x1b[1;1H" + std::string(81, 'Z'));
  if (screen.CellAt(1, 0).ch != U'Z' || screen.CellAt(0, 79).ch != U'Z') {
    return ::testing::AssertionFailure() << "a line of 81 characters does not wrap";
  }
  for (int col = 0; col <= 80; ++col) {
    const Cell cell = screen.CellAt(col / 80, col % 80);
    if (cell.fg != -1 || cell.bg != -1) {
      return ::testing::AssertionFailure() << "text written afterwards has fg " << cell.fg << " bg "
                                           << cell.bg << ", not the default colours";
    }
  }
  return ::testing::AssertionSuccess();
}

// --- The cases on a terminal -----------------------------------------------------

struct FixtureEntry {
  std::string name;   // below the start directory
  std::string bytes;  // a file's content
  bool directory = false;
};

void PutFixtures(const TempDir& dir, const std::vector<FixtureEntry>& entries) {
  for (const FixtureEntry& entry : entries) {
    if (entry.directory) {
      ASSERT_EQ(::mkdir((dir / entry.name).c_str(), 0755), 0) << entry.name;
    } else {
      WriteFileBytes(dir / entry.name, entry.bytes);
    }
  }
}

// Wait until the screen shows `await` and the screen has been cleared at
// least `clears` times, then send `keys`.
struct Step {
  std::string await;
  std::size_t clears;
  std::string keys;
};

enum class Way { kKeys, kSignal, kHangUp };

struct RestoreCase {
  const char* name;
  std::vector<FixtureEntry> files;
  // To the place where the program is left; the last step's wait tells that
  // the program is there, and its keys are not sent.
  std::vector<Step> steps;
  Way way;
  std::string keys;  // kKeys: what is sent last
  int signal = 0;    // kSignal
  int exit_code = 0;
  bool unusual_mode = false;          // the terminal is in UnusualMode() at the start
  bool standard_output_away = false;  // standard output goes to /dev/null
};

void PrintTo(const RestoreCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<FixtureEntry> kListAndLog = {{"3RDPARTY.DAT", "ONE.EXE\r\n"},
                                               {"LOGNOW.TXT", "Day one\r\n"}};
const std::vector<FixtureEntry> kInstallation = {{"lord", "", true},
                                                 {"kelvo", "", true},
                                                 {"lord/3RDPARTY.DAT", "ONE.EXE\r\n"},
                                                 {"kelvo/KELVO.exe", "MZ"}};
const std::vector<FixtureEntry> kConfigured = {
    {"lord", "", true},
    {"kelvo", "", true},
    {"lord/3RDPARTY.DAT", "ONE.EXE\r\n"},
    {"kelvo/KELVO.exe", "MZ"},
    {"KELVO.CFG", "Sam\r\nCastle BBS\r\nlord\\\r\nkelvo\\\r\n"}};

// The first menu, waiting for its key.
const std::vector<Step> kAtMenu = {{kMenuQuitRow, 1, ""}};

// The first menu, then `key`, then the steps after it.
std::vector<Step> From(const std::string& key, std::vector<Step> then) {
  then.insert(then.begin(), Step{kMenuQuitRow, 1, key});
  return then;
}

const std::vector<Step> kAtLordQuestion =
    From("c", {{kSysOpPrompt, 2, "Sam\r"}, {kBbsPrompt, 2, "BBS\r"}, {kLordPrompt, 2, ""}});

std::vector<RestoreCase> RestoreCases() {
  return {
      // At the menu.
      {"QuitAtMenu", {}, kAtMenu, Way::kKeys, "q", 0, 0},
      {"CtrlCAtMenu", {}, kAtMenu, Way::kKeys, "\x03", 0, kInterrupted},
      {"SigintAtMenu", {}, kAtMenu, Way::kSignal, "", SIGINT, kInterrupted},
      {"SigtermAtMenu", {}, kAtMenu, Way::kSignal, "", SIGTERM, kInterrupted},
      {"SighupAtMenu", {}, kAtMenu, Way::kSignal, "", SIGHUP, kInterrupted},
      {"HangUpAtMenu", {}, kAtMenu, Way::kHangUp, "", 0, kInterrupted},
      // Install.
      {"InstallRefusesFullList",
       {{"3RDPARTY.DAT", CountedLines(17)}},
       kAtMenu,
       Way::kKeys,
       "i",
       0,
       0},
      {"InstallWithoutListStopsWithError2", {}, kAtMenu, Way::kKeys, "i", 0, 2},
      {"CtrlCAtInstallQuestion", kListAndLog, From("i", {{"[Y/N]", 1, ""}}), Way::kKeys, "\x03", 0,
       kInterrupted},
      {"InstallYesWithoutLogStopsWithError2",
       {{"3RDPARTY.DAT", "ONE.EXE\r\n"}},
       From("i", {{"[Y/N]", 1, ""}}),
       Way::kKeys,
       "y",
       0,
       2},
      {"SigtermAtInstallMorePrompt", kListAndLog, From("i", {{"[Y/N]", 1, "n"}, {"<MORE>", 1, ""}}),
       Way::kSignal, "", SIGTERM, kInterrupted},
      {"HangUpAtInstallQuestion", kListAndLog, From("i", {{"[Y/N]", 1, ""}}), Way::kHangUp, "", 0,
       kInterrupted},
      // Uninstall.
      {"UninstallRefusesListWithoutEntry",
       {{"3RDPARTY.DAT", "ONE.EXE\r\n"}},
       kAtMenu,
       Way::kKeys,
       "u",
       0,
       0},
      {"SighupAtUninstallMorePrompt",
       {{"3RDPARTY.DAT", "ONE.EXE\r\n" + Entry()}},
       From("u", {{"<MORE>", 1, ""}}),
       Way::kSignal,
       "",
       SIGHUP,
       kInterrupted},
      // Configure.
      {"CtrlCInTheMiddleOfAnAnswer", kInstallation,
       From("c", {{kSysOpPrompt, 2, "Sa"}, {"\nSa", 2, ""}}), Way::kKeys, "\x03", 0, kInterrupted},
      {"SigtermAtTheLordQuestion", kInstallation, kAtLordQuestion, Way::kSignal, "", SIGTERM,
       kInterrupted},
      {"SigintAfterAnInvalidDirectory", kInstallation,
       From("c", {{kSysOpPrompt, 2, "Sam\r"},
                  {kBbsPrompt, 2, "BBS\r"},
                  {kLordPrompt, 2, "nowhere\r"},
                  {"INVALID", 2, ""}}),
       Way::kSignal, "", SIGINT, kInterrupted},
      {"HangUpInTheDialog", kInstallation, kAtLordQuestion, Way::kHangUp, "", 0, kInterrupted},
      {"CtrlCAtTheSummaryKey", kConfigured, From("c", {{kAdvice2, 2, ""}}), Way::kKeys, "\x03", 0,
       kInterrupted},
      {"ConfigFileIsADirectoryStopsWithError5",
       {{"KELVO.CFG", "", true}},
       kAtMenu,
       Way::kKeys,
       "c",
       0,
       5},
      {"QuitAfterTheWholeDialog", kInstallation,
       From("c", {{kSysOpPrompt, 2, "Sam\r"},
                  {kBbsPrompt, 2, "BBS\r"},
                  {kLordPrompt, 2, "lord\r"},
                  {kKelvoPrompt, 2, "kelvo\r"},
                  {kMenuQuitRow, 3, ""}}),
       Way::kKeys, "q", 0, 0},
      {"QuitAfterSummaryInstallAndUninstall", kConfigured,
       From("c", {{kAdvice2, 2, " "},
                  {kMenuQuitRow, 3, "i"},
                  {"[Y/N]", 3, "n"},
                  {"<MORE>", 3, " "},
                  {kMenuQuitRow, 4, "u"},
                  {"Uninstalled!", 4, " "},
                  {kMenuQuitRow, 5, ""}}),
       Way::kKeys, "q", 0, 0},
      // A terminal that was in an unusual mode gets exactly that mode back.
      {"UnusualModeQuit", {}, kAtMenu, Way::kKeys, "q", 0, 0, true},
      {"UnusualModeCtrlC", {}, kAtMenu, Way::kKeys, "\x03", 0, kInterrupted, true},
      {"UnusualModeSighup", {}, kAtMenu, Way::kSignal, "", SIGHUP, kInterrupted, true},
      {"UnusualModeFailureStop", {}, kAtMenu, Way::kKeys, "i", 0, 2, true},
      {"UnusualModeSigtermInTheDialog", kInstallation, kAtLordQuestion, Way::kSignal, "", SIGTERM,
       kInterrupted, true},
      // The failure message then goes to the terminal as well, once the
      // terminal is back.
      {"FailureStopWithStandardOutputElsewhere", {}, kAtMenu, Way::kKeys, "i", 0, 2, false, true},
  };
}

class TerminalRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(TerminalRestore, ModeWrapAndColoursComeBack) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kTerminalModes); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const RestoreCase& c = GetParam();
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(PutFixtures(dir, c.files));

  Options options = OptionsIn(dir.path());
  const termios unusual = UnusualMode();
  if (c.unusual_mode) {
    options.child_setup = [unusual] {
      if (tcsetattr(STDIN_FILENO, TCSANOW, &unusual) != 0) _exit(126);
    };
  } else if (c.standard_output_away) {
    options.child_setup = [] {
      const int null_fd = open("/dev/null", O_WRONLY);
      if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) _exit(126);
      close(null_fd);
    };
  }
  PtySession s(options);
  const termios before = c.unusual_mode ? AsHeldByPty(unusual) : s.ModeBeforeStart();
  if (c.unusual_mode) {
    ASSERT_NE(ModeDifference(before, s.ModeBeforeStart()), "");
  }

  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    ASSERT_TRUE(s.WaitUntil([&] {
      return ScreenClears(s) >= step.clears && s.ScreenText().find(step.await) != std::string::npos;
    })) << "waiting for \""
        << step.await << "\":\n"
        << s.ScreenText();
    if (i + 1 < c.steps.size()) s.Send(step.keys);
  }
  s.WaitForQuiet();  // the program waits for its next key: everything is on the screen
  ASSERT_FALSE(s.CheckExit().has_value()) << s.ScreenText();
  // The program has the terminal in a mode of its own meanwhile.
  EXPECT_NE(ModeDifference(s.CurrentMode(), before), "");

  switch (c.way) {
    case Way::kKeys:
      s.Send(c.keys);
      break;
    case Way::kSignal:
      s.Kill(c.signal);
      break;
    case Way::kHangUp:
      s.HangUp();
      break;
  }
  const std::optional<ExitStatus> status = s.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "still running:\n" << s.ScreenText();
  ASSERT_TRUE(status->exited) << "killed by signal " << status->signal;
  EXPECT_EQ(status->code, c.exit_code) << s.ScreenText();

  // A terminal that hung up has no mode to read and takes no more output;
  // the program only has to end, as interrupted.
  if (c.way == Way::kHangUp) return;
  EXPECT_EQ(ModeDifference(s.CurrentMode(), before), "");
  EXPECT_TRUE(LeftAsFound(s.RawOutput(), c.exit_code));
}

INSTANTIATE_TEST_SUITE_P(WaysOut, TerminalRestore, ::testing::ValuesIn(RestoreCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A file that keeps the program waiting ----------------------------------------

// A named pipe where a file is expected: a plain open for reading waits for a
// writer that never comes. The interrupt key and the signals that play it
// must still end the program and give the terminal back, unless the program
// refuses what is no ordinary file at once (access denied, error 5). Either
// way the pipe stays as it is.
struct BlockedCase {
  const char* name;
  std::string pipe;  // the named pipe, in the start directory
  std::string key;   // the menu key that opens it
  Way way;
  int signal = 0;
};

void PrintTo(const BlockedCase& c, std::ostream* os) {
  *os << c.name;
}

class BlockedOpen : public ::testing::TestWithParam<BlockedCase> {};

TEST_P(BlockedOpen, InterruptStillEndsAndRestores) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixFileSystem); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const BlockedCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / c.pipe).c_str(), 0644), 0);

  PtySession s(OptionsIn(dir.path()));
  ASSERT_TRUE(s.WaitForText(kMenuQuitRow)) << s.ScreenText();
  s.WaitForQuiet();
  s.Send(c.key);
  // Until the program has ended, or waits in the open of the pipe (Linux
  // names that wait in /proc); on other systems the deadline passes.
  const std::string wchan = "/proc/" + std::to_string(s.ChildPid()) + "/wchan";
  s.WaitUntil([&] {
    return s.CheckExit().has_value() ||
           (PathExists(wchan) && ReadFileBytes(wchan).find("partner") != std::string::npos);
  });
  if (!s.CheckExit()) {
    if (c.way == Way::kSignal) {
      s.Kill(c.signal);
    } else {
      s.Send("\x03");
    }
  }
  const std::optional<ExitStatus> status = s.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "the program did not end: it still waits for the pipe";
  ASSERT_TRUE(status->exited) << "killed by signal " << status->signal;
  EXPECT_TRUE(status->code == kInterrupted || status->code == 5) << "exit code " << status->code;
  EXPECT_EQ(ModeDifference(s.CurrentMode(), s.ModeBeforeStart()), "");
  EXPECT_TRUE(LeftAsFound(s.RawOutput(), status->code));
  struct stat info {};
  EXPECT_TRUE(::lstat((dir / c.pipe).c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Pipes, BlockedOpen,
                         ::testing::Values(BlockedCase{"ListAtInstallCtrlC", "3RDPARTY.DAT", "i",
                                                       Way::kKeys},
                                           BlockedCase{"ListAtUninstallSigterm", "3RDPARTY.DAT",
                                                       "u", Way::kSignal, SIGTERM},
                                           BlockedCase{"ConfigFileAtConfigureSighup", "KELVO.CFG",
                                                       "c", Way::kSignal, SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Without a terminal: the end of the input ------------------------------------

struct StreamCase {
  const char* name;
  std::vector<FixtureEntry> files;
  std::string input;
  int exit_code;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class StreamEnd : public ::testing::TestWithParam<StreamCase> {};

// Stream mode changes no terminal mode, but ends with the same sequence as on
// a terminal; the end of the input ends the program as the interrupt key does.
TEST_P(StreamEnd, EndsWithTheLeaveSequence) {
  const StreamCase& c = GetParam();
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(PutFixtures(dir, c.files));
  const StreamRun run = RunWithoutTerminal(dir.path(), c.input);
  ASSERT_FALSE(run.timed_out) << "no end within the deadline:\n" << run.output;
  ASSERT_TRUE(run.status.exited) << "killed by signal " << run.status.signal;
  EXPECT_EQ(run.status.code, c.exit_code) << run.output;
  EXPECT_TRUE(LeftAsFound(run.output, c.exit_code));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StreamEnd,
    ::testing::Values(
        StreamCase{"QuitAtMenu", {}, "q", 0}, StreamCase{"NoInputAtAll", {}, "", kInterrupted},
        StreamCase{"EndAtTheMenu", {}, "x", kInterrupted},
        StreamCase{"EndInTheMiddleOfAnAnswer", kInstallation, "cSa", kInterrupted},
        StreamCase{"EndAtTheLordQuestion", kInstallation, "cSam\nBBS\n", kInterrupted},
        StreamCase{"EndAtTheSummaryKey", kConfigured, "c", kInterrupted},
        StreamCase{"EndAtTheInstallQuestion", kListAndLog, "i", kInterrupted},
        StreamCase{"EndAtTheMorePrompt", kListAndLog, "in", kInterrupted},
        StreamCase{"InstallRefusesFullList", {{"3RDPARTY.DAT", CountedLines(17)}}, "i", 0},
        StreamCase{"UninstallRefusesListWithoutEntry", {{"3RDPARTY.DAT", "ONE\r\n"}}, "u", 0},
        StreamCase{"InstallWithoutListStopsWithError2", {}, "i", 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
