// A full disk, for real: each of the four files that kcfg writes (KELVO.CFG,
// KELVO.DAT, 3RDPARTY.DAT, LOGNOW.TXT) lies on a small tmpfs that the
// program's process mounts in a mount namespace of its own before it starts,
// filled up so that no block (or no inode) is left. The program must stop
// with the right number and leave each file as it was. kcfg.exe runs under
// wine, whose server opens its files outside any namespace of the
// program's: there the tmpfs is mounted for everyone, over a directory of
// the test's own, for the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness/windows_program.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

const std::string kList = CommentLines(60) + CountedLines(4);  // two pages of a tmpfs
constexpr std::size_t kPage = 4096;

enum class Space { kNoBlocks, kNoInodes };

enum class Command { kDialog, kSummary, kInstall, kUninstall };

struct DiskCase {
  const char* name;
  Command command;
  Space space;
  // The files made on the full disk before the program starts.
  std::map<std::string, std::string> on_disk;
  std::string sysop = "Sam";  // the dialog's first answer
  int number;                 // the failure stop's, or 0 for a normal end
  std::string last_shown;     // the last line on the screen before the message
  std::string never_shown;    // what the program must not come to
  // What the full disk must hold after the run (nullopt: the file is absent).
  std::map<std::string, std::optional<std::string>> after;
  // The log lies on the full disk, the list beside the start directory.
  bool log_only = false;
  // A second name of the list, a hard link made on the disk: the list is
  // then written in place.
  std::string list_link{};
};

void PrintTo(const DiskCase& c, std::ostream* os) {
  *os << c.name;
}

// --- The full disk ------------------------------------------------------------------

// Everything the child needs, prepared before fork: there it only makes
// system calls.
struct DiskPlan {
  std::string mount_point;
  std::string options;  // of the tmpfs
  std::string cwd;      // entered again once the tmpfs is mounted
  Space space;
  std::vector<std::pair<std::string, std::string>> files;  // absolute path, bytes
  std::vector<std::pair<std::string, std::string>> links;  // a file's path, its second name
  std::string filler;  // a file that takes the rest, or the stem of files that take the inodes
  std::string probe;   // made to see that nothing is left
};

bool WriteWhole(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The tmpfs over the mount point, the files, and then no room left. Only
// system calls: in a child.
void FillDisk(const DiskPlan& plan) {
  if (::mount("none", plan.mount_point.c_str(), "tmpfs", 0, plan.options.c_str()) != 0) {
    ChildSetupFailed("mount tmpfs");
  }
  if (::chdir(plan.cwd.c_str()) != 0) ChildSetupFailed("chdir");
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const auto& [path, bytes] : plan.files) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || !WriteWhole(fd, bytes.data(), bytes.size()) || ::close(fd) != 0) {
      ChildSetupFailed(path.c_str());
    }
    ::utimensat(AT_FDCWD, path.c_str(), old_times, 0);
  }
  for (const auto& [path, name] : plan.links) {
    if (::link(path.c_str(), name.c_str()) != 0) ChildSetupFailed(name.c_str());
  }
  static char block[kPage];
  if (plan.space == Space::kNoBlocks) {
    const int fd = ::open(plan.filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) ChildSetupFailed("filler");
    while (::write(fd, block, sizeof block) > 0) {
    }
    ::close(fd);
  } else {
    for (int i = 0;; ++i) {
      char name[4096];
      std::snprintf(name, sizeof name, "%s.%d", plan.filler.c_str(), i);
      const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) break;
      ::close(fd);
    }
  }
  // The disk really is full: a new file gets no block, or is not made.
  const int fd = ::open(plan.probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (plan.space == Space::kNoInodes) {
    if (fd >= 0 || errno != ENOSPC) ChildSetupFailed("inodes left");
  } else {
    if (fd < 0) ChildSetupFailed("probe");
    const bool wrote = ::write(fd, block, 1) == 1;
    ::close(fd);
    ::unlink(plan.probe.c_str());
    if (wrote) ChildSetupFailed("blocks left");
  }
}

// In the child: its own mount namespace, and the full disk in it.
void MakeFullDisk(const DiskPlan& plan) {
  EnterPrivateMountNamespace();
  FillDisk(plan);
}

// The full disk for every process, as long as the object lives: made by a
// child of its own, taken away again (lazily, should a process still hold
// it) when the object goes.
class SharedFullDisk {
 public:
  explicit SharedFullDisk(const DiskPlan& plan) : mount_point_(plan.mount_point) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      FillDisk(plan);
      _exit(0);
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    made_ = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!made_) ::umount2(mount_point_.c_str(), MNT_DETACH);
  }
  ~SharedFullDisk() { ::umount2(mount_point_.c_str(), MNT_DETACH); }
  SharedFullDisk(const SharedFullDisk&) = delete;
  SharedFullDisk& operator=(const SharedFullDisk&) = delete;
  bool made() const { return made_; }

 private:
  std::string mount_point_;
  bool made_ = false;
};

