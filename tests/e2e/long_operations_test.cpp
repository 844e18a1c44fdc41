// The interrupt key and SIGTERM in the middle of a long file operation: a
// KELVO.CFG of a terabyte without a line end, whose first line is skipped
// block by block, and a large list being written anew. The program ends
// with "^C" and 255 at once, whatever it is doing, the terminal back, the
// old files as they were and no new file left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;

constexpr int kInterrupted = 255;
const std::string kInterruptedEnd =
    "^C\r\n\x1b[?7h\x1b[0m";  // the mark, then wrap and colours back

// The interrupted end as the terminal got it: "^C" and a line end last;
// behind a console of its own, on the screen.
bool EndsInterrupted(const PtySession& s) {
  if (!s.ConsoleOfItsOwn()) return s.RawOutput().ends_with(kInterruptedEnd);
  const CursorPos cursor = s.Cursor();
  return cursor.col == 0 && cursor.row > 0 && s.RowText(cursor.row - 1).ends_with("^C");
}

// A count of /proc/PID/io: the bytes the process has read ("rchar") or
// written ("wchar") so far, with every call; 0 when it cannot be read.
std::uint64_t IoCount(int pid, const std::string& field) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value) {
    if (name == field + ":") return value;
  }
  return 0;
}

// The process's state letter in /proc/PID/stat ('T' when stopped).
char ProcessState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t after_name = line.rfind(')');
  return after_name == std::string::npos || after_name + 2 >= line.size() ? '?'
                                                                          : line[after_name + 2];
}

// Makes the file at `path` `size` bytes long and sparse: no room on the
// disk, but every byte can be read (as 0).
void PutSparseFile(const std::string& path, off_t size) {
  WriteFileBytes(path, "");
  ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
  BackdateFile(path);
}

// --- A terabyte to read ------------------------------------------------------------------

enum class Interrupt { kSigterm, kCtrlC };

void PrintTo(Interrupt interrupt, std::ostream* os) {
  *os << (interrupt == Interrupt::kSigterm ? "SIGTERM" : "Ctrl-C");
}

class TerabyteConfiguration : public ::testing::TestWithParam<Interrupt> {};

TEST_P(TerabyteConfiguration, TheInterruptEndsTheReadAtOnce) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixSignals);
      GetParam() == Interrupt::kSigterm && !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  const std::string config = dir / "KELVO.CFG";
  PutSparseFile(config, off_t{1} << 40);
  const FileMarks before = MarksOf(config);
  KcfgRun run(dir.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  run.Press("c");
  // Far more read than any key: the first line is being skipped.
  ASSERT_TRUE(s.WaitUntil([&] { return IoCount(s.ChildPid(), "rchar") > (32u << 20); }, 30s))
      << "the read does not begin:\n"
      << s.ScreenText();
  if (GetParam() == Interrupt::kSigterm) {
    s.Kill(SIGTERM);
  } else {
    s.Send("\x03");
  }
  const std::optional<ExitStatus> status = s.WaitForExit(5s);
  ASSERT_TRUE(status.has_value()) << "still reading";
  ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
  EXPECT_EQ(status->code, kInterrupted);
  EXPECT_TRUE(EndsInterrupted(s)) << s.ScreenText();
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
  EXPECT_EQ(MarksOf(config), before);
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"KELVO.CFG"});
}

INSTANTIATE_TEST_SUITE_P(Interrupts, TerabyteConfiguration,
                         ::testing::Values(Interrupt::kSigterm, Interrupt::kCtrlC),
                         [](const auto& info) {
                           return std::string(info.param == Interrupt::kSigterm ? "Sigterm"
                                                                                : "CtrlC");
                         });

// --- A large list to write ---------------------------------------------------------------

// The list: one line of 256 MiB (sparse), which Install writes anew with its
// entry behind it, in blocks of 1 MiB.
constexpr off_t kListSize = off_t{256} << 20;
// Written when the program is stopped to be interrupted: four blocks.
constexpr std::uint64_t kWrittenWhenStopped = std::uint64_t{4} << 20;

