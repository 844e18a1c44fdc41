// The drive search on a machine where another user has been at work: what
// the user nobody made in a directory that every user may write (/tmp, or a
// world-writable directory above the sysop's tree, or a sticky one that
// others may write through its group or an ACL) never chooses which file
// root's Configure accepts and Install rewrites. Trees of other users that
// only they (or their group) may write still count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNobodyGroup = 65534;

const std::string kList = "; LORD add-ons\r\n";
const std::string kLog = "Day one\r\n";
const std::string kRootFile = "root's own\r\n";

void Own(const std::string& path, uid_t owner, gid_t group) {
  ASSERT_EQ(::lchown(path.c_str(), owner, group), 0) << path << ": " << std::strerror(errno);
}

void Mode(const std::string& path, mode_t mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
}

// A sysop's DOS tree below `drive`: `top`/LORD with the list and the log
// (unless `with_lord` is false), `top`/KELVO with the add-on's program,
// where kcfg runs.
struct SysopTree {
  std::string lord;
  std::string kelvo;
};

SysopTree MakeSysopTree(const std::string& drive, const std::string& top, bool with_lord = true) {
  SysopTree tree{drive + "/" + top + "/LORD", drive + "/" + top + "/KELVO"};
  for (const std::string& part : {drive, drive + "/" + top, tree.kelvo}) MakeDirectory(part);
  PutFile(tree.kelvo + "/KELVO.EXE", "MZ");
  if (with_lord) {
    MakeDirectory(tree.lord);
    PutFile(tree.lord + "/3RDPARTY.DAT", kList);
    PutFile(tree.lord + "/LOGNOW.TXT", kLog);
  }
  return tree;
}

// Configure's dialog with the two directories as typed, each to be
// VERIFIED, then Install with the notice, then Q.
void ConfigureAndInstall(KcfgRun& run, const std::string& lord_dir, const std::string& game_dir) {
  ASSERT_TRUE(run.AwaitMenu()) << run.session().ScreenText();
  run.Press("c");
  ASSERT_TRUE(run.Answer(kSysOpPrompt, "Sysop"));
  ASSERT_TRUE(run.Answer(kBbsPrompt, "BBS"));
  ASSERT_TRUE(run.Answer(kLordPrompt, lord_dir));
  ASSERT_TRUE(run.session().WaitForRowText(8, "VERIFIED!")) << run.session().ScreenText();
  ASSERT_TRUE(run.Answer(kKelvoPrompt, game_dir));
  ASSERT_TRUE(run.AwaitMenu()) << run.session().ScreenText();
  ASSERT_TRUE(run.InstallToQuestion()) << run.session().ScreenText();
  ASSERT_TRUE(run.AnswerAndContinue("y")) << run.session().ScreenText();
  EXPECT_EQ(run.Quit(), 0);
}

// What the sysop's tree holds after Configure and Install with the notice.
void ExpectInstalledIn(const SysopTree& tree, const std::string& lord_dir,
                       const std::string& game_dir) {
  EXPECT_EQ(ReadFileBytes(tree.lord + "/3RDPARTY.DAT"),
            kList + Entry(game_dir + "\\", lord_dir + "\\"));
  EXPECT_EQ(ReadFileBytes(tree.lord + "/LOGNOW.TXT"), kLog + kNotice);
  EXPECT_EQ(ListDirectory(tree.kelvo),
            (std::vector<std::string>{"KELVO.EXE", "kelvo.cfg", "kelvo.dat"}));
  EXPECT_EQ(ReadFileBytes(tree.kelvo + "/kelvo.cfg"), ConfigFile(lord_dir + "\\", game_dir + "\\"));
}

// --- C:\TMP\LORD: another user's /tmp/LORD ---------------------------------------

// For child_setup, as root before the program starts: a /tmp of the child's
// own (a tmpfs that every user may write, as /tmp is) in which nobody has
// made LORD/ with a link 3RDPARTY.DAT to the root file `secret` and a
// LOGNOW.TXT, and, with `game`, KELVO/KELVO.EXE. The directory the child
// started in is then seen as /tmp/sysop, and the child goes to `cwd`. The
// program under test keeps its path, should it lie below the real /tmp.
struct PrivateTmp {
  std::string secret;  // as the child sees it
  bool game = false;
  std::string cwd;
  std::string program = ProgramUnderTest("KCFG_BINARY", KCFG_BINARY);