// Copies what the full disk holds, as the program left it, to `to`, from
// within the namespace the program ran in (the tmpfs lives there as long as
// `namespace_fd` is open).
bool CopyDiskOut(int namespace_fd, const std::string& from, const std::string& to) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::setns(namespace_fd, CLONE_NEWNS) != 0) _exit(1);
    try {
      for (const std::string& name : ListDirectory(from)) {
        WriteFileBytes(to + "/" + name, ReadFileBytes(from + "/" + name));
      }
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Equal bytes; else where they part, with a little of each around it.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at > 40 ? at - 40 : 0;
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size() << " are due; they part at byte "
         << at << ":\n  has  \"" << actual.substr(from, 80) << "\"\n  want \""
         << expected.substr(from, 80) << "\"";
}

// --- Driving kcfg ----------------------------------------------------------------------

// Runs the command up to its end: the failure stop, or the menu and Q.
// Steps that do not come (the program stopped before them) end the driving.
void RunCommand(PtySession& s, const DiskCase& c, const std::string& disk) {
  if (!s.WaitUntil([&] { return MenuOnScreen(s); })) return;
  switch (c.command) {
    case Command::kDialog: {
      s.Send("c");
      const std::pair<std::string, std::string> answers[] = {
          {kSysOpPrompt, c.sysop}, {kBbsPrompt, "BBS"}, {kLordPrompt, disk}, {kKelvoPrompt, disk}};
      for (const auto& [prompt, answer] : answers) {
        if (!AwaitCursorBelow(s, prompt)) return;
        s.Send(answer + "\r");
      }
      break;
    }
    case Command::kSummary:
      s.Send("c");
      if (!s.WaitForText(kAdvice2)) return;
      s.Send(" ");
      break;
    case Command::kInstall:
      s.Send("i");
      if (!s.WaitForRowText(14, "[Y/N]")) return;
      s.Send("y");
      if (!s.WaitForRowText(15, "<MORE>")) return;
      s.Send(" ");
      break;
    case Command::kUninstall:
      s.Send("u");
      if (!s.WaitForRowText(kBelowMenuRow + 1, "<MORE>")) return;
      s.Send(" ");
      break;
  }
  if (s.WaitUntil([&] { return MenuDraws(s) >= 2 && MenuOnScreen(s); })) s.Send("q");
}

// --- The test ---------------------------------------------------------------------------

