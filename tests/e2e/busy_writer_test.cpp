// Another program writing to LORD's list while Install or Uninstall reads
// and rewrites it: as `echo ... >> 3RDPARTY.DAT` does (open, append, close),
// a few milliseconds apart or without any pause, or holding the list open
// and appending a line now and then. Every line it wrote must be in the list
// afterwards, once: the command either made its edit over the lines written
// before it (and what was written to the old list while the new one took its
// place went to the end of the new one), or it stopped with 5 after four
// pauses and wrote nothing, because the list would not hold still or another
// program had it open for writing. Each case runs on the test's own
// directory and on a tmpfs of the test's own, where a rename and a write are
// quickest. The commands run at the lowest priority and the writer at a high
// one, so that a machine busy with other tests holds up the program rather
// than the writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e/harness/windows_program.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;

// Five readings of a list that does not hold still, with a pause between
// each two, before the command gives up with 5.
constexpr long kPausesBeforeGivingUp = 4;

const std::string& FaultyProgram() {
  static const std::string program = ProgramUnderTest("KCFG_FAULTY_BINARY", KCFG_FAULTY_BINARY);
  return program;
}

// --- Where the list lies -------------------------------------------------------------------

enum class Disk { kTestDirectory, kTmpfs };

const char* DiskName(Disk disk) {
  return disk == Disk::kTmpfs ? "OnTmpfs" : "InTestDirectory";
}

void PrintTo(Disk disk, std::ostream* os) {
  *os << DiskName(disk);
}

// Moves the test process into a mount namespace of its own (once), private
// from the root down, so that a tmpfs mounted for a test is seen by its
// writer thread and the program it starts, and nowhere else.
bool InPrivateMountNamespace() {
  static const bool done = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return done;
}

// The directory of a run: a fresh one, with a tmpfs of its own over it on
// Disk::kTmpfs (unmounted at the end).
class RunDirectory {
 public:
  RunDirectory(Disk disk, const std::string& program) {
    if (IsWindowsProgram(program)) {
      // What wine's server knows of who has a file open is what its own
      // programs opened: the writer of the held-list tests is a Windows
      // program (tests/e2e/windows_files_test.cpp, WindowsHeldListWrittenTo).
      skip_ =
          "the writer here is a Linux process, which wine's server, sharing and renaming a "
          "Windows program's files, knows nothing of: a Windows holder is the counterpart "
          "(WindowsHeldListWrittenTo)";
      return;
    }
    if (disk != Disk::kTmpfs) return;
    if (::geteuid() != 0) {
      skip_ = "a tmpfs of the test's own needs root (a mount namespace and a mount)";
    } else if (!InPrivateMountNamespace()) {
      failed_ = "no mount namespace of the test's own";
    } else if (::mount("none", dir_.path().c_str(), "tmpfs", 0, "size=256m,mode=0755") != 0) {
      failed_ = "no tmpfs over " + dir_.path();
    } else {
      mounted_ = true;
    }
  }
  ~RunDirectory() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  // Why the case cannot run here (for GTEST_SKIP), or why it could not be set up.
  const std::string& skip() const { return skip_; }
  const std::string& failed() const { return failed_; }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string skip_;
  std::string failed_;
};

// --- The other program -----------------------------------------------------------------------

// How the other program writes: lines ";W<n>", n counting up, in stretches
// of `stretch` lines (0: one stretch) with `rest` between them; within a
// stretch it opens the list for each line, appends and closes it again (as
// `echo ... >> 3RDPARTY.DAT` does), or holds it open for the whole stretch;
// `between_lines` apart. It ends after `lines` lines, or (with 0) when
// told to.
struct WriterPlan {
  bool holds_open = false;
  std::chrono::milliseconds between_lines{0};
  int lines = 0;
  int stretch = 0;
  std::chrono::milliseconds rest{0};
};

// 1 ms apart, `lines` of them.
WriterPlan Paced(int lines) {
  return {false, 1ms, lines, 0, 0ms};
}
// Without any pause.
const WriterPlan kFullSpeed{false, 0ms, 0, 0, 0ms};
// Without any pause for 2000 lines (a few milliseconds), then 20 ms of rest,
// and again: a command may come in during a rest and find the writer back
// at work as it puts the new list in place.
const WriterPlan kFullSpeedInBursts{false, 0ms, 0, 2000, 20ms};
// Open the whole time, a line every 5 ms.
const WriterPlan kHoldingOpen{true, 5ms, 0, 0, 0ms};
// Open for 20 lines, a line every 5 ms (the first 5 ms after the open),
// closed for 50 ms, and again: a command may come in while it is closed,
// and the writer open the old list before the rename and write to it after.
const WriterPlan kHoldingOpenAtTimes{true, 5ms, 0, 4, 10ms};

