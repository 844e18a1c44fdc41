// The program's files on a machine where others may have been at work:
// links planted in a writable directory, paths with byte 0, files that keep
// their group, attributes and hard links, files that cannot be replaced by a
// rename, a log that may only be appended to, new files left by killed runs,
// and a file another program changes while it is edited.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/appended_text.h"
#include "files/dos_path.h"
#include "files/file_ops.h"
#include "files/new_text_file.h"
#include "files/old_file.h"
#include "files/replacement.h"
#include "files/rewrite.h"
#include "files/text_reader.h"
#include "unit/support/child_process.h"
#include "unit/support/file_fixtures.h"

namespace {

constexpr uid_t kNobody = 65534;

void Rewrite(const std::string& path, const std::string& line = "new") {
  files::NewTextFile file;
  files::CreateTextFile(file, path);
  files::WriteTextLine(file, line);
  files::CloseTextFile(file);
}

void Append(const std::string& path) {
  files::AppendedText file;
  files::OpenTextForAppending(file, path);
  files::WriteTextLine(file, "appended");
  files::CloseTextFile(file);
}

void Read(const std::string& path) {
  files::TextReader file;
  files::OpenTextForReading(file, path);
  (void)files::ReadTextLine(file);
  files::CloseTextFile(file);
}

void ReadBlocks(const std::string& path) {
  files::OldFile old = files::OpenOrdinaryFile(path);
  char block[512];
  while (files::ReadNextBlock(old, block, sizeof block) > 0) {
  }
  files::CloseOldFile(old);
}

void Erase(const std::string& path) {
  files::EraseFile(path);
}

// --- Links planted by others --------------------------------------------------------------

struct LinkCase {
  const char* name;
  uid_t dir_owner;
  mode_t dir_mode;
  uid_t link_owner;
  bool as_nobody;  // the program runs as nobody (else as root)
  bool followed;
};

const std::vector<LinkCase> kLinkCases = {
    {"RootsLinkInOpenDirectory", 0, 0777, 0, false, true},
    {"OthersLinkInOpenDirectory", 0, 0777, kNobody, false, false},
    {"OthersLinkInStickyDirectory", 0, 01777, kNobody, false, false},
    {"DirectoryOwnersLinkInTheirOwnDirectory", kNobody, 0755, kNobody, false, true},
    {"DirectoryOwnersLinkInDirectoryTheirGroupWrites", kNobody, 0775, kNobody, false, false},
    {"OthersLinkInRootsDirectory", 0, 0755, kNobody, false, false},
    {"OwnLinkInOpenDirectory", 0, 0777, kNobody, true, true},
};

const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> kLinkUses = {
    {"Rewrite", [](const std::string& p) { Rewrite(p); }},
    {"Append", Append},
    {"Read", Read},
    {"ReadBlocks", ReadBlocks},
    {"Erase", Erase},
};

TEST(PlantedLinks, FollowedOnlyWhenNoOneButTrustedUsersCouldHavePutThem) {
  for (const LinkCase& c : kLinkCases) {
    for (const auto& [use, operation] : kLinkUses) {
      SCOPED_TRACE(std::string(c.name) + ", " + use);
      fixtures::TempDir dir;
      // The file the link leads to: private to the program's user.
      const std::string secret = dir / "secret.txt";
      fixtures::WriteBytes(secret, "secret\r\n", 0600);
      if (c.as_nobody) {
        ASSERT_EQ(::chown(secret.c_str(), kNobody, kNobody), 0);
      }
      const std::string shared = dir / "shared";
      fixtures::MakeDirectory(shared);
      ASSERT_EQ(::chown(shared.c_str(), c.dir_owner, c.dir_owner), 0);
      ASSERT_EQ(::chmod(shared.c_str(), c.dir_mode), 0);
      const std::string link = shared + "/3RDPARTY.DAT";
      fixtures::MakeSymlink(secret, link);
      ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);

      const child_process::Result r = child_process::Run([&] {
        if (c.as_nobody) child_process::BecomeNobody();
        operation(link);
      });
      if (c.followed) {
        EXPECT_EQ(r.exit_code, 0) << r.out;
      } else {
        EXPECT_EQ(r.exit_code, 5) << r.out;
        EXPECT_EQ(fixtures::ReadBytes(secret), "secret\r\n");
        EXPECT_TRUE(fixtures::EntryExists(link));
      }
    }
  }
}

// --- Byte 0 in a path ------------------------------------------------------------------------