struct WriteCase {
  const char* name;
  bool named_new_file;  // no /proc: the new file has a hidden name from the start
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class LongWrite : public ::testing::TestWithParam<WriteCase> {};

// Install is stopped in the middle of writing the new list (SIGSTOP, so that
// the moment does not depend on how fast the machine is), gets SIGINT, and
// goes on: it ends at the next block, and nothing of the new list stays.
TEST_P(LongWrite, SigintEndsTheWriteKeepingTheOldList) {
  const WriteCase& c = GetParam();
  if (const std::string why = HiddenProcStandsInTheWay(); c.named_new_file && !why.empty()) {
    GTEST_SKIP() << why;
  }
  // Should the whole list be written before the stop comes (a machine far
  // busier than the test), the run tells nothing; another one is tried.
  for (int attempt = 1;; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    TempDir dir;
    const std::string list = dir / "3RDPARTY.DAT";
    PutSparseFile(list, kListSize);
    PutFile(dir / "LOGNOW.TXT", "Day one\r\n");
    const FileMarks before = MarksOf(list);
    Options options = OptionsIn(dir.path());
    if (c.named_new_file) {
      options.child_setup = [] {
        EnterPrivateMountNamespace();
        if (::umount2("/proc", MNT_DETACH) != 0) ChildSetupFailed("umount /proc");
      };
    }
    KcfgRun run(options);
    PtySession& s = run.session();
    ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
    const int pid = s.ChildPid();
    run.Press("i");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (IoCount(pid, "wchar") < kWrittenWhenStopped) {
      ASSERT_TRUE(std::chrono::steady_clock::now() < deadline) << "the write does not begin";
      std::this_thread::sleep_for(1ms);
    }
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(s.WaitUntil([&] { return ProcessState(pid) == 'T'; })) << "not stopped";
    if (IoCount(pid, "wchar") >= static_cast<std::uint64_t>(kListSize)) {
      ASSERT_LT(attempt, 3) << "the list was written whole before every stop";
      continue;
    }
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    const std::optional<ExitStatus> status = s.WaitForExit(5s);
    ASSERT_TRUE(status.has_value()) << "still writing";
    ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, kInterrupted);
    EXPECT_TRUE(EndsInterrupted(s)) << s.ScreenText();
    EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
    EXPECT_EQ(MarksOf(list), before);
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
    return;
  }
}

// The first `count` bytes of a file.
std::string FirstBytes(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The list written into itself (it has a second name, which a new file would
// not get): Uninstall of an entry at its start moves every byte after it, in
// pieces. Stopped in the middle and interrupted, it ends at the next piece,
// with the old bytes put back. The stop comes once the list's first bytes
// are new, so inside that write (the bytes held for it before go to a
// scratch file, which counts among the bytes written too).
TEST(LongWriteInPlace, SigintPutsTheOldBytesBack) {
  constexpr off_t kSize = off_t{64} << 20;
  for (int attempt = 1;; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    TempDir dir;
    const std::string list = dir / "3RDPARTY.DAT";
    WriteFileBytes(list, "C:\\KELVO\\KELVO * C:\\LORD\\\r\n`@The castle of the `$Kelvothar\r\n");
    ASSERT_EQ(::truncate(list.c_str(), kSize), 0);
    ASSERT_EQ(::link(list.c_str(), (dir / "LIST.LNK").c_str()), 0);
    const std::string before = ReadFileBytes(list);
    const ino_t inode = MarksOf(list).inode;
    KcfgRun run(dir.path());
    PtySession& s = run.session();
    ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
    const int pid = s.ChildPid();
    run.Press("u");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (FirstBytes(list, 16) == before.substr(0, 16)) {
      ASSERT_TRUE(std::chrono::steady_clock::now() < deadline) << "the write does not begin";
      std::this_thread::sleep_for(1ms);
    }
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(s.WaitUntil([&] { return ProcessState(pid) == 'T'; })) << "not stopped";
    if (MarksOf(list).size != kSize) {
      ASSERT_LT(attempt, 3) << "the list was written whole before every stop";
      continue;
    }
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    const std::optional<ExitStatus> status = s.WaitForExit(5s);
    ASSERT_TRUE(status.has_value()) << "still writing";
    ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, kInterrupted);
    EXPECT_TRUE(EndsInterrupted(s)) << s.ScreenText();
    EXPECT_EQ(MarksOf(list).inode, inode);
    EXPECT_TRUE(ReadFileBytes(list) == before) << "the list is not as it was";
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"3RDPARTY.DAT", "LIST.LNK"}));
    return;
  }
}

INSTANTIATE_TEST_SUITE_P(NewFiles, LongWrite,
                         ::testing::Values(WriteCase{"Unnamed", false},
                                           WriteCase{"NamedWithoutProc", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