std::string WriterLine(int n) {
  return ";W" + std::to_string(n) + "\r\n";
}

// The other program, a thread of the test's own, on the list at `path`. It
// records each line it wrote whole.
class LineWriter {
 public:
  LineWriter(std::string path, const WriterPlan& plan) : path_(std::move(path)), plan_(plan) {}
  ~LineWriter() { Stop(); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Starts writing; a writer that holds the list has it open on return.
  void Start() {
    if (plan_.holds_open) fd_ = OpenList();
    thread_ = std::thread([this] { Write(); });
  }

  // Stops writing, or for one of so many lines waits until it has written
  // them all.
  void Stop() {
    if (plan_.lines == 0) stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // The lines written whole, in the order written; read after Stop.
  const std::vector<int>& written() const { return written_; }

 private:
  int OpenList() const { return ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); }

  void Append(int fd, int n) {
    const std::string line = WriterLine(n);
    if (fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      written_.push_back(n);
    }
  }

  void Write() {
    // Ahead of the tests that run beside it (root may raise a thread's
    // priority): a writer that the machine holds up for a moment would let
    // the list hold still.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
    for (int n = 0; !stop_ && (plan_.lines == 0 || n < plan_.lines); ++n) {
      if (plan_.holds_open) {
        // Open a while before each line: also before the first.
        if (fd_ < 0) fd_ = OpenList();
        std::this_thread::sleep_for(plan_.between_lines);
        Append(fd_, n);
      } else {
        const int fd = OpenList();
        Append(fd, n);
        if (fd >= 0) ::close(fd);
        if (plan_.between_lines.count() > 0) std::this_thread::sleep_for(plan_.between_lines);
      }
      if (plan_.stretch != 0 && n % plan_.stretch == plan_.stretch - 1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        std::this_thread::sleep_for(plan_.rest);
      }
    }
  }

  std::string path_;
  WriterPlan plan_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<int> written_;
};

// Whether the system gives a read lease on the file at `path` (Linux
// F_SETLEASE), refused while another program has it open for writing:
// without one no program can tell that another holds the list open.
bool LeasesOn(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool given = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (given) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  return given;
}

const char* const kNoLeases =
    "no read lease on the list here: no program can tell that another holds it open for "
    "writing (the documents say so)";

// --- The list ------------------------------------------------------------------------------

// Comment lines of LORD's sysop, about `bytes` of them.
std::string Comments(std::size_t bytes) {
  std::string comments;
  for (int i = 0; comments.size() < bytes; ++i) {
    comments += "; remark " + std::to_string(i) + ", kept as LORD's sysop wrote it\r\n";
  }
  return comments;
}

// Equal bytes; else where they part (the lists are megabytes: no diff).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size() << " are due; they part at byte "
         << at << ": has \"" << actual.substr(at, 40) << "\", want \"" << expected.substr(at, 40)
         << "\"";
}

// The list after the commands, read behind the sysop's comments: the
// writer's lines in the order they stand, and where the entry stands among
// them.
struct ListAfter {
  bool comments_kept = false;
  std::vector<int> lines;            // the n of each ";W<n>" line
  std::vector<std::size_t> entries;  // for each entry, how many of the lines stand before it
  std::vector<std::string> others;   // any other line
};

ListAfter ReadListAfter(const std::string& list, const std::string& comments) {
  ListAfter after;
  after.comments_kept = list.starts_with(comments);
  if (!after.comments_kept) return after;
  const std::string entry = Entry();
  for (std::size_t at = comments.size(); at < list.size();) {
    if (list.compare(at, entry.size(), entry) == 0) {
      after.entries.push_back(after.lines.size());
      at += entry.size();
      continue;
    }
    const std::size_t end = list.find("\r\n", at);
    const std::string line =
        list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? list.size() : end + 2;
    if (line.size() > 2 && line.starts_with(";W") &&
        line.find_first_not_of("0123456789", 2) == std::string::npos) {
      after.lines.push_back(std::stoi(line.substr(2)));
    } else {
      after.others.push_back(line);
    }
  }
  return after;
}