TEST(PathsWithByteZero, NameNothing) {
  fixtures::TempDir dir;
  fixtures::WriteBytes(dir / "victim", "keep\r\n");
  using namespace std::string_literals;
  for (const std::string& path :
       {dir / "victim\0kelvo.dat"s, dir / "victim\0"s, "\0"s, "C:\\x\0"s, dir.path() + "\0/"s}) {
    SCOPED_TRACE(path);
    const files::Place resolved = files::ResolveDosPath(path);
    EXPECT_EQ(resolved.error, files::HostError::kPathNotFound);
    EXPECT_FALSE(resolved.exists);
    EXPECT_FALSE(files::FileExists(path));
    for (const auto& [use, operation] : kLinkUses) {
      SCOPED_TRACE(use);
      const child_process::Result r = child_process::Run([&] { operation(path); });
      EXPECT_EQ(r.exit_code, 3) << r.out;
    }
    EXPECT_EQ(fixtures::ReadBytes(dir / "victim"), "keep\r\n");
  }
}

// --- What a rewritten file keeps --------------------------------------------------------------

// A sysop who is not root but in LORD's group: the new list cannot be given
// to LORD's user, but keeps LORD's group, so that LORD can still write it.
TEST(RewrittenFile, KeepsItsGroupWhereItsOwnerCannotBeKept) {
  constexpr gid_t kLordGroup = 4242;
  fixtures::TempDir dir;
  const std::string lord = dir / "lord";
  fixtures::MakeDirectory(lord, 0775);
  ASSERT_EQ(::chown(lord.c_str(), 0, kLordGroup), 0);
  const std::string list = lord + "/3RDPARTY.DAT";
  fixtures::WriteBytes(list, "ONE\r\n", 0664);
  ASSERT_EQ(::chown(list.c_str(), 0, kLordGroup), 0);
  const child_process::Result r = child_process::Run([&] {
    const gid_t groups[] = {kLordGroup};
    if (::setgroups(1, groups) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      child_process::Abandon("cannot become nobody in LORD's group");
    }
    Rewrite(list);
  });
  ASSERT_EQ(r.exit_code, 0) << r.out;
  struct stat info {};
  ASSERT_EQ(::stat(list.c_str(), &info), 0);
  EXPECT_EQ(fixtures::ReadBytes(list), "new\r\n");
  EXPECT_EQ(info.st_gid, kLordGroup);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
}

// The layout of a POSIX ACL as the kernel keeps it in system.posix_acl_access.
std::string AclXattr() {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
  };
  const std::uint32_t version = 2;
  const Entry entries[] = {
      {0x01, 6, 0xFFFFFFFF},  // the owner: rw
      {0x02, 6, kNobody},     // the user nobody: rw
      {0x04, 4, 0xFFFFFFFF},  // the group: r
      {0x10, 6, 0xFFFFFFFF},  // the mask: rw
      {0x20, 4, 0xFFFFFFFF},  // others: r
  };
  std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
  bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return bytes;
}

std::string Xattr(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none: " + std::string(std::strerror(errno)) + ")"
               : std::string(value, static_cast<std::size_t>(n));
}

