// Current directories that a path from "/" cannot name: one deeper than the
// system's path limit (PATH_MAX), and one removed while kcfg runs. The DOS
// tree above either is still found for the drive letter; what would lie in
// a removed directory stops with 3 (path not found).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

const std::string kList = "; LORD add-ons\r\n";
const std::string kLog = "Day one\r\n";
const std::string kLordDir = "C:\\BBS\\LORD\\";
const std::string kGameDir = "C:\\BBS\\KELVO\\";

// --- Directories below a path, one component at a time ---------------------------

using Parts = std::vector<std::string>;

Parts Joined(Parts a, const Parts& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string PathOf(const std::string& base, const Parts& parts) {
  std::string path = base;
  for (const std::string& part : parts) path += "/" + part;
  return path;
}

// The directory `parts` below `base`, opened step by step (made first, with
// `make`); -1 when that fails.
int OpenBelow(const std::string& base, const Parts& parts, bool make = false) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& part : parts) {
    if (fd < 0) return -1;
    if (make) ::mkdirat(fd, part.c_str(), 0755);
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

void MakeBelow(const std::string& base, const Parts& parts) {
  const int fd = OpenBelow(base, parts, /*make=*/true);
  ASSERT_GE(fd, 0) << PathOf(base, parts).size() << " bytes: " << std::strerror(errno);
  ::close(fd);
}

// The names in the directory, sorted, without "." and "..".
std::vector<std::string> ListBelow(const std::string& base, const Parts& parts) {
  std::vector<std::string> names;
  const int fd = OpenBelow(base, parts);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) return {"(cannot be listed)"};
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadBelow(const std::string& base, const Parts& parts, const std::string& name) {
  const int dir = OpenBelow(base, parts);
  const int fd = dir < 0 ? -1 : ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (dir >= 0) ::close(dir);
  if (fd < 0) return "(cannot be read)";
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Removes the empty directory `parts` below `base`.
bool RemoveBelow(const std::string& base, const Parts& parts) {
  const Parts parent(parts.begin(), parts.end() - 1);
  const int fd = OpenBelow(base, parent);
  const bool removed = fd >= 0 && ::unlinkat(fd, parts.back().c_str(), AT_REMOVEDIR) == 0;
  if (fd >= 0) ::close(fd);
  return removed;
}

// --- The tree ----------------------------------------------------------------------

// Where the DOS tree dos/BBS/LORD, dos/BBS/KELVO lies in the temporary
// directory, and where kcfg runs below its KELVO.
struct Shape {
  const char* name;
  Parts above_tree;      // between the temporary directory and dos/
  Parts below_kelvo;     // between dos/BBS/KELVO and the current directory
  bool beyond_path_max;  // the current directory's path is longer than PATH_MAX
};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << s.name;
}

// 18 names of 250 bytes above the tree: its own paths from "/" are past the
// limit. 2,300 levels below it, one letter each: the way up from the current
// directory by "../.." is past the limit too, but the tree's own paths are
// short.
const Shape kLongNamesAboveTheTree{
    "LongNamesAboveTheTree", Parts(18, std::string(250, 'n')), {}, true};
const Shape kManyLevelsBelowTheTree{"ManyLevelsBelowTheTree", {}, Parts(2300, "d"), true};
const Shape kShallow{"Shallow", {}, {}, false};

struct Tree {
  std::string base;  // the temporary directory
  Parts lord;
  Parts kelvo;
  Parts cwd;
};

Tree MakeTree(const TempDir& dir, const Shape& shape, const Parts& cwd_below = {}) {
  Tree tree{dir.path(),
            Joined(shape.above_tree, {"dos", "BBS", "LORD"}),
            Joined(shape.above_tree, {"dos", "BBS", "KELVO"}),
            {}};
  tree.cwd = Joined(Joined(tree.kelvo, shape.below_kelvo), cwd_below);
  MakeBelow(tree.base, tree.lord);
  MakeBelow(tree.base, tree.cwd);
  const auto put = [&](const Parts& where, const char* name, const std::string& bytes) {
    const int dir_fd = OpenBelow(tree.base, where);
    const int fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    ::close(dir_fd);
  };
  put(tree.lord, "3RDPARTY.DAT", kList);
  put(tree.lord, "LOGNOW.TXT", kLog);
  put(tree.kelvo, "KELVO.EXE", "MZ");
  return tree;
}

// Types the four answers; LORD's directory must be VERIFIED. (What comes
// after the last one is the caller's to see.)
void AnswerDialog(KcfgRun& run) {
  ASSERT_TRUE(run.Answer(kSysOpPrompt, "Sysop"));
  ASSERT_TRUE(run.Answer(kBbsPrompt, "BBS"));
  ASSERT_TRUE(run.Answer(kLordPrompt, "C:\\BBS\\LORD"));
  ASSERT_TRUE(run.session().WaitForRowText(8, "VERIFIED!")) << run.session().ScreenText();
  ASSERT_TRUE(run.Answer(kKelvoPrompt, "C:\\BBS\\KELVO"));
}

// --- A deep current directory ------------------------------------------------------

class DeepCurrentDirectory : public ::testing::TestWithParam<Shape> {};

TEST_P(DeepCurrentDirectory, FindsTheTreeAbove) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kLongCurrentDirectory);
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  const Tree tree = MakeTree(dir, GetParam());
  const std::string cwd = PathOf(tree.base, tree.cwd);
  ASSERT_GT(cwd.size(), std::size_t{PATH_MAX});

  KcfgRun run(cwd);
  ASSERT_TRUE(run.AwaitMenu());
  run.Press("c");
  ASSERT_NO_FATAL_FAILURE(AnswerDialog(run));
  ASSERT_TRUE(run.AwaitMenu()) << run.session().ScreenText();
  // Both directories were accepted at once.
  EXPECT_EQ(run.session().CountInOutput("VERIFIED!"), 2u);
  EXPECT_EQ(run.session().CountInOutput("INVALID"), 0u);
  ASSERT_TRUE(run.InstallToQuestion()) << run.session().ScreenText();
  ASSERT_TRUE(run.AnswerAndContinue("y")) << run.session().ScreenText();
  EXPECT_EQ(run.Quit(), 0);

  EXPECT_EQ(ReadBelow(tree.base, tree.cwd, "kelvo.cfg"), ConfigFile(kLordDir, kGameDir));
  EXPECT_EQ(ReadBelow(tree.base, tree.kelvo, "kelvo.dat"), kGameData);
  EXPECT_EQ(ReadBelow(tree.base, tree.lord, "3RDPARTY.DAT"), kList + Entry(kGameDir, kLordDir));
  EXPECT_EQ(ReadBelow(tree.base, tree.lord, "LOGNOW.TXT"), kLog + kNotice);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepCurrentDirectory,
                         ::testing::Values(kLongNamesAboveTheTree, kManyLevelsBelowTheTree),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