  void operator()() const {
    EnterPrivateMountNamespace();
    const int program_fd = ::open(program.c_str(), O_PATH | O_CLOEXEC);
    if (program_fd < 0) ChildSetupFailed("open the program");
    if (::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777,size=1m") != 0) {
      ChildSetupFailed("mount tmpfs on /tmp");
    }
    KeepProgram(program_fd);
    if (::mkdir("/tmp/sysop", 0755) != 0 ||
        ::mount(".", "/tmp/sysop", nullptr, MS_BIND, nullptr) != 0) {
      ChildSetupFailed("bind the sysop's tree");
    }
    Plant("/tmp/LORD", nullptr, nullptr);
    Plant("/tmp/LORD/3RDPARTY.DAT", secret.c_str(), nullptr);
    Plant("/tmp/LORD/LOGNOW.TXT", nullptr, "Day one\r\n");
    if (game) {
      Plant("/tmp/KELVO", nullptr, nullptr);
      Plant("/tmp/KELVO/KELVO.EXE", nullptr, "MZ");
    }
    if (::chdir(cwd.c_str()) != 0) ChildSetupFailed("chdir");
  }

  // The program, opened as `program_fd` before the new /tmp hid it, bound
  // at its own path in the new /tmp when it lay below the real one.
  void KeepProgram(int program_fd) const {
    if (program.rfind("/tmp/", 0) != 0) return;
    for (std::size_t slash = program.find('/', 5); slash != std::string::npos;
         slash = program.find('/', slash + 1)) {
      if (::mkdir(program.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) {
        ChildSetupFailed("mkdir for the program");
      }
    }
    const int place = ::open(program.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
    if (place < 0) ChildSetupFailed("a place for the program");
    ::close(place);
    const std::string source = "/proc/self/fd/" + std::to_string(program_fd);
    if (::mount(source.c_str(), program.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      ChildSetupFailed("bind the program");
    }
  }

  // A directory, a link to `link`, or a file holding `text`, given to nobody.
  static void Plant(const char* path, const char* link, const char* text) {
    if (link != nullptr) {
      if (::symlink(link, path) != 0) ChildSetupFailed("symlink");
    } else if (text != nullptr) {
      const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      const auto size = static_cast<ssize_t>(std::strlen(text));
      if (fd < 0 || ::write(fd, text, static_cast<std::size_t>(size)) != size) {
        ChildSetupFailed("plant a file");
      }
      ::close(fd);
    } else if (::mkdir(path, 0755) != 0) {
      ChildSetupFailed("mkdir");
    }
    if (::lchown(path, kNobody, kNobodyGroup) != 0) ChildSetupFailed("lchown");
  }
};

// The sysop's tree holds TMP/LORD; /tmp/LORD is nobody's, its list a link
// to a file of root's. Configure takes the sysop's LORD, and Install writes
// the sysop's list and log, never the root file.
TEST(PlantedTree, TmpLordOfAnotherUserIsPassedOver) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixFileSystem); !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  const SysopTree tree = MakeSysopTree(dir / "dos", "TMP");
  PutFile(dir / "secret", kRootFile);
  Mode(dir / "secret", 0600);

  Options options = OptionsIn(dir.path());
  options.child_setup = PrivateTmp{"/tmp/sysop/secret", true, "/tmp/sysop/dos/TMP/KELVO"};
  KcfgRun run(options);
  ASSERT_NO_FATAL_FAILURE(ConfigureAndInstall(run, "C:\\TMP\\LORD", "C:\\TMP\\KELVO"));
  ExpectInstalledIn(tree, "C:\\TMP\\LORD", "C:\\TMP\\KELVO");
  EXPECT_EQ(ReadFileBytes(dir / "secret"), kRootFile);
}

// Only nobody's /tmp/LORD holds the path: the look-up from "/" leads to it,
// and is refused. The dialog finds the directory INVALID, and Install with
// it in KELVO.CFG stops with 5, the root file untouched.
TEST(PlantedTree, OnlyAnotherUsersTmpLordIsRefused) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixFileSystem); !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  const SysopTree tree = MakeSysopTree(dir / "dos", "TMP", /*with_lord=*/false);
  PutFile(dir / "secret", kRootFile);
  Mode(dir / "secret", 0600);
  Options options = OptionsIn(dir.path());
  options.child_setup = PrivateTmp{"/tmp/sysop/secret", false, "/tmp/sysop/dos/TMP/KELVO"};
  {
    KcfgRun run(options);
    ASSERT_TRUE(run.AwaitMenu());
    run.Press("c");
    ASSERT_TRUE(run.Answer(kSysOpPrompt, "Sysop") && run.Answer(kBbsPrompt, "BBS"));
    ASSERT_TRUE(run.Answer(kLordPrompt, "C:\\TMP\\LORD"));
    ASSERT_TRUE(run.session().WaitForRowText(8, "INVALID")) << run.session().ScreenText();
    ASSERT_TRUE(AwaitCursorBelow(run.session(), kLordPrompt)) << run.session().ScreenText();
    run.Press("\x03");
    EXPECT_EQ(run.ExitCode(), 255);
  }
  PutFile(tree.kelvo + "/KELVO.CFG", ConfigFile("C:\\TMP\\LORD\\", "C:\\TMP\\KELVO\\"));
  KcfgRun run(options);
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.ConfigureFromFile()) << run.session().ScreenText();
  run.Press("i");
  EXPECT_EQ(run.ExitCode(), 5);
  EXPECT_TRUE(ShowsRuntimeErrorOnce(run.session(), 5));
  EXPECT_EQ(ReadFileBytes(dir / "secret"), kRootFile);
  EXPECT_EQ(ListDirectory(tree.kelvo),
            (std::vector<std::string>{"KELVO.CFG", "KELVO.EXE", "kelvo.dat"}));
}

