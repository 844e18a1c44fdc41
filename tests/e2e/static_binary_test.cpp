// kcfg is one statically linked file: it needs no dynamic loader, no shared
// library and no locale file, so it runs on any Linux of its architecture.
// Shown for real: the binary's ELF headers, and a run in a root directory
// that holds nothing but the binary and /dev.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

// Why a test of the binary as a Linux file cannot run, or "".
std::string NotALinuxBinary() {
  return WindowsStandsInTheWay(WindowsLimit::kLinuxBinary);
}

TEST(StaticBinary, HasNoDynamicLoaderAndNoDynamicSection) {
  if (const std::string why = NotALinuxBinary(); !why.empty()) GTEST_SKIP() << why;
  const std::string binary = ProgramUnderTest("KCFG_BINARY", KCFG_BINARY);
  const std::optional<ElfLinking> linking = ReadElfLinking(binary);
  ASSERT_TRUE(linking.has_value()) << binary << " is no ELF executable";
  EXPECT_FALSE(linking->has_interpreter) << "started by a dynamic loader";
  EXPECT_FALSE(linking->has_dynamic_section) << "has a dynamic section";
}

// --- Which locale gives UTF-8 -------------------------------------------------------

// KELVO.CFG with a sysop's name of code page 437 ("Straße", ß is 225): the
// summary shows it in UTF-8 on a UTF-8 terminal, as the byte itself else.
const std::string kCp437Config =
    "Stra\xe1"
    "e\r\nBBS\r\n\r\n\r\n";
const std::string kNameInUtf8 =
    "Stra\xc3\x9f"
    "e";
const std::string kNameAsByte =
    "Stra\xe1"
    "e";

// Runs the summary of kCp437Config in `dir` with `env`; the raw output.
std::string SummaryOutput(const std::string& dir, const std::vector<std::string>& env,
                          Options options) {
  PutFile(dir + "/KELVO.CFG", kCp437Config);
  options.env.insert(options.env.end(), env.begin(), env.end());
  PtySession s(options);
  EXPECT_TRUE(s.WaitUntil([&] { return MenuOnScreen(s); })) << s.ScreenText();
  s.Send("c");
  EXPECT_TRUE(s.WaitForText(kAdvice2)) << s.ScreenText();
  s.Send(" ");
  EXPECT_TRUE(s.WaitUntil([&] { return MenuDraws(s) == 2 && MenuOnScreen(s); })) << s.ScreenText();
  s.Send("q");
  const std::optional<ExitStatus> status = s.WaitForExit();
  EXPECT_TRUE(status.has_value() && status->exited && status->code == 0) << s.ScreenText();
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart()));
  return s.RawOutput();
}

// A locale of the tests, "kcfgutf": a name without a code set whose data (a
// copy of the system's C.UTF-8) says UTF-8, in a directory that LOCPATH
// names. Made once for all the cases.
const std::string& LocalesOfTheTests() {
  static TempDir dir;
  static const bool made = [] {
    const std::string command = "cp -r /usr/lib/locale/C.utf8 '" + dir.path() + "/kcfgutf'";
    return std::system(command.c_str()) == 0;
  }();
  EXPECT_TRUE(made) << "no copy of /usr/lib/locale/C.utf8 in " << dir.path();
  return dir.path();
}

struct LocaleCase {
  const char* name;
  std::vector<std::string> env;
  bool utf8;
  bool with_test_locales = false;  // LOCPATH names LocalesOfTheTests()
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
  *os << c.name;
}

class Locale : public ::testing::TestWithParam<LocaleCase> {};

// On the Windows console the glyphs go to their cells whatever the locale
// (the cell screen's tests): what it decides there is the bytes of stream mode.
TEST_P(Locale, DecidesWhetherTheOutputIsUtf8) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kTerminalCharacterSet);
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  const LocaleCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> env = c.env;
  if (c.with_test_locales) env.push_back("LOCPATH=" + LocalesOfTheTests());
  const std::string raw = SummaryOutput(dir.path(), env, OptionsIn(dir.path()));
  if (c.utf8) {
    EXPECT_NE(raw.find(kNameInUtf8), std::string::npos) << "not in UTF-8";
  } else {
    EXPECT_NE(raw.find(kNameAsByte), std::string::npos) << "not as the byte of code page 437";
  }
}

