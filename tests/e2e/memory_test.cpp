// A list far larger than the program may hold, under a limit of its address
// space: it is read, scanned and written in blocks of bounded size, so
// Install edits it as it edits a small one, and ends quietly after the first
// block of a list that has the add-on's entry at its start.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "e2e/harness/binary_file.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

// The address space the program may use: room for it and the screen, not
// for the list.
constexpr rlim_t kAddressSpace = rlim_t{150000} * 1024;

struct ListSize {
  const char* name;
  off_t bytes;
  bool entry_at_start;  // the list begins with the add-on's entry: Install does nothing
};

void PrintTo(const ListSize& c, std::ostream* os) {
  *os << c.name;
}

class ListBeyondMemory : public ::testing::TestWithParam<ListSize> {};

// Install with no KELVO.CFG reads the list in the current directory. The
// list is sparse: it takes no room on the disk, but a read gives every byte
// (zeros: one line without a line end).
TEST_P(ListBeyondMemory, InstallEditsItInBoundedMemory) {
  if (const std::string why = AddressSpaceLimitStandsInTheWay(); !why.empty()) GTEST_SKIP() << why;
  const ListSize& c = GetParam();
  TempDir dir;
  const std::string list = dir / "3RDPARTY.DAT";
  WriteFileBytes(list, c.entry_at_start ? Entry() : "");
  ASSERT_EQ(::truncate(list.c_str(), c.bytes), 0) << list;
  BackdateFile(list);
  PutFile(dir / "LOGNOW.TXT", "Day one\r\n");
  const FileMarks before = MarksOf(list);
  Options options = OptionsIn(dir.path());
  options.limits.push_back({RLIMIT_AS, kAddressSpace});
  options.limits.push_back({RLIMIT_CORE, 0});
  KcfgRun run(options);
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  if (c.entry_at_start) {
    run.Press("i");
    ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
    EXPECT_EQ(MarksOf(list), before);
  } else {
    ASSERT_TRUE(run.InstallToQuestion()) << s.ScreenText();
    ASSERT_TRUE(run.AnswerAndContinue("n")) << s.ScreenText();
    const std::string after = ReadFileBytes(list);
    const std::string added = "\r\n" + Entry();
    ASSERT_EQ(after.size(), static_cast<std::size_t>(c.bytes) + added.size());
    EXPECT_EQ(after.substr(after.size() - added.size()), added);
    EXPECT_EQ(after.find_first_not_of('\0'), static_cast<std::size_t>(c.bytes));
  }
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Lists, ListBeyondMemory,
                         ::testing::Values(ListSize{"Of40GiBWithTheEntry", off_t{40} << 30, true},
                                           ListSize{"Of200MB", off_t{200} * 1000 * 1000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
