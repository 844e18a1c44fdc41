// A directory swapped for a link while root's command runs: the sysop's
// LORD or KELVO directory lies in a directory that every user may write (not
// sticky), and the user nobody exchanges it, again and again, with a link of
// his own to a directory of root's outside the tree. Whatever the program
// saw when it checked the path, what it then erases, opens or renames must be
// what it checked: never root's files behind the link. The faulty build runs
// with every call of the file layer slowed down (KCFG_FAULT_PAUSE_US), so that
// exchanges fall between its calls, and each case is run some dozens of times.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNobodyGroup = 65534;

// How long each call of the file layer waits, and how many runs make a case.
// Without the pause, a program that shares one processor with the swapper
// runs its calls between two exchanges and never sees one; with it, the
// exchanges go on while it waits, and a program that walks the path by name
// again after its check goes through the link in about one run of eight.
constexpr int kPauseMicroseconds = 100;
constexpr int kRuns = 60;

const std::string kRootFile = "root's own\r\n";
const std::string kList = "; LORD add-ons\r\n";
const std::string kLog = "Day one\r\n";

// nobody's process that exchanges the entry `name` of the directory `dir`
// with the entry `decoy` beside it (renameat2 with RENAME_EXCHANGE), again
// and again, until it is stopped. Stopping it reaps it and puts `name` back
// in place.
class Swapper {
 public:
  Swapper(const std::string& dir, const char* name, const char* decoy)
      : dir_(dir), name_(name), decoy_(decoy) {
    pid_ = ::fork();
    if (pid_ == 0) Swap();
  }
  ~Swapper() { Stop(); }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  // Empty once an exchange has been seen to happen; else why not.
  std::string AwaitFirstExchange() {
    if (pid_ < 0) return std::string("fork: ") + std::strerror(errno);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      if (IsLink(dir_ + "/" + name_)) return "";
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "the swapper ended with status " + std::to_string(status) + " before any exchange";
      }
    }
    return "no exchange within 5 s";
  }

  // Stops and reaps the process; the directory is then back under its name.
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    if (IsLink(dir_ + "/" + name_)) {
      ::renameat2(AT_FDCWD, (dir_ + "/" + name_).c_str(), AT_FDCWD, (dir_ + "/" + decoy_).c_str(),
                  RENAME_EXCHANGE);
    }
  }

  static bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }

 private:
  // In the child: none of the test's descriptors (the terminal of the
  // program under test among them), nobody's user and group, and the
  // exchanges.
  [[noreturn]] void Swap() const {
    ::close_range(3, ~0U, 0);
    const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGroup) != 0 ||
        ::setuid(kNobody) != 0) {
      ::_exit(126);
    }
    for (;;) {
      if (::renameat2(dir, name_.c_str(), dir, decoy_.c_str(), RENAME_EXCHANGE) != 0) ::_exit(127);
    }
  }

  std::string dir_;
  std::string name_;
  std::string decoy_;
  pid_t pid_ = -1;
};

struct SwapCase {
  const char* name;
  const char* command;  // the keys of the command at the menu
  // The directory of PUBLIC that is swapped, and the names of root's files
  // in the directory that nobody's link leads to: the same names as the
  // sysop's files in it.
  const char* swapped;
  std::vector<std::string> root_files;
};

void PrintTo(const SwapCase& c, std::ostream* os) {
  *os << c.name;
}

// The sysop's tree: dos/PUBLIC, which every user may write, holds LORD with
// the list and the log and KELVO with the add-on's program and its game
// data; kcfg runs in dos/SETUP, whose KELVO.CFG names C:\PUBLIC\LORD and
// C:\PUBLIC\KELVO. Beside dos, root's directory `elsewhere` holds root's own
// files, and PUBLIC holds nobody's link `decoy` to it.
struct SwapTree {
  TempDir dir;
  std::string dos = dir / "dos";
  std::string shared = dos + "/PUBLIC";
  std::string setup = dos + "/SETUP";
  std::string elsewhere = dir / "elsewhere";

  explicit SwapTree(const SwapCase& c) {
    for (const std::string& d : {dos, shared, shared + "/LORD", shared + "/KELVO", setup}) {
      MakeDirectory(d);
      ::chmod(d.c_str(), 0755);
    }
    ::chmod(shared.c_str(), 0777);
    PutFile(setup + "/KELVO.CFG", ConfigFile("C:\\PUBLIC\\LORD\\", "C:\\PUBLIC\\KELVO\\"));
    MakeDirectory(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    for (const std::string& name : c.root_files) PutFile(elsewhere + "/" + name, kRootFile);
    const std::string decoy = shared + "/decoy";
    if (::symlink(elsewhere.c_str(), decoy.c_str()) != 0 ||
        ::lchown(decoy.c_str(), kNobody, kNobodyGroup) != 0) {
      ADD_FAILURE() << "nobody's link " << decoy << ": " << std::strerror(errno);
    }
  }

  // The sysop's files as they stand before a command: the list holds the
  // add-on's entry for Uninstall.
  void PutSysopFiles(bool with_entry) const {
    PutFile(shared + "/LORD/3RDPARTY.DAT",
            kList + (with_entry ? Entry("C:\\PUBLIC\\KELVO\\", "C:\\PUBLIC\\LORD\\") : ""));
    PutFile(shared + "/LORD/LOGNOW.TXT", kLog);
    PutFile(shared + "/KELVO/KELVO.EXE", "MZ");
    PutFile(shared + "/KELVO/KELVO.DAT", kGameData);
  }
};

// Root's files outside the tree as they stand: each of `names` with its
// state, or "gone", and any other entry that has come there.
std::string RootFilesState(const std::string& elsewhere, const std::vector<std::string>& names) {
  std::ostringstream state;
  for (const std::string& name : names) {
    state << "  " << name << ": ";
    if (PathExists(elsewhere + "/" + name)) {
      state << StateOf(elsewhere + "/" + name) << "\n";
    } else {
      state << "gone\n";
    }
  }
  for (const std::string& name : ListDirectory(elsewhere)) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      state << "  " << name << ": new\n";
    }
  }
  return state.str();
}

