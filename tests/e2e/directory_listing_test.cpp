// How often a command lists the directory of LORD's list, counted by the
// faulty build (KCFG_FAULT_COUNT_FILE names every call it makes): a list
// whose name is in capitals is found without any listing, one in another
// spelling with one, and the sweep for leftovers of killed runs takes the
// same listing; a directory of many thousand entries is read once, not once
// for every look-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

const std::string kList = "ONE.EXE\r\n";

struct ListingCase {
  const char* name;
  std::string list_name;  // the list's spelling on disk; the program asks for 3rdparty.dat
  // Other entries of the directory: a spelling that sorts after the one
  // that is taken.
  std::vector<std::string> others;
};

void PrintTo(const ListingCase& c, std::ostream* os) {
  *os << c.name;
}

class InstallListings : public ::testing::TestWithParam<ListingCase> {};

TEST_P(InstallListings, TheListsDirectoryIsListedAtMostOnce) {
  const ListingCase& c = GetParam();
  TempDir dir;
  MakeDirectory(dir / "host");
  const std::string host = dir / "host";
  PutFile(host + "/" + c.list_name, kList);
  for (const std::string& other : c.others) PutFile(host + "/" + other, kList);
  const std::string count_file = dir / "calls";
  Options options = OptionsIn(host);
  options.program = ProgramUnderTest("KCFG_FAULTY_BINARY", KCFG_FAULTY_BINARY);
  options.env = {"KCFG_FAULT_COUNT_FILE=" + count_file};
  {
    KcfgRun run(options);
    ASSERT_TRUE(run.AwaitMenu());
    ASSERT_TRUE(run.InstallToQuestion()) << run.session().ScreenText();
    ASSERT_TRUE(run.AnswerAndContinue("n"));
    EXPECT_EQ(run.Quit(), 0);
  }
  // The entry went into the list under its own spelling; the others stay.
  EXPECT_EQ(ReadFileBytes(host + "/" + c.list_name), kList + Entry());
  for (const std::string& other : c.others) EXPECT_EQ(ReadFileBytes(host + "/" + other), kList);
  const std::vector<std::string> calls = ReadCallTrace(count_file).names;
  EXPECT_LE(std::count(calls.begin(), calls.end(), "OpenDirectory"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, InstallListings,
    ::testing::Values(ListingCase{"InCapitals", "3RDPARTY.DAT", {"3rdParty.dat", "3rdparty.DAT"}},
                      ListingCase{"MixedCase", "3RdParty.dat", {"3rdParty.dat", "3rdparty.DAT"}},
                      ListingCase{"SmallLetters", "3rdparty.dat", {"3rdParty.dat"}}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
