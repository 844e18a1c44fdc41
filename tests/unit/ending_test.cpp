// The program's end, every way it comes, with a new file half written: each
// way ends with its code (or its signal) and its message, the old file keeps
// its content and the unfinished new file is gone. Memory that cannot be had,
// whether operator new finds none or a container cannot grow, is the failure
// stop with 203. A second end that begins while one is under way does not
// run the end again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/ending.h"
#include "files/new_text_file.h"
#include "files/program_end.h"
#include "unit/support/child_process.h"
#include "unit/support/fake_terminal.h"
#include "unit/support/file_fixtures.h"

namespace {

// Not inline, so that the compiler cannot see that the caller's noexcept
// makes each throw end in std::terminate.
[[gnu::noinline]] void ThrowBadAlloc() {
  throw std::bad_alloc();
}
[[gnu::noinline]] void GrowBeyondMaxSize() {
  std::vector<char> bytes;
  bytes.reserve(bytes.max_size() + 1);  // std::length_error
}
[[gnu::noinline]] void ThrowOther() {
  throw std::runtime_error("not about memory");
}

// An exception that no one catches: it leaves a function that may not throw.
void Uncaught(void (*thrower)()) noexcept {
  thrower();
}

struct EndCase {
  const char* name;
  std::function<void()> end;
  int exit_code;         // -1: ended by SIGABRT
  std::string out_head;  // the start of what standard output gets
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

const files::Where kStopSite;

const EndCase kEnds[] = {
    {"EndProgram", [] { files::EndProgram(0); }, 0, ""},
    {"FailureStop", [] { files::FailureStop(101, kStopSite); }, 101, "Runtime error 101 at "},
    {"InterruptKey", [] { console::EndInterrupted(); }, 255, ""},
    {"NewFindsNoMemory", [] { std::get_new_handler()(); }, 203, "Runtime error 203 at "},
    {"BadAllocUncaught", [] { Uncaught(ThrowBadAlloc); }, 203, "Runtime error 203 at "},
    {"ContainerCannotGrow", [] { Uncaught(GrowBeyondMaxSize); }, 203, "Runtime error 203 at "},
    {"OtherExceptionUncaught", [] { Uncaught(ThrowOther); }, -1, ""},
};

class WayOut : public testing::TestWithParam<EndCase> {};

TEST_P(WayOut, RemovesTheUnfinishedNewFile) {
  const EndCase& c = GetParam();
  fixtures::TempDir dir;
  fixtures::WriteBytes(dir / "list.dat", "old\r\n");
  const child_process::Result r = child_process::Run([&] {
    child_process::HideProc();  // no unnamed files: the new file has a name from the start
    fake_terminal::Reset();
    console::InitConsole();
    files::NewTextFile file;
    files::CreateTextFile(file, dir / "list.dat");
    files::WriteTextLine(file, "new");
    if (fixtures::NewFilesIn(dir.path()).size() != 1) child_process::Abandon("no named new file");
    c.end();
  });
  if (c.exit_code < 0) {
    EXPECT_FALSE(r.exited) << "exit code " << r.exit_code << ": " << r.out;
    EXPECT_EQ(r.signal, SIGABRT);
  } else {
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
  }
  EXPECT_TRUE(r.out.starts_with(c.out_head)) << r.out;
  if (!c.out_head.empty()) {
    EXPECT_EQ(r.out.size(), console::FailureMessage::kSize) << r.out;
  }
  EXPECT_EQ(fixtures::ListNames(dir.path()), std::vector<std::string>{"list.dat"});
  EXPECT_EQ(fixtures::ReadBytes(dir / "list.dat"), "old\r\n");
}

INSTANTIATE_TEST_SUITE_P(Ends, WayOut, testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// A second end that begins while the first is under way: from the first
// one's clean-up (where the unfinished new file is removed), or from an exit
// handler while the process ends.
struct SecondEndCase {
  const char* name;
  std::function<void()> first;
  std::string first_out;  // what the first end writes on standard output
  bool from_exit_handler;
  std::function<void()> second;
  int exit_code;  // the second end's
};

void PrintTo(const SecondEndCase& c, std::ostream* os) {
  *os << c.name;
}

std::function<void()> g_second_end;

void RunSecondEnd() {
  g_second_end();
}

const SecondEndCase kSecondEnds[] = {
    {"FailureStopInTheFailureStopsCleanUp", [] { files::FailureStop(5, kStopSite); },
     files::RuntimeErrorMessage(5, kStopSite), false, [] { files::FailureStop(101, kStopSite); },
     101},
    {"NoMemoryInTheCleanUpOfEndProgram", [] { files::EndProgram(0); }, "", false,
     [] { std::get_new_handler()(); }, 203},
    {"FailureStopInTheInterruptKeysCleanUp", [] { console::EndInterrupted(); }, "", false,
     [] { files::FailureStop(2, kStopSite); }, 2},
    {"FailureStopWhileTheProcessExits", [] { files::EndProgram(0); }, "", true,
     [] { files::FailureStop(3, kStopSite); }, 3},
};

class SecondEnd : public testing::TestWithParam<SecondEndCase> {};

// The end is not run again: no second message, and the process ends at once
// with the second end's code.
TEST_P(SecondEnd, EndsAtOnceWithoutASecondMessage) {
  const SecondEndCase& c = GetParam();
  const child_process::Result r = child_process::Run([&] {
    fake_terminal::Reset();
    console::InitConsole();
    g_second_end = c.second;
    if (c.from_exit_handler) {
      if (std::atexit(RunSecondEnd) != 0) child_process::Abandon("no exit handler");
    } else {
      console::SetFileCleanUp(RunSecondEnd);
    }
    c.first();
  });
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
  EXPECT_EQ(r.out, c.first_out);
}

INSTANTIATE_TEST_SUITE_P(Ends, SecondEnd, testing::ValuesIn(kSecondEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