// --- C:\BBS\LORD below a world-writable directory ----------------------------------

// nobody's BBS/LORD in `ww`, with links to root's files `root-list` and
// `root-log` of `dir` in the place of the list and the log, and
// BBS/KELVO/KELVO.EXE; gives the path of BBS.
std::string PlantBbsLord(const TempDir& dir, const std::string& ww) {
  PutFile(dir / "root-list", kRootFile);
  PutFile(dir / "root-log", kRootFile);
  const std::string planted = ww + "/BBS";
  for (const std::string& d : {planted, planted + "/LORD", planted + "/KELVO"}) {
    MakeDirectory(d);
    Mode(d, 0755);
    Own(d, kNobody, kNobodyGroup);
  }
  for (const auto& [link, target] :
       {std::pair{"/LORD/3RDPARTY.DAT", "root-list"}, std::pair{"/LORD/LOGNOW.TXT", "root-log"}}) {
    EXPECT_EQ(::symlink((dir / target).c_str(), (planted + link).c_str()), 0);
    Own(planted + link, kNobody, kNobodyGroup);
  }
  PutFile(planted + "/KELVO/KELVO.EXE", "MZ");
  Own(planted + "/KELVO/KELVO.EXE", kNobody, kNobodyGroup);
  return planted;
}

// Configure and Install in the sysop's tree below the directory that holds
// nobody's BBS: the sysop's list and log get the entry and the notice, root's
// files stay, and nothing comes to nobody's KELVO.
void ExpectPlantedPassedOver(const Options& options, const TempDir& dir, const SysopTree& tree,
                             const std::string& planted) {
  {
    KcfgRun run(options);
    ASSERT_NO_FATAL_FAILURE(ConfigureAndInstall(run, "C:\\BBS\\LORD", "C:\\BBS\\KELVO"));
  }
  ExpectInstalledIn(tree, "C:\\BBS\\LORD", "C:\\BBS\\KELVO");
  EXPECT_EQ(ReadFileBytes(dir / "root-list"), kRootFile);
  EXPECT_EQ(ReadFileBytes(dir / "root-log"), kRootFile);
  EXPECT_EQ(ListDirectory(planted + "/KELVO"), std::vector<std::string>{"KELVO.EXE"});
}

