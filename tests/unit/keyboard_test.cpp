// ReadKey over the scripted terminal: the two codes of a key without a
// character code, the lone Escape, and the ends of input and the interrupt key.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "unit/support/fake_terminal.h"

namespace {

// Runs console::ReadKey against a scripted terminal and checks the codes it gives, the flag beside
// them and the way the program ends. The table cases and the plain tests stay in the test process,
// while the cases that end the program run in a child. They share the one terminal behind
// fake_terminal::Get(), so StartConsole comes first: it resets that terminal, loads mode and
// input, and only then calls InitConsole, which would otherwise start on the script of the test
// before.
void StartConsole(std::deque<std::string> input, bool stream_mode = false) {
  fake_terminal::Reset();
  fake_terminal::Get().stream_mode = stream_mode;
  fake_terminal::Get().input = std::move(input);
  console::InitConsole();
}

struct KeyRead {
  int code;
  bool scan;  // LastKeyWasScanCode after the read
};

// A key without a character takes two entries in reads: \x1bOPx is two keys but three reads, 0,
// then 59 with the flag set, then 'x'.
struct ReadKeyCase {
  const char* name;
  std::vector<std::string> input;
  std::vector<KeyRead> reads;
};

void PrintTo(const ReadKeyCase& c, std::ostream* os) {
  *os << c.name;
}

// An empty string in the input stands for a pause. \x1b, [ and B in three chunks still join into
// one key, 0 then 80, but an empty string after \x1b makes it a lone Escape, 27. An unknown
// sequence gives no code at all, so the first read there is already 'k'.
const ReadKeyCase kCases[] = {
    {"Letter", {"a"}, {{'a', false}}},
    {"PageDownGivesZeroThenScan", {"\x1b[6~"}, {{0, false}, {81, true}}},
    {"FunctionKeyThenLetter", {"\x1bOPx"}, {{0, false}, {59, true}, {'x', false}}},
    {"TwoKeysWithoutCharacter",
     {"\x1b[A\x1b[24~"},
     {{0, false}, {72, true}, {0, false}, {134, true}}},
    {"SequenceSplitAcrossReads", {"\x1b", "[", "B"}, {{0, false}, {80, true}}},
    {"LoneEscapeAfterPause", {"\x1b", "", "q"}, {{27, false}, {'q', false}}},
    {"EscapeEscapeAfterPause", {"\x1b\x1b", ""}, {{27, false}, {27, false}}},
    {"PauseWithNothingPendingKeepsWaiting", {"", "", "z"}, {{'z', false}}},
    {"UnknownSequenceSkipped", {"\x1b[99~", "k"}, {{'k', false}}},
    {"TypeAheadInOneRead", {"ab\r"}, {{'a', false}, {'b', false}, {13, false}}},
};

class KeyReading : public testing::TestWithParam<ReadKeyCase> {};

TEST_P(KeyReading, GivesCodesInOrder) {
  const ReadKeyCase& c = GetParam();
  StartConsole(std::deque<std::string>(c.input.begin(), c.input.end()));
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    EXPECT_EQ(console::ReadKey(), c.reads[i].code) << "read " << i;
    // The flag belongs to the read just made, so it is asked before the next one. It tells the
    // scan code 81 of Page Down from a typed 'Q', which is 81 too.
    EXPECT_EQ(console::LastKeyWasScanCode(), c.reads[i].scan) << "read " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyReading, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Keyboard, DropPendingScanCode) {
  StartConsole({"\x1b[6~", "b"});
  EXPECT_EQ(console::ReadKey(), 0);
  console::DropPendingScanCode();
  EXPECT_EQ(console::ReadKey(), 'b');
  EXPECT_FALSE(console::LastKeyWasScanCode());
}

TEST(Keyboard, DropWithNothingPendingKeepsTheNextKey) {
  // Both letters come in one chunk, so 'y' is already waiting when the drop is made and must
  // survive it.
  StartConsole({"xy"});
  EXPECT_EQ(console::ReadKey(), 'x');
  console::DropPendingScanCode();
  EXPECT_EQ(console::ReadKey(), 'y');
}

TEST(Keyboard, InitConsoleDropsAPendingScanCode) {
  StartConsole({"\x1b[5~"});
  EXPECT_EQ(console::ReadKey(), 0);
  StartConsole({"m"});
  EXPECT_EQ(console::ReadKey(), 'm');
}

TEST(Keyboard, ReadKeyShowsWhatWasWritten) {
  StartConsole({"k"});
  console::WriteText("prompt");
  EXPECT_EQ(console::ReadKey(), 'k');
  EXPECT_NE(fake_terminal::Get().output.find("prompt"), std::string::npos);
}

// The ends of the program, in a child process. Its console output stays in the
// child's scripted terminal, so an exit handler sends it up a pipe.
struct ChildEnd {
  // Stays -1 when the pipe fails or a signal ends the child, a value no exit status can have.
  int exit_code = -1;
  std::string output;
  bool restored = false;
};

int g_child_pipe = -1;

void SendChildOutput() {
  const auto& term = fake_terminal::Get();
  std::string report(1, term.restored ? 'R' : '-');
  report += term.output;
  std::size_t done = 0;
  while (done < report.size()) {
    const ssize_t n = write(g_child_pipe, report.data() + done, report.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

ChildEnd RunToEnd(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);  // nothing buffered is written twice, by parent and child
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_child_pipe = fds[1];
    // Exit handlers run last registered first, so this one, registered before the body, runs after
    // those the body adds and reports the terminal as they left it.
    std::atexit(SendChildOutput);
    body();
    // _exit skips the exit handlers, so a body that returns gives 99 and an empty report.
    _exit(99);  // the body was to end the program
  }
  // The parent's copy of the write end has to go, or read would wait forever for an end of file.
  close(fds[1]);
  ChildEnd end;
  std::string report;
  char buffer[4096];
  // The pipe is emptied before waitpid: a child blocked on a full pipe could not exit.
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    report.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  if (!report.empty()) {
    end.restored = report[0] == 'R';
    end.output = report.substr(1);
  }
  return end;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size check comes first because the subtraction would wrap around for a shorter text.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(KeyboardDeathTest, EndOfInputEndsWith255) {
  EXPECT_EXIT(
      {
        StartConsole({});
        console::ReadKey();
      },
      testing::ExitedWithCode(255), "");
}

TEST(KeyboardDeathTest, EndOfStreamInputEndsWith255) {
  EXPECT_EXIT(
      {
        StartConsole({"a"}, true);
        console::ReadKey();
        console::ReadKey();
      },
      testing::ExitedWithCode(255), "");
}

TEST(KeyboardDeathTest, BreakPendingEndsWith255) {
  EXPECT_EXIT(
      {
        StartConsole({"a"});
        fake_terminal::Get().break_pending = true;
        console::ReadKey();
      },
      testing::ExitedWithCode(255), "");
}

struct EndCase {
  const char* name;
  std::function<void()> body;
  std::string output_tail;
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

const EndCase kEnds[] = {
    {"EndOfInputWhileWaiting",
     [] {
       StartConsole({"x"});
       console::ReadKey();
       console::ReadKey();
     },
     "^C\r\n"},
    {"EndOfInputAfterEscape",
     [] {
       // The Escape cut short by the end still counts as its key; the
       // read after it ends the program.
       StartConsole({"\x1b"});
       if (console::ReadKey() != 27) std::_Exit(1);
       console::ReadKey();
     },
     "^C\r\n"},
    {"BreakWhileWaiting",
     [] {
       StartConsole({"x"});
       fake_terminal::Get().break_pending = true;
       console::ReadKey();
     },
     "^C\r\n"},
    {"BreakWithTypeAhead",
     [] {
       StartConsole({"ab"});
       console::ReadKey();
       fake_terminal::Get().break_pending = true;
       // 'b' from the first chunk is still unread and "cd" is on offer, yet the interrupt has to
       // win over both.
       fake_terminal::Get().input = {"cd"};
       console::ReadKey();
     },
     "^C\r\n"},
    {"BreakDuringWrite",
     [] {
       StartConsole({"x"});
       fake_terminal::Get().break_pending = true;
       console::WriteText("text");
     },
     "text^C\r\n"},
    {"BreakInReadLine",
     [] {
       StartConsole({"ab", "c"});
       console::ReadKey();
       fake_terminal::Get().break_pending = true;
       console::ReadLine();
     },
     "^C\r\n"},
};

class ProgramEnd : public testing::TestWithParam<EndCase> {};

TEST_P(ProgramEnd, WritesInterruptMarkAndEndsWith255) {
  const EndCase& c = GetParam();
  const ChildEnd end = RunToEnd(c.body);
  EXPECT_EQ(end.exit_code, 255);
  EXPECT_TRUE(EndsWith(end.output, c.output_tail)) << end.output;
  // The mark with its line end is four characters, so the first ^C found four from the end is also
  // the last.
  EXPECT_EQ(end.output.find("^C"), end.output.size() - 4) << "one mark only";
  EXPECT_TRUE(end.restored);
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramEnd, testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