// What came after a key: `text` on `row`, the menu drawn anew (the command
// went back to it at once), or the program's end.
enum class After : std::uint8_t { kText, kMenu, kEnd };

After PressAndAwait(KcfgRun& run, const std::string& key, int row, const std::string& text) {
  PtySession& s = run.session();
  const std::size_t menus = MenuDraws(s);
  run.Press(key);
  const auto shown = [&] { return s.RowText(row).find(text) != std::string::npos; };
  const auto menu = [&] { return MenuDraws(s) > menus && MenuOnScreen(s); };
  s.WaitUntil([&] { return shown() || menu() || FindRuntimeError(s).has_value(); });
  if (shown()) return After::kText;
  return menu() ? After::kMenu : After::kEnd;
}

// How a run ended: the exit code (0 when the command went through, the
// failure stop's number when it stopped, -1 when the program did not come to
// its end in time), the screen, and what kept the swapper from its work.
struct RunEnd {
  int code = -1;
  std::string screen;
  std::string swapper_trouble;
};

// Configure from KELVO.CFG with no one at work, then the case's command
// while nobody swaps the directory, through to Q.
RunEnd RunWhileSwapped(const SwapCase& c, const SwapTree& tree) {
  Options options = OptionsIn(tree.setup);
  options.program = ProgramUnderTest("KCFG_FAULTY_BINARY", KCFG_FAULTY_BINARY);
  options.env = {"KCFG_FAULT_PAUSE_US=" + std::to_string(kPauseMicroseconds)};
  KcfgRun run(options);
  PtySession& s = run.session();
  RunEnd end;
  const auto ended = [&](int code) {
    end.code = code;
    end.screen = s.ScreenText();
    return end;
  };
  if (!run.AwaitMenu() || !run.ConfigureFromFile()) return ended(-1);
  Swapper swapper(tree.shared, c.swapped, "decoy");
  end.swapper_trouble = swapper.AwaitFirstExchange();
  if (!end.swapper_trouble.empty()) return ended(-1);
  const bool install = std::string(c.command) == "i";
  After after = install ? PressAndAwait(run, c.command, 14, "[Y/N]")
                        : PressAndAwait(run, c.command, kBelowMenuRow + 1, "<MORE>");
  if (install && after == After::kText) after = PressAndAwait(run, "y", 15, "<MORE>");
  if (after == After::kText) {
    run.Press(" ");
    if (!run.AwaitMenu()) return ended(run.ExitCode());
    after = After::kMenu;
  }
  return ended(after == After::kMenu ? run.Quit() : run.ExitCode());
}

std::string Tally(const std::map<int, int>& endings) {
  std::string text;
  for (const auto& [code, runs] : endings) {
    text += (text.empty() ? "" : ", ") + std::to_string(code) + " x" + std::to_string(runs);
  }
  return text.empty() ? "none" : text;
}

class SwappedDirectory : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwappedDirectory, RootsFilesBehindTheLinkStayAsTheyWere) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixFileSystem); !why.empty()) {
    GTEST_SKIP() << why;
  }
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run the swapper as another user (nobody) and the program as "
                    "root, whose files the swap could reach";
  }
  const SwapCase& c = GetParam();
  SwapTree tree(c);
  const std::string before = RootFilesState(tree.elsewhere, c.root_files);
  std::map<int, int> endings;  // exit code: runs
  for (int i = 1; i <= kRuns; ++i) {
    tree.PutSysopFiles(std::string(c.command) == "u");
    const RunEnd end = RunWhileSwapped(c, tree);
    ASSERT_EQ(end.swapper_trouble, "");
    ASSERT_FALSE(Swapper::IsLink(tree.shared + "/" + c.swapped));
    const std::string after = RootFilesState(tree.elsewhere, c.root_files);
    if (after != before) {
      ADD_FAILURE() << "run " << i << " of " << kRuns << ", which ended with " << end.code
                    << ", changed root's files behind nobody's link:\nbefore:\n"
                    << before << "after:\n"
                    << after << "the runs before it ended with: " << Tally(endings) << "\n"
                    << end.screen;
      return;
    }
    // 0, or a refusal as the program saw the directory or nobody's link.
    if (end.code != 0 && end.code != 3 && end.code != 5) {
      ADD_FAILURE() << "run " << i << " of " << kRuns << " ended with " << end.code
                    << " where 0, 3 or 5 are due; the runs before it ended with: " << Tally(endings)
                    << "\n"
                    << end.screen;
      return;
    }
    ++endings[end.code];
  }
  RecordProperty("endings", Tally(endings));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SwappedDirectory,
    ::testing::Values(SwapCase{"UninstallWithKelvoSwapped", "u", "KELVO", {"KELVO.DAT"}},
                      SwapCase{
                          "InstallWithLordSwapped", "i", "LORD", {"3RDPARTY.DAT", "LOGNOW.TXT"}}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