// ww/ may be written by every user (1777). nobody has made ww/BBS/LORD with
// links to root's files in the place of the list and the log, and
// ww/BBS/KELVO/KELVO.EXE; the sysop's tree is ww/srv/dos. Install rewrites
// the sysop's list, the notice goes to the sysop's log.
TEST(PlantedTree, BbsLordOfAnotherUserAboveTheTreeIsPassedOver) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixFileSystem); !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  const std::string ww = dir / "ww";
  MakeDirectory(ww);
  Mode(ww, 01777);
  MakeDirectory(ww + "/srv");
  const SysopTree tree = MakeSysopTree(ww + "/srv/dos", "BBS");
  const std::string planted = PlantBbsLord(dir, ww);
  ExpectPlantedPassedOver(OptionsIn(tree.kelvo), dir, tree, planted);
}

// --- C:\BBS\LORD below a sticky directory that others may write --------------------

// The access ACL of a directory of mode 0755 that also grants `user` rwx,
// as the kernel keeps it in the attribute "system.posix_acl_access": the
// version (2), then each entry's tag, permissions and id, little-endian, the
// entries in the order of their tags. Its mask (rwx) is what the mode's group
// bits then show.
std::string AclGrantingAllTo(uid_t user) {
  constexpr std::uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                          kOther = 0x20, kNoId = 0xFFFFFFFF;
  std::string bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(2, 4);
  const std::uint32_t entries[][3] = {{kUserObj, 7, kNoId},
                                      {kUser, 7, user},
                                      {kGroupObj, 5, kNoId},
                                      {kMask, 7, kNoId},
                                      {kOther, 5, kNoId}};
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return bytes;
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// For child_setup, where the file system of the test's directory keeps no
// ACLs: `ww` covered by a tmpfs of the child's own (a tmpfs keeps them) of
// mode 1755, given `acl`, with the real ww's BBS and srv bound into it; the
// child then goes to `cwd`.
struct AclOnTmpfs {
  std::string ww;
  std::string acl;
  std::string cwd;

  void operator()() const {
    EnterPrivateMountNamespace();
    const int bbs = ::open((ww + "/BBS").c_str(), O_PATH | O_CLOEXEC);
    const int srv = ::open((ww + "/srv").c_str(), O_PATH | O_CLOEXEC);
    if (bbs < 0 || srv < 0) ChildSetupFailed("open what ww holds");
    if (::mount("tmpfs", ww.c_str(), "tmpfs", 0, "mode=1755,size=1m") != 0) {
      ChildSetupFailed("mount tmpfs on ww");
    }
    for (const auto& [name, fd] : {std::pair{"/BBS", bbs}, std::pair{"/srv", srv}}) {
      const std::string place = ww + name;
      const std::string source = "/proc/self/fd/" + std::to_string(fd);
      if (::mkdir(place.c_str(), 0755) != 0 ||
          ::mount(source.c_str(), place.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        ChildSetupFailed("bind into the tmpfs");
      }
    }
    if (::setxattr(ww.c_str(), kAccessAcl, acl.data(), acl.size(), 0) != 0) {
      ChildSetupFailed("set the ACL");
    }
    if (::chdir(cwd.c_str()) != 0) ChildSetupFailed("chdir");
  }
};

// How others besides its owner (root) may write the sticky directory ww.
enum class Sharing : std::uint8_t {
  kGroup,  // mode 1775, group nobody's
  kAcl,    // mode 1755 and an ACL entry user:nobody:rwx
};

struct StickyCase {
  const char* name;
  Sharing sharing;
};

void PrintTo(const StickyCase& c, std::ostream* os) {
  *os << c.name;
}

class StickyDirectoryAbove : public ::testing::TestWithParam<StickyCase> {};

// ww/ is sticky, and nobody may write it as well as root: it is as shared as
// /tmp. nobody's ww/BBS/LORD, its list and log links to root's files, does
// not count; Install writes the sysop's list and log in ww/srv/dos.
TEST_P(StickyDirectoryAbove, BbsLordOfAnotherUserIsPassedOver) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixFileSystem); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const StickyCase& c = GetParam();
  TempDir dir;
  const std::string ww = dir / "ww";
  MakeDirectory(ww);
  MakeDirectory(ww + "/srv");
  const SysopTree tree = MakeSysopTree(ww + "/srv/dos", "BBS");
  const std::string planted = PlantBbsLord(dir, ww);
  Options options = OptionsIn(tree.kelvo);
  if (c.sharing == Sharing::kGroup) {
    Own(ww, 0, kNobodyGroup);
    Mode(ww, 01775);
  } else {
    Own(ww, 0, 0);
    Mode(ww, 01755);
    const std::string acl = AclGrantingAllTo(kNobody);
    if (::setxattr(ww.c_str(), kAccessAcl, acl.data(), acl.size(), 0) == 0) {
      struct stat st {};
      ASSERT_EQ(::stat(ww.c_str(), &st), 0);
      ASSERT_EQ(st.st_mode & 07777, 01775u) << "the ACL's mask shows in the group bits";
    } else {
      ASSERT_EQ(errno, EOPNOTSUPP) << ww << ": " << std::strerror(errno);
      options.child_setup = AclOnTmpfs{ww, acl, tree.kelvo};
    }
  }
  ExpectPlantedPassedOver(options, dir, tree, planted);
}