// Whether entering a mount namespace keeps this process's root directory.
// In a plain chroot it does not: setns puts the process at the namespace's
// own root, outside the chroot, where the disk's paths lead elsewhere. (A
// root made by pivot_root, as a container's, is the namespace's root.)
bool SetnsKeepsTheRoot() {
  struct stat root {};
  if (::stat("/", &root) != 0) return true;
  const pid_t pid = ::fork();
  if (pid < 0) return true;
  if (pid == 0) {
    const int own = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    struct stat entered {};
    if (own < 0 || ::setns(own, CLONE_NEWNS) != 0) _exit(0);  // the test itself tells
    _exit(::stat("/", &entered) == 0 && entered.st_dev == root.st_dev &&
                  entered.st_ino == root.st_ino
              ? 0
              : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return !WIFEXITED(status) || WEXITSTATUS(status) == 0;
}

class FullDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(FullDisk, StopsWithTheRightNumberAndKeepsTheFile) {
  const DiskCase& c = GetParam();
  if (!SetnsKeepsTheRoot()) {
    GTEST_SKIP() << "a plain chroot: entering the full disk's mount namespace would leave it, "
                    "so what the program left on the disk cannot be read";
  }
  TempDir root;
  const std::string disk = root / "disk";
  const std::string copy = root / "copy";
  MakeDirectory(disk);
  MakeDirectory(copy);
  if (c.log_only) {
    PutFile(root / "3RDPARTY.DAT", kList);
    ASSERT_EQ(::symlink("disk/LOGNOW.TXT", (root / "LOGNOW.TXT").c_str()), 0);
  }

  DiskPlan plan;
  plan.mount_point = disk;
  plan.options =
      c.space == Space::kNoBlocks ? "size=64k,mode=0755" : "size=1m,nr_inodes=16,mode=0755";
  plan.cwd = c.log_only ? root.path() : disk;
  plan.space = c.space;
  for (const auto& [name, bytes] : c.on_disk) plan.files.emplace_back(disk + "/" + name, bytes);
  if (!c.list_link.empty())
    plan.links.emplace_back(disk + "/3RDPARTY.DAT", disk + "/" + c.list_link);
  plan.filler = disk + "/filler";
  plan.probe = disk + "/filler-probe";

  Options options = OptionsIn(plan.cwd);
  std::optional<SharedFullDisk> shared;
  if (WindowsUnderTest()) {
    shared.emplace(plan);
    ASSERT_TRUE(shared->made()) << "no full disk in " << disk;
  } else {
    options.child_setup = [&plan] { MakeFullDisk(plan); };
  }
  PtySession s(options);
  // Once the menu is up, the program runs in its namespace: hold that, so
  // that the tmpfs outlives the program and can be looked at.
  ASSERT_TRUE(s.WaitUntil([&] { return MenuOnScreen(s); })) << s.ScreenText();
  const std::string ns_path = "/proc/" + std::to_string(s.ChildPid()) + "/ns/mnt";
  const int namespace_fd = ::open(ns_path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(namespace_fd, 0) << ns_path << ": " << std::strerror(errno);

  RunCommand(s, c, disk);
  const std::optional<ExitStatus> status = s.WaitForExit();
  const bool copied = CopyDiskOut(namespace_fd, disk, copy);
  ::close(namespace_fd);
  shared.reset();
  ASSERT_TRUE(status.has_value()) << s.ScreenText();
  ASSERT_TRUE(copied);

  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, c.number) << s.ScreenText();
  EXPECT_TRUE(SameMode(s.CurrentMode(), s.ModeBeforeStart())) << "terminal not restored";
  const std::optional<RuntimeErrorShown> error = FindRuntimeError(s);
  if (c.number == 0) {
    EXPECT_FALSE(error.has_value()) << s.ScreenText();
  } else {
    ASSERT_TRUE(error.has_value()) << s.ScreenText();
    EXPECT_EQ(error->number, c.number);
    EXPECT_EQ(error->rows, 1);
    ASSERT_GT(error->row, 0);
    EXPECT_EQ(s.RowText(error->row - 1), c.last_shown) << s.ScreenText();
  }
  if (!c.never_shown.empty()) {
    EXPECT_EQ(s.ScreenText().find(c.never_shown), std::string::npos) << s.ScreenText();
  }

  // The full disk: the fixture's files as they must be, the filler, and no
  // hidden file left.
  std::vector<std::string> names;
  for (const std::string& name : ListDirectory(copy)) {
    if (name.rfind("filler", 0) == 0) continue;
    names.push_back(name);
  }
  std::vector<std::string> expected_names;
  for (const auto& [name, bytes] : c.after) {
    if (bytes) expected_names.push_back(name);
  }
  EXPECT_EQ(names, expected_names);
  for (const auto& [name, bytes] : c.after) {
    if (!bytes) continue;
    EXPECT_TRUE(SameBytes(ReadFileBytes(copy + "/" + name), *bytes)) << name;
  }
  if (c.log_only) {
    EXPECT_TRUE(SameBytes(ReadFileBytes(root / "3RDPARTY.DAT"), kList + Entry()));
  }
}

// A log of `size` bytes: as many pages as it fills, with the rest of its last
// page free for the notice, or not.
std::string LogOf(std::size_t size) {
  std::string log;
  for (int day = 1; log.size() < size; ++day) log += "Day " + std::to_string(day) + "\r\n";
  log.resize(size - 2);
  return log + "\r\n";
}

std::vector<DiskCase> Cases() {
  const std::string cfg = ConfigFile("", "");
  const std::string log_full_page = LogOf(kPage);
  const std::string log_room_50 = LogOf(kPage - 50);
  const std::string log_small = "Day one\r\n";
  std::vector<DiskCase> cases;
  // KELVO.CFG: the answers go out at the close, or at once when the first
  // answer fills the 128-byte block; no inode: the create itself fails.
  cases.push_back({"ConfigAtClose",
                   Command::kDialog,
                   Space::kNoBlocks,
                   {{"3RDPARTY.DAT", kList}, {"KELVO.exe", "MZ"}},
                   "Sam",
                   101,
                   "VERIFIED!",
                   "Creating",
                   {{"3RDPARTY.DAT", kList}, {"KELVO.exe", "MZ"}}});
  cases.push_back({"ConfigFirstBlock",
                   Command::kDialog,
                   Space::kNoBlocks,
                   {{"3RDPARTY.DAT", kList}, {"KELVO.exe", "MZ"}},
                   std::string(126, 's'),
                   101,
                   std::string(46, 's'),
                   kBbsPrompt,
                   {{"3RDPARTY.DAT", kList}, {"KELVO.exe", "MZ"}}});
  cases.push_back({"ConfigNoInode",
                   Command::kDialog,
                   Space::kNoInodes,
                   {{"3RDPARTY.DAT", kList}, {"KELVO.exe", "MZ"}},
                   "Sam",
                   5,
                   "",
                   kSysOpPrompt,
                   {{"3RDPARTY.DAT", kList}, {"KELVO.exe", "MZ"}}});
  // KELVO.DAT, after the summary of a KELVO.CFG whose GameDir is empty.
  cases.push_back({"GameData",
                   Command::kSummary,
                   Space::kNoBlocks,
                   {{"KELVO.CFG", cfg}},
                   "",
                   101,
                   "Creating KELVO.DAT...",
                   "",
                   {{"KELVO.CFG", cfg}}});
  cases.push_back({"GameDataNoInode",
                   Command::kSummary,
                   Space::kNoInodes,
                   {{"KELVO.CFG", cfg}},
                   "",
                   5,
                   "Creating KELVO.DAT...",
                   "",
                   {{"KELVO.CFG", cfg}}});
  // 3RDPARTY.DAT: its new content needs room beside the old.
  cases.push_back({"ListInstall",
                   Command::kInstall,
                   Space::kNoBlocks,
                   {{"3RDPARTY.DAT", kList}, {"LOGNOW.TXT", log_small}},
                   "",
                   101,
                   "",
                   "Installed!",
                   {{"3RDPARTY.DAT", kList}, {"LOGNOW.TXT", log_small}}});
  cases.push_back({"ListInstallNoInode",
                   Command::kInstall,
                   Space::kNoInodes,
                   {{"3RDPARTY.DAT", kList}, {"LOGNOW.TXT", log_small}},
                   "",
                   5,
                   "",
                   "Installed!",
                   {{"3RDPARTY.DAT", kList}, {"LOGNOW.TXT", log_small}}});
  // A list with another hard link is written in place. It ends 20 bytes
  // short of its page's end: the entry's command line would fit, its title
  // line not. The room for both is asked for before the first byte changes.
  std::string list_near_page_end = CommentLines(400).substr(0, kPage - 22) + "\r\n";
  DiskCase list_in_place{"ListInstallInPlace",
                         Command::kInstall,
                         Space::kNoBlocks,
                         {{"3RDPARTY.DAT", list_near_page_end}, {"LOGNOW.TXT", log_small}},
                         "",
                         101,
                         "",
                         "Installed!",
                         {{"3RDPARTY.DAT", list_near_page_end},
                          {"LOGNOW.TXT", log_small},
                          {"list-link.dat", list_near_page_end}}};
  list_in_place.list_link = "list-link.dat";
  cases.push_back(list_in_place);
  cases.push_back({"ListUninstall",
                   Command::kUninstall,
                   Space::kNoBlocks,
                   {{"3RDPARTY.DAT", kList + Entry()}, {"KELVO.DAT", kGameData}},
                   "",
                   101,
                   "",
                   "Uninstalled!",
                   {{"3RDPARTY.DAT", kList + Entry()}, {"KELVO.DAT", kGameData}}});
  // LOGNOW.TXT, appended to in place: it fails only where the notice needs
  // a new block, and then the part that fitted is taken back out.
  DiskCase log_at_page_end{"LogEndsAtBlockEnd",
                           Command::kInstall,
                           Space::kNoBlocks,
                           {{"LOGNOW.TXT", log_full_page}},
                           "",
                           101,
                           "[Y/N]",
                           "<MORE>",
                           {{"LOGNOW.TXT", log_full_page}}};
  log_at_page_end.log_only = true;
  cases.push_back(log_at_page_end);
  DiskCase log_part{"LogWithRoomForPartOfTheNotice",
                    Command::kInstall,
                    Space::kNoBlocks,
                    {{"LOGNOW.TXT", log_room_50}},
                    "",
                    101,
                    "[Y/N]",
                    "<MORE>",
                    {{"LOGNOW.TXT", log_room_50}}};
  log_part.log_only = true;
  cases.push_back(log_part);
  DiskCase log_fits{"LogWithRoomForTheNotice",
                    Command::kInstall,
                    Space::kNoBlocks,
                    {{"LOGNOW.TXT", log_small}},
                    "",
                    0,
                    "",
                    "",
                    {{"LOGNOW.TXT", log_small + kNotice}}};
  log_fits.log_only = true;
  cases.push_back(log_fits);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, FullDisk, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DiskCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
