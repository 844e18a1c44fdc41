// Memory that cannot be had: a list far larger than the program may hold,
// under a limit of its address space. The program stops with 203 (heap
// overflow) and its message, gives the terminal back and leaves the files
// as they were; it never crashes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "e2e/harness/binary_file.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

constexpr int kHeapOverflow = 203;
// The address space the program may use: room for it and the screen, not
// for the list.
constexpr rlim_t kAddressSpace = rlim_t{150000} * 1024;
constexpr std::string_view kLeave = "\x1b[?7h\x1b[0m";  // wrap on, default colours

struct ListSize {
  const char* name;
  off_t bytes;
};

void PrintTo(const ListSize& c, std::ostream* os) {
  *os << c.name;
}

class ListBeyondMemory : public ::testing::TestWithParam<ListSize> {};

// Install with no KELVO.CFG reads the list in the current directory. The
// list is sparse: it takes no room on the disk, but a read gives every byte.
TEST_P(ListBeyondMemory, InstallStopsWithHeapOverflow) {
  if (const std::string why = AddressSpaceLimitStandsInTheWay(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const std::string list = dir / "3RDPARTY.DAT";
  WriteFileBytes(list, "");
  ASSERT_EQ(::truncate(list.c_str(), GetParam().bytes), 0) << list;
  BackdateFile(list);
  PutFile(dir / "LOGNOW.TXT", "Day one\r\n");
  const FileMarks before = MarksOf(list);
  Options options = OptionsIn(dir.path());
  options.limits.push_back({RLIMIT_AS, kAddressSpace});
  options.limits.push_back({RLIMIT_CORE, 0});
  KcfgRun run(options);
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  run.Press("i");
  const std::optional<ExitStatus> status = s.WaitForExit(30s);
  ASSERT_TRUE(status.has_value()) << "still running:\n" << s.ScreenText();
  ASSERT_TRUE(status->exited) << "ended by signal " << status->signal;
  EXPECT_EQ(status->code, kHeapOverflow);
  EXPECT_TRUE(ShowsRuntimeErrorOnce(s, kHeapOverflow));
  // The terminal back first, then the message.
  const std::string& out = s.RawOutput();
  const std::size_t leave = out.rfind(kLeave);
  ASSERT_NE(leave, std::string::npos) << "the wrap is not turned back on";
  EXPECT_TRUE(out.substr(leave + kLeave.size()).starts_with("Runtime error 203 at "))
      << out.substr(leave);
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
  EXPECT_EQ(MarksOf(list), before);
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Lists, ListBeyondMemory,
                         ::testing::Values(ListSize{"Of40GiB", off_t{40} << 30},
                                           ListSize{"Of200MB", off_t{200} * 1000 * 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
