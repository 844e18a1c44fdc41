// A temporary directory (TMPDIR) that cannot take the program's scratch
// bytes: missing, a regular file, /proc, refused to the user, or a full
// tmpfs. Uninstall of a list of 3 MB with a second hard link, the entry near
// its start, is written into the file itself and holds more than a MiB of
// new bytes meanwhile, beyond what it keeps in memory: they go beside the
// list instead, and the edit comes out as with a good temporary directory,
// with no scratch file left anywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness/windows_program.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

enum class BadTemporary { kNone, kMissing, kRegularFile, kProc, kRefused, kFullTmpfs };

struct TemporaryCase {
  const char* name;
  BadTemporary kind;
};

void PrintTo(const TemporaryCase& c, std::ostream* os) {
  *os << c.name;
}

class BadTemporaryDirectory : public ::testing::TestWithParam<TemporaryCase> {};

// Moves the test process into a mount namespace of its own (once), so that
// the full tmpfs is seen by the program it starts and nowhere else.
bool InPrivateMountNamespace() {
  static const bool done = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return done;
}

// Fills the file system of `dir` with one file until no byte more fits.
void Fill(const std::string& dir) {
  const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const std::string block(4096, 'f');
  while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
  }
  while (fd >= 0 && ::write(fd, "f", 1) > 0) {
  }
  if (fd >= 0) ::close(fd);
}

// A small tmpfs over `dir`, filled up; unmounted at the end.
class FullTmpfs {
 public:
  explicit FullTmpfs(const std::string& dir) : dir_(dir) {
    mounted_ = InPrivateMountNamespace() &&
               ::mount("none", dir.c_str(), "tmpfs", 0, "size=64k,mode=0777") == 0;
    if (mounted_) Fill(dir);
  }
  ~FullTmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  FullTmpfs(const FullTmpfs&) = delete;
  FullTmpfs& operator=(const FullTmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

std::string Comments(std::size_t bytes) {
  std::string comments;
  for (int i = 0; comments.size() < bytes; ++i) {
    comments += "; remark " + std::to_string(i) + " of the list\r\n";
  }
  return comments;
}

TEST_P(BadTemporaryDirectory, UninstallEditsTheListAsWithAGoodOne) {
  const TemporaryCase& c = GetParam();
  if (WindowsUnderTest()) {
    GTEST_SKIP() << "kcfg.exe takes its temporary directory from Windows (TMP, TEMP), not TMPDIR";
  }
  if ((c.kind == BadTemporary::kFullTmpfs || c.kind == BadTemporary::kRefused) &&
      ::geteuid() != 0) {
    GTEST_SKIP() << "a tmpfs of the test's own, or a run as another user, needs root";
  }
  TempDir dir;
  TempDir elsewhere;  // for the temporary directory
  const std::string lord = dir / "lord";
  MakeDirectory(lord);
  const std::string comments = Comments(std::size_t{3} << 20);
  const std::string list = lord + "/3RDPARTY.DAT";
  const std::string link = lord + "/LINK.DAT";
  PutFile(list, Entry() + comments);
  ASSERT_EQ(::link(list.c_str(), link.c_str()), 0);

  std::string temporary = elsewhere / "tmp";
  std::optional<FullTmpfs> full;
  Options options = OptionsIn(lord);
  switch (c.kind) {
    case BadTemporary::kNone:
      MakeDirectory(temporary);
      break;
    case BadTemporary::kMissing:
      break;
    case BadTemporary::kRegularFile:
      PutFile(temporary, "not a directory\r\n");
      break;
    case BadTemporary::kProc:
      temporary = "/proc";
      break;
    case BadTemporary::kRefused:
      // The user nobody may write the list and its directory, not the
      // temporary directory.
      MakeDirectory(temporary);
      ASSERT_EQ(::chmod(temporary.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(lord.c_str(), 0777), 0);
      ASSERT_EQ(::chmod(list.c_str(), 0666), 0);
      options.as_unprivileged_user = true;
      break;
    case BadTemporary::kFullTmpfs:
      MakeDirectory(temporary);
      full.emplace(temporary);
      ASSERT_TRUE(full->mounted()) << "no tmpfs over " << temporary;
      break;
  }
  const std::vector<std::string> temporary_names = c.kind == BadTemporary::kNone ||
                                                           c.kind == BadTemporary::kRefused ||
                                                           c.kind == BadTemporary::kFullTmpfs
                                                       ? ListDirectory(temporary)
                                                       : std::vector<std::string>{};
  options.env = {"TMPDIR=" + temporary};

  KcfgRun run(options);
  ASSERT_TRUE(run.AwaitMenu());
  const bool uninstalled = run.UninstallAndContinue();
  const int code = uninstalled ? run.Quit() : run.ExitCode();
  std::cout << c.name << ": exit code " << code << "\n";
  EXPECT_TRUE(uninstalled) << run.session().ScreenText();
  EXPECT_EQ(code, 0);

  const std::string after = ReadFileBytes(list);
  EXPECT_EQ(after.size(), comments.size());
  EXPECT_TRUE(after == comments) << "the list is not the comments alone";
  struct stat list_info {};
  struct stat link_info {};
  ASSERT_EQ(::stat(list.c_str(), &list_info), 0);
  ASSERT_EQ(::stat(link.c_str(), &link_info), 0);
  EXPECT_EQ(list_info.st_ino, link_info.st_ino) << "the two names are no longer one file";
  EXPECT_EQ(list_info.st_nlink, 2u);
  // No scratch file beside the list, nor in the temporary directory.
  EXPECT_EQ(ListDirectory(lord), (std::vector<std::string>{"3RDPARTY.DAT", "LINK.DAT"}));
  if (!temporary_names.empty() || c.kind == BadTemporary::kNone) {
    EXPECT_EQ(ListDirectory(temporary), temporary_names);
  }
  if (c.kind == BadTemporary::kRegularFile) {
    EXPECT_EQ(ReadFileBytes(temporary), "not a directory\r\n");
  }
  if (c.kind == BadTemporary::kMissing) {
    EXPECT_FALSE(PathExists(temporary));
  }
}

INSTANTIATE_TEST_SUITE_P(Directories, BadTemporaryDirectory,
                         ::testing::Values(TemporaryCase{"Good", BadTemporary::kNone},
                                           TemporaryCase{"Missing", BadTemporary::kMissing},
                                           TemporaryCase{"RegularFile", BadTemporary::kRegularFile},
                                           TemporaryCase{"Proc", BadTemporary::kProc},
                                           TemporaryCase{"RefusedToTheUser",
                                                         BadTemporary::kRefused},
                                           TemporaryCase{"FullTmpfs", BadTemporary::kFullTmpfs}),
                         [](const ::testing::TestParamInfo<TemporaryCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