INSTANTIATE_TEST_SUITE_P(
    Sharings, StickyDirectoryAbove,
    ::testing::Values(StickyCase{"WritableByNobodysGroup", Sharing::kGroup},
                      StickyCase{"WritableByNobodyThroughAnAcl", Sharing::kAcl}),
    [](const ::testing::TestParamInfo<StickyCase>& info) { return std::string(info.param.name); });

// --- Trees that are others' but not planted ---------------------------------------

// Whose the tree is, and who may write it.
enum class Tree : std::uint8_t {
  // The tree's directories and files belong to nobody, who alone may write
  // them (0755, 0644).
  kOthersOwn,
  // The LORD directory is root's and nobody's group may write it (0775),
  // its files are nobody's (0664).
  kGroupWritableLord,
  // The drive's directory is root's, shared with nobody's group on purpose
  // (2775, not sticky); nobody, a member, made the tree in it (0755, 0644).
  kMadeByAMemberOfTheGroup,
};

struct LegitimateCase {
  const char* name;
  Tree tree;
};

void PrintTo(const LegitimateCase& c, std::ostream* os) {
  *os << c.name;
}

class LegitimateTree : public ::testing::TestWithParam<LegitimateCase> {};

TEST_P(LegitimateTree, StillCounts) {
  if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kPosixFileSystem); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const LegitimateCase& c = GetParam();
  TempDir dir;
  const std::string drive = dir / "dos";
  const SysopTree tree = MakeSysopTree(drive, "BBS");
  const std::vector<std::string> files = {tree.lord + "/3RDPARTY.DAT", tree.lord + "/LOGNOW.TXT"};
  if (c.tree == Tree::kGroupWritableLord) {
    Mode(tree.lord, 0775);
    Own(tree.lord, 0, kNobodyGroup);
    for (const std::string& f : files) {
      Mode(f, 0664);
      Own(f, kNobody, kNobodyGroup);
    }
  } else {
    for (const std::string& d : {drive, drive + "/BBS", tree.lord, tree.kelvo}) {
      Mode(d, 0755);
      Own(d, kNobody, kNobodyGroup);
    }
    for (const std::string& f : files) Own(f, kNobody, kNobodyGroup);
    Own(tree.kelvo + "/KELVO.EXE", kNobody, kNobodyGroup);
    if (c.tree == Tree::kMadeByAMemberOfTheGroup) {
      Own(drive, 0, kNobodyGroup);
      Mode(drive, 02775);
    }
  }

  KcfgRun run(tree.kelvo);
  ASSERT_NO_FATAL_FAILURE(ConfigureAndInstall(run, "C:\\BBS\\LORD", "C:\\BBS\\KELVO"));
  ExpectInstalledIn(tree, "C:\\BBS\\LORD", "C:\\BBS\\KELVO");
  // Rewritten or appended to, the files are still nobody's.
  for (const std::string& f : files) {
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LegitimateTree,
    ::testing::Values(LegitimateCase{"AnotherUsersOwnTree", Tree::kOthersOwn},
                      LegitimateCase{"GroupWritableLord", Tree::kGroupWritableLord},
                      LegitimateCase{"MadeByAMemberInAGroupDirectory",
                                     Tree::kMadeByAMemberOfTheGroup}),
    [](const ::testing::TestParamInfo<LegitimateCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