// Every line the writer wrote once in the list, and no other line but the
// sysop's comments and `entries` entries.
::testing::AssertionResult EachLineOnce(const ListAfter& after, const std::vector<int>& written,
                                        std::size_t entries) {
  if (!after.comments_kept) {
    return ::testing::AssertionFailure() << "the sysop's comments are not kept at the start";
  }
  std::vector<int> times(written.empty() ? 0 : static_cast<std::size_t>(written.back()) + 1, 0);
  std::size_t strangers = after.others.size();
  for (const int n : after.lines) {
    if (n >= 0 && static_cast<std::size_t>(n) < times.size()) {
      ++times[static_cast<std::size_t>(n)];
    } else {
      ++strangers;
    }
  }
  std::size_t lost = 0;
  std::size_t doubled = 0;
  for (const int n : written) {
    if (times[static_cast<std::size_t>(n)] == 0) ++lost;
    if (times[static_cast<std::size_t>(n)] > 1) ++doubled;
  }
  if (lost == 0 && doubled == 0 && strangers == 0 && after.entries.size() == entries &&
      after.lines.size() == written.size()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << lost << " of the " << written.size() << " lines the writer wrote are lost, " << doubled
         << " doubled; " << strangers << " other lines; " << after.entries.size()
         << " entries where " << entries << " are due"
         << (after.others.empty() ? "" : "; the first other line: \"" + after.others[0] + "\"");
}

// How many of the writer's lines stand after one it wrote later.
std::size_t OutOfOrder(const ListAfter& after) {
  std::size_t count = 0;
  for (std::size_t i = 1; i < after.lines.size(); ++i) {
    if (after.lines[i] < after.lines[i - 1]) ++count;
  }
  return count;
}

// --- Running a command -----------------------------------------------------------------------

enum class Ending { kEdited, kStopped, kUndecided };

// How a command ended, and for an edit how often it paused after putting
// the new list in place, waiting for a writer to close the old one.
struct CommandEnd {
  Ending ending = Ending::kUndecided;
  long waits_for_writer = 0;
};

long PausesAfterRename(const std::vector<std::string>& calls) {
  const auto rename = std::find(calls.rbegin(), calls.rend(), "Rename");
  return std::count(calls.rbegin(), rename, "Sleep");
}

// One run of kcfg in `dir` for one command (I or U) on the list; `writer`,
// if any, starts right before the key and stops as the command has made its
// edit or given up. Through the question and the MORE prompt back to the
// menu and Q for an edit; the exit code 5, its failure message and the four
// pauses for a stop.
CommandEnd RunCommand(const std::string& dir, char key, LineWriter* writer,
                      const std::string& count_file) {
  Options options = OptionsIn(dir);
  options.program = FaultyProgram();
  options.env = {"KCFG_FAULT_COUNT_FILE=" + count_file};
  // The program at the lowest priority, behind the writer.
  options.child_setup = [] { (void)::setpriority(PRIO_PROCESS, 0, 19); };
  KcfgRun run(options);
  if (!run.AwaitMenu()) {
    ADD_FAILURE() << "no menu:\n" << run.session().ScreenText();
    return {};
  }
  const bool install = key == 'i';
  if (writer != nullptr) writer->Start();
  run.Press(std::string(1, key));
  const std::string prompt = install ? "[Y/N]" : "<MORE>";
  const bool decided = run.session().WaitUntil(
      [&] {
        const std::string screen = run.session().ScreenText();
        return screen.find(prompt) != std::string::npos ||
               screen.find("Runtime error") != std::string::npos;
      },
      30s);
  // Still at work for a moment after the edit, to the old list if it holds
  // that open.
  std::this_thread::sleep_for(100ms);
  if (writer != nullptr) writer->Stop();
  if (!decided) {
    ADD_FAILURE() << "neither an edit nor a stop:\n" << run.session().ScreenText();
    return {};
  }
  if (run.session().ScreenText().find(prompt) != std::string::npos) {
    if (install) {
      EXPECT_TRUE(run.AnswerAndContinue("n")) << run.session().ScreenText();
    } else {
      run.Press(" ");
      EXPECT_TRUE(run.AwaitMenu()) << run.session().ScreenText();
    }
    EXPECT_EQ(run.Quit(), 0);
    return {Ending::kEdited, PausesAfterRename(ReadCallTrace(count_file).names)};
  }
  EXPECT_EQ(run.ExitCode(), 5);
  EXPECT_TRUE(ShowsRuntimeErrorOnce(run.session(), 5));
  const std::vector<std::string> calls = ReadCallTrace(count_file).names;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Sleep"), kPausesBeforeGivingUp)
      << "pauses between the readings of a list that would not hold still";
  return {Ending::kStopped, 0};
}

// --- One command -----------------------------------------------------------------------------

struct BusyWriterCase {
  const char* name;
  char key;  // 'i' Install or 'u' Uninstall
  WriterPlan writer;
};

void PrintTo(const BusyWriterCase& c, std::ostream* os) {
  *os << c.name;
}

class BusyWriter : public ::testing::TestWithParam<std::tuple<BusyWriterCase, Disk>> {};

TEST_P(BusyWriter, NoLineItWroteIsLost) {
  const auto& [c, disk] = GetParam();
  const bool install = c.key == 'i';
  RunDirectory dir(disk, FaultyProgram());
  if (!dir.skip().empty()) GTEST_SKIP() << dir.skip();
  ASSERT_EQ(dir.failed(), "");
  TempDir traces;
  const std::string comments = Comments(std::size_t{3} << 20);
  const std::string before = install ? comments : comments + Entry();
  const std::string list = dir / "3RDPARTY.DAT";
  PutFile(list, before);
  PutFile(dir / "LOGNOW.TXT", "Day one\r\n");
  if (!install) PutFile(dir / "KELVO.DAT", kGameData);
  if (c.writer.holds_open && !LeasesOn(list)) GTEST_SKIP() << kNoLeases;

  LineWriter writer(list, c.writer);
  const CommandEnd end = RunCommand(dir.path(), c.key, &writer, traces / "calls");
  ASSERT_NE(end.ending, Ending::kUndecided);
  const bool edited = end.ending == Ending::kEdited;

  const std::string after = ReadFileBytes(list);
  std::string lines;
  for (const int n : writer.written()) lines += WriterLine(n);
  const ListAfter read = ReadListAfter(after, comments);
  std::cout << c.name << " " << DiskName(disk) << ": "
            << (edited ? "the edit was made" : "stopped with 5") << ", " << end.waits_for_writer
            << " waits for the writer after the rename, " << writer.written().size()
            << " lines written, " << OutOfOrder(read) << " of them behind a later one\n";
  if (!edited) {
    EXPECT_TRUE(SameBytes(after, before + lines));  // nothing written
    if (!install) {
      EXPECT_EQ(ReadFileBytes(dir / "KELVO.DAT"), kGameData);
    }
  } else {
    EXPECT_TRUE(EachLineOnce(read, writer.written(), install ? 1 : 0));
    if (install && read.entries.size() == 1) {
      // The entry behind the lines written before the list was last read,
      // in their order; the others behind it.
      const std::size_t k = read.entries[0];
      EXPECT_TRUE(std::equal(read.lines.begin(), read.lines.begin() + static_cast<long>(k),
                             writer.written().begin()))
          << "the lines before the entry are not the first " << k << " the writer wrote";
    }
    if (!install) {
      EXPECT_FALSE(PathExists(dir / "KELVO.DAT"));
    }
  }
  std::vector<std::string> names{"3RDPARTY.DAT", "LOGNOW.TXT"};
  if (!install && !edited) names.insert(names.begin() + 1, "KELVO.DAT");
  EXPECT_EQ(ListDirectory(dir.path()), names);
}

std::string BusyWriterName(const ::testing::TestParamInfo<std::tuple<BusyWriterCase, Disk>>& info) {
  return std::string(std::get<0>(info.param).name) + DiskName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BusyWriter,
    ::testing::Combine(
        ::testing::Values(BusyWriterCase{"DuringInstall", 'i', Paced(200)},
                          BusyWriterCase{"DuringUninstall", 'u', Paced(200)},
                          // The limit: a list that never holds still. An edit
                          // that slips in between two of its writes loses none.
                          BusyWriterCase{"WithoutPauseDuringInstall", 'i', kFullSpeed},
                          // Open for writing the whole time: not replaced
                          // under the writer.
                          BusyWriterCase{"HoldingItOpenDuringInstall", 'i', kHoldingOpen},
                          BusyWriterCase{"HoldingItOpenDuringUninstall", 'u', kHoldingOpen}),
        ::testing::Values(Disk::kTestDirectory, Disk::kTmpfs)),
    BusyWriterName);

// --- Twenty commands in a row ------------------------------------------------------------------

struct InARowCase {
  const char* name;
  WriterPlan writer;
};

void PrintTo(const InARowCase& c, std::ostream* os) {
  *os << c.name;
}

class BusyWriterInARow : public ::testing::TestWithParam<std::tuple<InARowCase, Disk>> {};

constexpr int kCommandsInARow = 20;

// Install and Uninstall by turns, twenty runs of kcfg one after the other,
// the writer writing all along: an Install that stopped with 5 is made
// again, and so is an Uninstall. The list keeps each line once, and the
// entry when the last edit was an Install.
TEST_P(BusyWriterInARow, NoLineItWroteIsLost) {
  const auto& [c, disk] = GetParam();
  RunDirectory dir(disk, FaultyProgram());
  if (!dir.skip().empty()) GTEST_SKIP() << dir.skip();
  ASSERT_EQ(dir.failed(), "");
  TempDir traces;
  const std::string comments = Comments(std::size_t{1} << 20);
  const std::string list = dir / "3RDPARTY.DAT";
  PutFile(list, comments);
  PutFile(dir / "LOGNOW.TXT", "Day one\r\n");
  if (c.writer.holds_open && !LeasesOn(list)) GTEST_SKIP() << kNoLeases;

  LineWriter writer(list, c.writer);
  writer.Start();  // all along, across the runs
  bool installed = false;
  int edits = 0;
  long waits = 0;
  for (int i = 0; i < kCommandsInARow; ++i) {
    const CommandEnd end = RunCommand(dir.path(), installed ? 'u' : 'i', nullptr,
                                      traces / ("calls" + std::to_string(i)));
    ASSERT_NE(end.ending, Ending::kUndecided) << "command " << i + 1;
    if (end.ending == Ending::kEdited) {
      installed = !installed;
      ++edits;
    }
    waits += end.waits_for_writer;
  }
  writer.Stop();

  const ListAfter read = ReadListAfter(ReadFileBytes(list), comments);
  std::cout << c.name << " " << DiskName(disk) << ": " << edits << " of " << kCommandsInARow
            << " commands made their edit, " << waits << " waits for the writer after a rename, "
            << writer.written().size() << " lines written, " << OutOfOrder(read)
            << " of them behind a later one\n";
  EXPECT_TRUE(EachLineOnce(read, writer.written(), installed ? 1 : 0));
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
}

std::string InARowName(const ::testing::TestParamInfo<std::tuple<InARowCase, Disk>>& info) {
  return std::string(std::get<0>(info.param).name) + DiskName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, BusyWriterInARow,
    ::testing::Combine(::testing::Values(InARowCase{"FullSpeedAppender", kFullSpeedInBursts},
                                         InARowCase{"HoldingItOpen", kHoldingOpenAtTimes}),
                       ::testing::Values(Disk::kTestDirectory, Disk::kTmpfs)),
    InARowName);

// --- A few lines during Install ----------------------------------------------------------------

class ConcurrentAppender : public ::testing::TestWithParam<Disk> {};

// Six lines, 1 ms apart, while Install reads and rewrites the list: the
// list is read again, and none of those lines is lost.
TEST_P(ConcurrentAppender, NoLineItWroteIsLost) {
  RunDirectory dir(GetParam(), ProgramUnderTest("KCFG_BINARY", KCFG_BINARY));
  if (!dir.skip().empty()) GTEST_SKIP() << dir.skip();
  ASSERT_EQ(dir.failed(), "");
  const std::string comments = Comments(std::size_t{3} << 20);
  const std::string list = dir / "3RDPARTY.DAT";
  PutFile(list, comments);
  PutFile(dir / "LOGNOW.TXT", "Day one\r\n");

  KcfgRun run(dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  LineWriter writer(list, Paced(6));
  run.Press("i");
  writer.Start();
  ASSERT_TRUE(run.session().WaitForRowText(14, "[Y/N]", 20s)) << run.session().ScreenText();
  writer.Stop();
  ASSERT_TRUE(run.AnswerAndContinue("n"));
  EXPECT_EQ(run.Quit(), 0);

  const ListAfter read = ReadListAfter(ReadFileBytes(list), comments);
  EXPECT_TRUE(EachLineOnce(read, writer.written(), 1));
  EXPECT_EQ(writer.written().size(), 6u);
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Disks, ConcurrentAppender,
                         ::testing::Values(Disk::kTestDirectory, Disk::kTmpfs),
                         [](const ::testing::TestParamInfo<Disk>& info) {
                           return std::string(DiskName(info.param));
                         });

}  // namespace
}  // namespace e2e