INSTANTIATE_TEST_SUITE_P(Names, Locale,
                         ::testing::Values(
                             // The name's code set decides, whether the locale is on the system or
                             // not (as under another C library), in any spelling.
                             LocaleCase{"CUtf8", {"LANG=C.UTF-8"}, true},
                             LocaleCase{"LanguageUtf8", {"LANG=en_US.UTF-8"}, true},
                             LocaleCase{"MissingUtf8", {"LANG=xx_XX.UTF-8"}, true},
                             LocaleCase{"MissingLowerUtf8", {"LANG=xx_XX.utf8@euro"}, true},
                             LocaleCase{"MissingLatin1", {"LANG=xx_XX.ISO-8859-1"}, false},
                             LocaleCase{"CodeSetAlone", {"LANG=C", "LC_CTYPE=UTF-8"}, true},
                             LocaleCase{"C", {"LANG=C"}, false},
                             LocaleCase{"Posix", {"LANG=POSIX"}, false},
                             // LC_ALL before LC_CTYPE before LANG.
                             LocaleCase{"LcAllOverLang", {"LANG=C.UTF-8", "LC_ALL=C"}, false},
                             LocaleCase{"LcCtypeOverLang", {"LANG=C", "LC_CTYPE=C.UTF-8"}, true},
                             LocaleCase{"EmptyLcAllIsUnset", {"LANG=C.UTF-8", "LC_ALL="}, true},
                             LocaleCase{"MissingLcAllUtf8", {"LANG=C", "LC_ALL=xx_XX.UTF-8"}, true},
                             // A name without a code set: the locale's data, loaded by the static
                             // binary, decides; without data it is the C locale.
                             LocaleCase{"UnnamedWithUtf8Data", {"LANG=kcfgutf"}, true, true},
                             LocaleCase{"UnnamedWithoutData", {"LANG=kcfgutf"}, false},
                             LocaleCase{"MissingWithoutCodeSet", {"LANG=xx_XX"}, false}),
                         [](const auto& info) { return info.param.name; });

// --- An empty root -----------------------------------------------------------------

// The menu, the summary of a KELVO.CFG (which writes KELVO.DAT) and Q, in a
// root directory of the binary and the system's /dev (bound there in a mount
// namespace of the program's own, so that nothing outside it sees the
// mount): no C library, no locale data, no /proc, no /tmp. LANG=C.UTF-8
// still makes the output UTF-8, by the locale's name.
TEST(StaticBinary, RunsInAnEmptyRoot) {
  if (const std::string why = NotALinuxBinary(); !why.empty()) GTEST_SKIP() << why;
  if (::geteuid() != 0) GTEST_SKIP() << "a chroot and a mount namespace need root";
  TempDir dir;
  const std::string root = dir / "root";
  MakeDirectory(root);
  MakeDirectory(root + "/dev");
  WriteFileBytes(root + "/kcfg", ReadFileBytes(ProgramUnderTest("KCFG_BINARY", KCFG_BINARY)));
  ASSERT_EQ(::chmod((root + "/kcfg").c_str(), 0755), 0);

  const std::string dev = root + "/dev";
  Options options = OptionsIn(root);
  options.program = "/kcfg";
  options.env = {"HOME=/", "PATH=/"};
  options.child_setup = [&root, &dev] {
    EnterPrivateMountNamespace();
    if (::mount("/dev", dev.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      ChildSetupFailed("bind /dev");
    }
    if (::chroot(root.c_str()) != 0) ChildSetupFailed("chroot");
    if (::chdir("/") != 0) ChildSetupFailed("chdir");
  };
  const std::string raw = SummaryOutput(root, {}, options);
  EXPECT_NE(raw.find(kNameInUtf8), std::string::npos) << "not in UTF-8";
  EXPECT_EQ(ListDirectory(root),
            (std::vector<std::string>{"KELVO.CFG", "dev", "kcfg", "kelvo.dat"}));
  EXPECT_EQ(ReadFileBytes(root + "/kelvo.dat"), kGameData);
}

}  // namespace
}  // namespace e2e