// --- A removed current directory ---------------------------------------------------

struct RemovedCase {
  const char* name;
  Shape shape;
  bool mid_dialog;  // removed once the dialog has begun; else before C
};

void PrintTo(const RemovedCase& c, std::ostream* os) {
  *os << c.name;
}

class RemovedCurrentDirectory : public ::testing::TestWithParam<RemovedCase> {};

// kcfg runs in an empty directory "gone" below the tree's KELVO. Removed
// before C, the dialog cannot make KELVO.CFG there: 3, right below the
// title. Removed once the dialog has begun (its new file, still without a
// name, was made before), the drive letters still find the tree above, and
// the new KELVO.CFG cannot be given its name at the end: 3.
TEST_P(RemovedCurrentDirectory, StopsWithPathNotFound) {
  const RemovedCase& c = GetParam();
  if (const std::string why =
          WindowsStandsInTheWay(c.shape.beyond_path_max ? WindowsLimit::kLongCurrentDirectory
                                : c.mid_dialog          ? WindowsLimit::kUnnamedFiles
                                                        : WindowsLimit::kNone);
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  // The dialog's new file has no name until the end only where the file
  // system makes such files; else it is a hidden file in the directory,
  // which then cannot be removed.
  const int unnamed = ::open(dir.path().c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  if (unnamed < 0) GTEST_SKIP() << "the file system makes no unnamed files (O_TMPFILE)";
  ::close(unnamed);
  const Tree tree = MakeTree(dir, c.shape, {"gone"});
  const Parts parent(tree.cwd.begin(), tree.cwd.end() - 1);
  // As they are to stay, but for the removed directory.
  const auto without_gone = [&](const Parts& where) {
    std::vector<std::string> names = ListBelow(tree.base, where);
    std::erase(names, "gone");
    return names;
  };
  const std::vector<std::string> kelvo_before = without_gone(tree.kelvo);
  const std::vector<std::string> parent_before = without_gone(parent);

  KcfgRun run(PathOf(tree.base, tree.cwd));
  ASSERT_TRUE(run.AwaitMenu());
  if (c.mid_dialog) {
    run.Press("c");
    ASSERT_TRUE(AwaitCursorBelow(run.session(), kSysOpPrompt)) << run.session().ScreenText();
    ASSERT_TRUE(RemoveBelow(tree.base, tree.cwd)) << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(AnswerDialog(run));
    ASSERT_TRUE(run.session().WaitForRowText(11, "VERIFIED!")) << run.session().ScreenText();
    EXPECT_EQ(run.ExitCode(), 3);
    EXPECT_TRUE(ShowsRuntimeErrorOnce(run.session(), 3, 12));
  } else {
    ASSERT_TRUE(RemoveBelow(tree.base, tree.cwd)) << std::strerror(errno);
    run.Press("c");
    EXPECT_EQ(run.ExitCode(), 3);
    EXPECT_TRUE(ShowsRuntimeErrorOnce(run.session(), 3, 2));
    EXPECT_EQ(run.session().RowText(0), "               Castle of the Kelvothar setup!");
    EXPECT_EQ(run.session().RowText(1), "");
  }
  // Nothing written: no KELVO.DAT, nothing beside the removed directory.
  EXPECT_EQ(ListBelow(tree.base, tree.kelvo), kelvo_before);
  EXPECT_EQ(ListBelow(tree.base, parent), parent_before);
  EXPECT_EQ(ReadBelow(tree.base, tree.lord, "3RDPARTY.DAT"), kList);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemovedCurrentDirectory,
    ::testing::Values(RemovedCase{"BeforeConfigure", kShallow, false},
                      RemovedCase{"BeforeConfigureManyLevelsDown", kManyLevelsBelowTheTree, false},
                      RemovedCase{"MidDialog", kShallow, true},
                      RemovedCase{"MidDialogManyLevelsDown", kManyLevelsBelowTheTree, true}),
    [](const ::testing::TestParamInfo<RemovedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
