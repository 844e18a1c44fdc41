// A copy inside the system that stops part-way: the list's old bytes go
// into the new list by copy_file_range, a MiB at a time, and the faulty
// build's copy at call N copies half of its bytes and reports that, and the
// next copy is refused with EXDEV (KCFG_FAULT_HALF_COPY), as a file system
// that gives up on the call in the middle of a list does. The program keeps
// what was copied and reads and writes the rest: the list must come out byte
// for byte as after a clean run, nothing doubled and nothing missing. Install
// and Uninstall of a list of 3 MiB, each copy of the clean run cut short in
// turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness/windows_program.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

const std::string& FaultyProgram() {
  static const std::string program = ProgramUnderTest("KCFG_FAULTY_BINARY", KCFG_FAULTY_BINARY);
  return program;
}

// Numbered comment lines of about `bytes`, starting at `first`: no two
// alike, so that a piece doubled or left out shows.
std::string NumberedLines(std::size_t bytes, int first) {
  std::string lines;
  for (int i = first; lines.size() < bytes; ++i) {
    lines += "; remark " + std::to_string(i) + " of the sysop's list\r\n";
  }
  return lines;
}

const std::string kFirstHalf = NumberedLines(std::size_t{3} << 19, 0);
const std::string kSecondHalf = NumberedLines(std::size_t{3} << 19, 1000000);

struct PartialCopyCase {
  const char* name;
  char key;  // 'i' Install or 'u' Uninstall
  std::string before;
  std::string after;
};

void PrintTo(const PartialCopyCase& c, std::ostream* os) {
  *os << c.name;
}

class PartialCopy : public ::testing::TestWithParam<PartialCopyCase> {};

// Runs the command in `dir` to its end, with the faulty build's count file
// `count_file` and `fault` (KCFG_FAULT_* entries); the exit code, -1 where a
// step did not come.
int RunCommand(const std::string& dir, char key, const std::string& count_file,
               const std::vector<std::string>& fault) {
  Options options = OptionsIn(dir);
  options.program = FaultyProgram();
  options.env = fault;
  options.env.push_back("KCFG_FAULT_COUNT_FILE=" + count_file);
  KcfgRun run(options);
  if (!run.AwaitMenu()) return -1;
  if (key == 'i') {
    if (!run.InstallToQuestion() || !run.AnswerAndContinue("n")) return -1;
  } else if (!run.UninstallAndContinue()) {
    return -1;
  }
  const int code = run.Quit();
  EXPECT_EQ(code, 0) << run.session().ScreenText();
  return code;
}

TEST_P(PartialCopy, TheListComesOutWhole) {
  const PartialCopyCase& c = GetParam();
  if (IsWindowsProgram(FaultyProgram())) {
    GTEST_SKIP() << "kcfg_faulty.exe is a Windows program: no copy inside the system "
                    "(copy_file_range) there";
  }
  TempDir traces;
  std::vector<std::string> clean_calls;
  {
    TempDir dir;
    PutFile(dir / "3RDPARTY.DAT", c.before);
    ASSERT_EQ(RunCommand(dir.path(), c.key, traces / "clean", {}), 0);
    ASSERT_EQ(ReadFileBytes(dir / "3RDPARTY.DAT"), c.after);
    clean_calls = ReadCallTrace(traces / "clean").names;
  }
  std::vector<unsigned long> copies;  // the copies' call numbers, from 1
  for (std::size_t i = 0; i < clean_calls.size(); ++i) {
    if (clean_calls[i] == "CopyRange") copies.push_back(i + 1);
  }
  // More than one piece: a MiB at a time.
  ASSERT_GE(copies.size(), 2u) << "the clean run copied the list in fewer pieces";
  std::cout << c.name << ": " << copies.size() << " copies inside the system, each cut short\n";

  for (const unsigned long at : copies) {
    SCOPED_TRACE("the copy at call " + std::to_string(at) + " cut short");
    TempDir dir;
    const std::string list = dir / "3RDPARTY.DAT";
    PutFile(list, c.before);
    const std::string trace = traces / ("run" + std::to_string(at));
    EXPECT_EQ(RunCommand(dir.path(), c.key, trace,
                         {"KCFG_FAULT_AT=" + std::to_string(at), "KCFG_FAULT_HALF_COPY=1"}),
              0);
    const std::string now = ReadFileBytes(list);
    EXPECT_EQ(now.size(), c.after.size());
    EXPECT_TRUE(now == c.after) << "the list's bytes differ from the clean run's";
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"3RDPARTY.DAT"});
    // The copy after the half one was refused, and none was tried after it:
    // the rest was read and written.
    const std::vector<std::string> calls = ReadCallTrace(trace).names;
    ASSERT_GT(calls.size(), at);
    EXPECT_EQ(calls[at - 1], "CopyRange");
    EXPECT_EQ(calls[at], "CopyRange");
    EXPECT_EQ(std::count(calls.begin() + static_cast<long>(at) + 1, calls.end(), "CopyRange"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, PartialCopy,
                         ::testing::Values(PartialCopyCase{"Install", 'i', kFirstHalf + kSecondHalf,
                                                           kFirstHalf + kSecondHalf + Entry()},
                                           // The entry in the middle: two ranges of the old list,
                                           // each of more than a MiB.
                                           PartialCopyCase{"Uninstall", 'u',
                                                           kFirstHalf + Entry() + kSecondHalf,
                                                           kFirstHalf + kSecondHalf}),
                         [](const ::testing::TestParamInfo<PartialCopyCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