TEST(RewrittenFile, KeepsItsAclAndOtherAttributes) {
  fixtures::TempDir dir;
  const std::string list = dir / "3RDPARTY.DAT";
  fixtures::WriteBytes(list, "ONE\r\n", 0644);
  ASSERT_EQ(::setxattr(list.c_str(), "user.kcfg-note", "kept", 4, 0), 0) << std::strerror(errno);
  const std::string acl = AclXattr();
  ASSERT_EQ(::setxattr(list.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
      << std::strerror(errno);
  const std::string acl_before = Xattr(list, "system.posix_acl_access");
  const mode_t mode_before = fixtures::ModeOf(list);
  const child_process::Result r = child_process::Run([&] { Rewrite(list); });
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(fixtures::ReadBytes(list), "new\r\n");
  EXPECT_EQ(Xattr(list, "user.kcfg-note"), "kept");
  EXPECT_EQ(Xattr(list, "system.posix_acl_access"), acl_before);
  EXPECT_EQ(fixtures::ModeOf(list), mode_before);
}

TEST(RewrittenFile, KeepsItsHardLinks) {
  fixtures::TempDir dir;
  const std::string list = dir / "3RDPARTY.DAT";
  const std::string other = dir / "list-copy.dat";
  fixtures::WriteBytes(list, "ONE\r\n");
  ASSERT_EQ(::link(list.c_str(), other.c_str()), 0);
  const ino_t inode = fixtures::InodeOf(list);
  const child_process::Result r = child_process::Run([&] { Rewrite(list); });
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(fixtures::ReadBytes(list), "new\r\n");
  EXPECT_EQ(fixtures::ReadBytes(other), "new\r\n");
  EXPECT_EQ(fixtures::InodeOf(list), inode);
  EXPECT_EQ(fixtures::NewFilesIn(dir.path()), std::vector<std::string>{});
}

// --- Files a rename cannot replace ---------------------------------------------------------

// A list the user may write in a directory they may not: written in place.
TEST(NoRename, WritableFileInAnUnwritableDirectoryIsWrittenInPlace) {
  fixtures::TempDir dir;
  const std::string lord = dir / "lord";
  fixtures::MakeDirectory(lord, 0755);
  const std::string list = lord + "/3RDPARTY.DAT";
  fixtures::WriteBytes(list, "ONE\r\n", 0666);
  const child_process::Result r = child_process::Run([&] {
    child_process::BecomeNobody();
    Rewrite(list);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(fixtures::ReadBytes(list), "new\r\n");
  EXPECT_EQ(fixtures::ListNames(lord), std::vector<std::string>{"3RDPARTY.DAT"});
}

// A list in a sticky directory that every user may write, as /tmp is: the
// user may write the file, but a rename over it is refused unless the file
// is theirs or the directory's, or the user is root. Where it is refused, the
// content goes into the file itself; where not, the new file is renamed over
// it as anywhere else.
TEST(NoRename, StickyDirectoryThatRefusesTheRenameIsWrittenInPlace) {
  struct Case {
    const char* name;
    uid_t dir_owner;
    uid_t file_owner;
    bool as_nobody;
    bool in_place;
  };
  const std::vector<Case> cases = {
      {"AnotherUsersFile", 0, 0, true, true},
      {"OwnFile", 0, kNobody, true, false},
      {"FileInOwnDirectory", kNobody, 0, true, false},
      {"AsRoot", kNobody, kNobody, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const std::string lord = dir / "lord";
    fixtures::MakeDirectory(lord);
    ASSERT_EQ(::chown(lord.c_str(), c.dir_owner, c.dir_owner), 0);
    ASSERT_EQ(::chmod(lord.c_str(), 01777), 0);
    const std::string list = lord + "/3RDPARTY.DAT";
    fixtures::WriteBytes(list, "ONE\r\n", 0666);
    ASSERT_EQ(::chown(list.c_str(), c.file_owner, c.file_owner), 0);
    const ino_t inode = fixtures::InodeOf(list);
    const child_process::Result r = child_process::Run([&] {
      if (c.as_nobody) child_process::BecomeNobody();
      Rewrite(list);
    });
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(fixtures::ReadBytes(list), "new\r\n");
    EXPECT_EQ(fixtures::InodeOf(list) == inode, c.in_place);
    EXPECT_EQ(fixtures::ListNames(lord), std::vector<std::string>{"3RDPARTY.DAT"});
  }
}

// A list mounted on its own, as a container's volume is: the rename gives
// EBUSY, and the content goes into the file itself.
TEST(NoRename, BindMountedFileIsWrittenInPlace) {
  fixtures::TempDir dir;
  const std::string list = dir / "3RDPARTY.DAT";
  const std::string source = dir / "volume.dat";
  fixtures::WriteBytes(list, "ONE\r\n");
  fixtures::WriteBytes(source, "VOLUME\r\n");
  const child_process::Result r = child_process::Run([&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(source.c_str(), list.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      child_process::Abandon("bind mount: " + std::string(std::strerror(errno)));
    }
    Rewrite(list);
    const std::string seen = fixtures::ReadBytes(list).value_or("(gone)");
    (void)::write(1, seen.data(), seen.size());
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "new\r\n");
  EXPECT_EQ(fixtures::ReadBytes(source), "new\r\n");  // the volume holds the new list
  EXPECT_EQ(fixtures::NewFilesIn(dir.path()), std::vector<std::string>{});
}

// --- A log that may only be appended to ------------------------------------------------------

bool SetAppendOnly(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

TEST(AppendOnlyLog, GetsTheNoticeAtItsEnd) {
  for (const std::string before : {"Day one\r\n", "Day one\r\n\x1a"}) {
    SCOPED_TRACE(before.size());
    fixtures::TempDir dir;
    const std::string log = dir / "LOGNOW.TXT";
    fixtures::WriteBytes(log, before);
    ASSERT_TRUE(SetAppendOnly(log, true)) << "the append-only attribute: " << std::strerror(errno);
    const child_process::Result r = child_process::Run([&] { Append(log); });
    SetAppendOnly(log, false);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The end-of-file mark cannot be cut from such a file: the notice goes
    // behind it.
    EXPECT_EQ(fixtures::ReadBytes(log), before + "appended\r\n");
  }
}

// --- New files left by killed runs ----------------------------------------------------------

pid_t GonePid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// A process that holds `path` (an exclusive lock, as a live run holds its
// new file's name) from a pid namespace of its own, where its number means
// nothing here, until it is killed.
pid_t HoldFromAnotherPidNamespace(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    // A process group of its own, so that one kill ends the holder and the
    // process it leaves in the namespace alike.
    (void)::setpgid(0, 0);
    if (::unshare(CLONE_NEWPID) != 0) ::_exit(2);
    const pid_t inside = ::fork();  // the first process of the new namespace
    if (inside == 0) {
      (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "h", 1) != 1) ::_exit(3);
      for (;;) ::pause();
    }
    int status = 0;
    ::waitpid(inside, &status, 0);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool holds = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!holds) {
    ::waitpid(holder, nullptr, 0);
    return -1;
  }
  return holder;
}

// A killed run's new file under a name of the target's set is removed by the
// next rewrite; a name that a live run holds stays, wherever that run is;
// another target's names, and names of another pattern with a process
// number that is gone, are none of its business.
TEST(Leftovers, AKilledRunsNameIsRemovedAndAHeldOneKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "a pid namespace of its own needs root";
  fixtures::TempDir dir;
  const std::string list = dir / "3RDPARTY.DAT";
  fixtures::WriteBytes(list, "ONE\r\n");
  const std::string killed = files::TemporaryName("3RDPARTY.DAT", 0);
  const std::string held = files::TemporaryName("3RDPARTY.DAT", 1);
  const std::string of_another = files::TemporaryName("LOGNOW.TXT", 0);
  const std::string other_pattern = ".3RDPARTY.DAT.kcfg-" + std::to_string(GonePid()) + "-0";
  for (const std::string& name : {killed, held, of_another, other_pattern}) {
    fixtures::WriteBytes(dir / name, "left");
  }
  const pid_t holder = HoldFromAnotherPidNamespace(dir / held);
  ASSERT_GT(holder, 0) << "no holder in a pid namespace of its own";
  const child_process::Result r = child_process::Run([&] { Rewrite(list); });
  ::kill(-holder, SIGKILL);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::vector<std::string> expected = {"3RDPARTY.DAT", held, of_another, other_pattern};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(fixtures::ListNames(dir.path()), expected);
  EXPECT_EQ(fixtures::ReadBytes(list), "new\r\n");
  EXPECT_EQ(fixtures::ReadBytes(dir / held), "left");
}

// The names are of one short length whatever the target's name: a target
// whose name is near the system's limit still gets its new file.
TEST(Leftovers, NamesAreShortWhateverTheTarget) {
  const std::string longest(255, 'n');
  for (const std::string& target : {std::string("3RDPARTY.DAT"), longest}) {
    for (int number = 0; number < files::kTemporaryNames; ++number) {
      const std::string name = files::TemporaryName(target, number);
      EXPECT_EQ(name.size(), 16u) << name;
      EXPECT_EQ(name.substr(0, 6), ".kcfg-");
    }
  }
  EXPECT_NE(files::TemporaryName("3RDPARTY.DAT", 0), files::TemporaryName("LOGNOW.TXT", 0));
  EXPECT_NE(files::TemporaryName("3RDPARTY.DAT", 0), files::TemporaryName("3RDPARTY.DAT", 1));
}

// --- A file another program changes meanwhile -------------------------------------------------

TEST(ChangedMeanwhile, AFileChangedSinceItWasReadIsLeftAlone) {
  fixtures::TempDir dir;
  const std::string list = dir / "3RDPARTY.DAT";
  fixtures::WriteBytes(list, "ONE\r\n");
  files::OldFile old = files::OpenOrdinaryFile(list);
  EXPECT_EQ(old.read_as.size, 5);
  fixtures::WriteBytes(list, "ONE\r\nTWO\r\n");  // another program adds a line
  const std::vector<files::ContentPiece> pieces = {{"ONE\r\nENTRY\r\n"}};
  EXPECT_FALSE(files::RewriteFromPieces(old, pieces));
  files::CloseOldFile(old);
  EXPECT_EQ(fixtures::ReadBytes(list), "ONE\r\nTWO\r\n");
  EXPECT_EQ(fixtures::NewFilesIn(dir.path()), std::vector<std::string>{});
  // Opened again, it is written: its old bytes as they stand, then the entry.
  files::OldFile again = files::OpenOrdinaryFile(list);
  const auto size = static_cast<std::uint64_t>(again.read_as.size);
  EXPECT_TRUE(files::RewriteFromPieces(again, {{{}, true, 0, size}, {"ENTRY\r\n"}}));
  files::CloseOldFile(again);
  EXPECT_EQ(fixtures::ReadBytes(list), "ONE\r\nTWO\r\nENTRY\r\n");
}

}  // namespace
