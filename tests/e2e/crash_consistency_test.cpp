// Crash consistency: kcfg killed with SIGKILL at many moments while it
// rewrites a large 3RDPARTY.DAT (Install, Uninstall) and while it ends the
// setup dialog (KELVO.CFG, then KELVO.DAT). The moments are spread evenly
// from the key that starts the write to 1.2 times as long as an uninterrupted
// run of the same test took to finish it. After every kill each file holds
// its old bytes or its new bytes, nothing in between; the new file has no
// name while it is written, so a killed run leaves at most one hidden new
// file (killed in the moment between naming it and renaming it over the
// old one). A later run in the same directory works as in a clean one and
// removes what the killed runs left: after it the directory holds nothing
// but the files it had.
//
// KCFG_BINARY may name a Windows build's kcfg.exe, which then runs under
// wine, and is killed by SIGKILL to its process: what TerminateProcess
// amounts to under wine 8.0, whose server ends another process by SIGQUIT
// to each of its threads (which wine's handler ends at once, running none of
// the program's code) and then SIGKILL. There the new file is named from the
// start (Windows has no unnamed files) with the Windows process id, which
// this system does not know: a new file of the killed run is one that was
// not there before the kill. Fewer kills there, for wine starts each run in
// a third of a second.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/shards.h"
#include "e2e/harness/windows_program.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;
using Clock = std::chrono::steady_clock;

// The program under test, and whether it is a Windows one.
const std::string& Program() {
  static const std::string program = ProgramUnderTest("KCFG_BINARY", KCFG_BINARY);
  return program;
}

bool OnWindows() {
  return IsWindowsProgram(Program());
}

int KillsPerShard() {
  return OnWindows() ? 5 : 40;
}
// Then one normal run must find everything in order.
int KillsPerBatch() {
  return OnWindows() ? 5 : 20;
}
constexpr double kSpread = 1.2;  // kill delays reach this many times the write's duration
constexpr int kTimedRuns = 3;    // uninterrupted runs that measure the write

const std::string kLog = "Day one\r\n";

// Comment lines, about `bytes` of them: enough that reading and writing the
// list take a while.
std::string LargeComments(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 100);
  for (int i = 0; text.size() < bytes; ++i) {
    text += "; remark " + std::to_string(i) + ", kept as LORD's sysop wrote it long ago\r\n";
  }
  return text;
}

const std::string& FirstHalf() {
  static const std::string text = LargeComments(std::size_t{2} << 20);
  return text;
}
const std::string& SecondHalf() {
  static const std::string text = CountedLines(3) + LargeComments(std::size_t{1} << 20);
  return text;
}

const std::string kConfig = "Sam\r\nCastle BBS\r\nlord\\\r\nkelvo\\\r\n";

enum class Flow { kInstall, kUninstall, kDialog };

const char* FlowName(Flow flow) {
  switch (flow) {
    case Flow::kInstall:
      return "Install";
    case Flow::kUninstall:
      return "Uninstall";
    case Flow::kDialog:
      return "Dialog";
  }
  return "";
}

// A file the flow writes: its place below the run's directory, and its bytes
// before and after (nullopt: absent), in the order the flow writes them.
struct Written {
  std::string dir;  // "" for the run's directory
  std::string name;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

std::vector<Written> WrittenBy(Flow flow) {
  switch (flow) {
    case Flow::kInstall:
      return {
          {"", "3RDPARTY.DAT", FirstHalf() + SecondHalf(), FirstHalf() + SecondHalf() + Entry()}};
    case Flow::kUninstall:
      return {
          {"", "3RDPARTY.DAT", FirstHalf() + Entry() + SecondHalf(), FirstHalf() + SecondHalf()},
          {"", "KELVO.DAT", kGameData, std::nullopt}};
    case Flow::kDialog:
      return {{"", "kelvo.cfg", std::nullopt, kConfig},
              {"kelvo", "kelvo.dat", std::nullopt, kGameData}};
  }
  return {};
}

// The run's directory: the files the flow writes as they are before it, and
// the ones it only reads.
class FlowDir {
 public:
  explicit FlowDir(Flow flow) : flow_(flow), written_(WrittenBy(flow)) {
    if (flow == Flow::kInstall) PutFile(dir_ / "LOGNOW.TXT", kLog);
    if (flow == Flow::kDialog) {
      MakeDirectory(dir_ / "lord");
      MakeDirectory(dir_ / "kelvo");
      PutFile(dir_ / "lord/3RDPARTY.DAT", CountedLines(2));
      PutFile(dir_ / "kelvo/KELVO.exe", "MZ");
    }
    Reset();
  }

  const std::string& path() const { return dir_.path(); }
  const std::vector<Written>& written() const { return written_; }
  std::string PathOf(const Written& w) const {
    return w.dir.empty() ? dir_ / w.name : dir_ / (w.dir + "/" + w.name);
  }
  std::string DirOf(const Written& w) const { return w.dir.empty() ? dir_.path() : dir_ / w.dir; }

  // Every written file back to its state before the flow.
  void Reset() {
    for (const Written& w : written_) {
      const std::string path = PathOf(w);
      if (w.before) {
        if (!PathExists(path) || ReadFileBytes(path) != *w.before) PutFile(path, *w.before);
      } else {
        ::unlink(path.c_str());
      }
    }
  }

  // The names that belong in each directory: the fixture's own.
  std::vector<std::string> ExpectedNames(const std::string& dir) const {
    if (flow_ == Flow::kInstall) return {"3RDPARTY.DAT", "LOGNOW.TXT"};
    if (flow_ == Flow::kUninstall) return {"3RDPARTY.DAT", "KELVO.DAT"};
    if (dir == dir_ / "kelvo") return {"KELVO.exe", "kelvo.dat"};
    if (dir == dir_ / "lord") return {"3RDPARTY.DAT"};
    return {"kelvo", "kelvo.cfg", "lord"};
  }

  std::vector<std::string> Directories() const {
    if (flow_ == Flow::kDialog) return {dir_.path(), dir_ / "kelvo", dir_ / "lord"};
    return {dir_.path()};
  }

 private:
  Flow flow_;
  TempDir dir_;
  std::vector<Written> written_;
};

std::optional<std::string> BytesOf(const std::string& path) {
  return PathExists(path) ? std::optional<std::string>(ReadFileBytes(path)) : std::nullopt;
}

std::string Describe(const std::optional<std::string>& bytes) {
  return bytes ? std::to_string(bytes->size()) + " bytes" : "absent";
}

// --- Driving kcfg ---------------------------------------------------------------

// Behind wine's console, which need not write a drawing out again, the
// screen alone tells: every wait for the menu comes while something else
// is on the screen.
bool AwaitMenu(PtySession& s, std::size_t draws) {
  return s.WaitUntil([&] { return (OnWindows() || MenuDraws(s) >= draws) && MenuOnScreen(s); },
                     20s);
}

// Brings the program to the moment before the write: for Install and
// Uninstall the menu, for the dialog the last answer typed but not yet
// entered. Then sends the key that starts the write.
bool StartWrite(PtySession& s, Flow flow) {
  if (!AwaitMenu(s, 1)) return false;
  switch (flow) {
    case Flow::kInstall:
      s.Send("i");
      return true;
    case Flow::kUninstall:
      s.Send("u");
      return true;
    case Flow::kDialog:
      break;
  }
  s.Send("c");
  const std::pair<std::string, std::string> answers[] = {
      {kSysOpPrompt, "Sam"}, {kBbsPrompt, "Castle BBS"}, {kLordPrompt, "lord"}};
  for (const auto& [prompt, answer] : answers) {
    if (!AwaitCursorBelow(s, prompt)) return false;
    s.Send(answer + "\r");
  }
  if (!AwaitCursorBelow(s, kKelvoPrompt)) return false;
  s.Send("kelvo");
  if (!s.WaitUntil([&] { return s.Cursor().col == 5 && s.RowText(s.Cursor().row) == "kelvo"; })) {
    return false;
  }
  s.Send("\r");
  return true;
}

// Waits until the program shows that the write is done.
bool AwaitWriteDone(PtySession& s, Flow flow) {
  switch (flow) {
    case Flow::kInstall:
      return s.WaitForRowText(14, "[Y/N]", 20s);
    case Flow::kUninstall:
      return s.WaitForRowText(kBelowMenuRow + 1, "<MORE>", 20s);
    case Flow::kDialog:
      return AwaitMenu(s, 2);
  }
  return false;
}

// From there on to the menu and the end.
int FinishRun(PtySession& s, Flow flow) {
  if (flow == Flow::kInstall) {
    s.Send("n");
    if (!s.WaitForRowText(15, "<MORE>", 20s)) return -1;
  }
  if (flow != Flow::kDialog) {
    s.Send(" ");
    if (!AwaitMenu(s, 2)) return -1;
  }
  s.Send("q");
  // Generous deadlines: the machine may be busy with the other tests.
  const std::optional<ExitStatus> status = s.WaitForExit(20s);
  return status && status->exited ? status->code : -1;
}

// --- Checks ---------------------------------------------------------------------------

// The hidden new file of a replacement of `target`: one of the small set of
// names the program gives it (".kcfg-", an FNV-1a hash of the target's
// name in 8 hexadecimal digits, "-" and a digit, 0 to 3), whichever run
// made it.
bool IsLeftoverOf(const std::string& name, const std::string& target) {
  std::uint32_t hash = 2166136261u;
  for (const char c : target) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, ".kcfg-%08x-", hash);
  return name.size() == 16 && name.compare(0, 15, prefix) == 0 && name[15] >= '0' &&
         name[15] <= '3';
}

// True when `name` in `dir` is a new file of one of the files the flow
// rewrites there.
bool RewrittenIn(const FlowDir& d, const std::string& dir, const std::string& name) {
  for (const Written& w : d.written()) {
    if (d.DirOf(w) == dir && w.after && IsLeftoverOf(name, w.name)) return true;
  }
  return false;
}

// A normal run in the directory as killed runs left it: it must do what it
// does in a clean one, and leave nothing of its own.
std::string CheckNormalRun(const FlowDir& d, Flow flow, std::chrono::nanoseconds* duration) {
  std::ostringstream problems;
  std::vector<std::vector<std::string>> names_before;
  for (const std::string& dir : d.Directories()) names_before.push_back(ListDirectory(dir));
  PtySession s(OptionsIn(d.path()));
  if (!StartWrite(s, flow)) return "could not start the write: " + WhatTheProgramShowed(s);
  const auto start = Clock::now();
  if (!AwaitWriteDone(s, flow)) return "the write did not finish: " + WhatTheProgramShowed(s);
  if (duration != nullptr) *duration = Clock::now() - start;
  const int code = FinishRun(s, flow);
  if (code != 0) problems << "normal run ended with " << code << "\n" << s.ScreenText() << "\n";
  for (const Written& w : d.written()) {
    const std::optional<std::string> now = BytesOf(d.PathOf(w));
    if (now != w.after) problems << w.name << " is " << Describe(now) << " after a normal run\n";
  }
  const std::vector<std::string> dirs = d.Directories();
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    std::vector<std::string> expected;
    for (const std::string& name : names_before[i]) {
      if (name[0] == '.') expected.push_back(name);
    }
    for (const std::string& name : d.ExpectedNames(dirs[i])) {
      bool removed = false;  // by the flow, as Uninstall removes KELVO.DAT
      for (const Written& w : d.written()) {
        if (d.DirOf(w) == dirs[i] && w.name == name && !w.after) removed = true;
      }
      if (!removed) expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    // The leftovers of killed runs that wrote the file this run rewrites are
    // gone with it.
    std::vector<std::string> left = ListDirectory(dirs[i]);
    std::erase_if(expected, [&](const std::string& name) {
      return name[0] == '.' && std::find(left.begin(), left.end(), name) == left.end() &&
             RewrittenIn(d, dirs[i], name);
    });
    if (left != expected) {
      problems << "after a normal run " << dirs[i] << " holds other names than the fixture:";
      for (const std::string& name : left) problems << " " << name;
      problems << "\n";
    }
  }
  return problems.str();
}

// What a kill left.
enum class Outcome { kOld, kOldWithLeftover, kNew };

struct Tally {
  int kills = 0;
  int survived = 0;  // with every file old or new
  int old_clean = 0;
  int old_with_leftover = 0;
  int partly_new = 0;  // the dialog: KELVO.CFG in place, KELVO.DAT not yet
  int all_new = 0;
};

// The names in each of the flow's directories.
std::vector<std::vector<std::string>> NamesIn(const FlowDir& d) {
  std::vector<std::vector<std::string>> names;
  for (const std::string& dir : d.Directories()) names.push_back(ListDirectory(dir));
  return names;
}

// Checks the files after a kill of the run that found the directories
// holding `names_before`; adds the outcome to the tally. Empty when all is
// well.
std::string CheckAfterKill(const FlowDir& d,
                           const std::vector<std::vector<std::string>>& names_before,
                           Tally& tally) {
  std::ostringstream problems;
  int written_new = 0;
  bool earlier_old = false;
  for (const Written& w : d.written()) {
    const std::optional<std::string> now = BytesOf(d.PathOf(w));
    if (now == w.after) {
      ++written_new;
      if (earlier_old) problems << w.name << " written before the file ahead of it\n";
    } else if (now == w.before) {
      earlier_old = true;
    } else {
      problems << w.name << " is " << Describe(now) << ": neither old (" << Describe(w.before)
               << ") nor new (" << Describe(w.after) << ")\n";
    }
  }
  int leftovers = 0;
  const std::vector<std::string> dirs = d.Directories();
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const std::string& dir = dirs[i];
    const std::vector<std::string> expected = d.ExpectedNames(dir);
    for (const std::string& name : ListDirectory(dir)) {
      if (std::find(expected.begin(), expected.end(), name) != expected.end()) continue;
      const std::vector<std::string>& before = names_before[i];
      const bool new_here = std::find(before.begin(), before.end(), name) == before.end();
      if (!new_here) continue;  // a leftover of an earlier kill
      bool leftover = false;
      for (const Written& w : d.written()) {
        if (d.DirOf(w) == dir && IsLeftoverOf(name, w.name)) leftover = true;
      }
      if (leftover) {
        ++leftovers;
      } else {
        problems << "unexpected entry " << dir << "/" << name << "\n";
      }
    }
  }
  if (leftovers > 1) problems << leftovers << " new files left by one run\n";
  ++tally.kills;
  const int files = static_cast<int>(d.written().size());
  if (written_new == 0) {
    ++(leftovers > 0 ? tally.old_with_leftover : tally.old_clean);
  } else if (written_new < files) {
    ++tally.partly_new;
  } else {
    ++tally.all_new;
  }
  return problems.str();
}

// --- The test --------------------------------------------------------------------------

class CrashConsistency : public ::testing::TestWithParam<ShardCase<Flow>> {};

TEST_P(CrashConsistency, EveryKillLeavesOldOrNewBytes) {
  const ShardCase<Flow>& c = GetParam();
  ASSERT_TRUE(ReadyToRun(Program())) << "cannot run " << Program();
  FlowDir d(c.flow);

  // Uninterrupted runs in the clean directory: what a kill must leave or
  // reach, and how long the write takes. The time varies from run to run
  // (the flush to disk most of all), so the longest counts, here and in the
  // normal runs after each batch.
  std::chrono::nanoseconds duration{};
  for (int run = 0; run < kTimedRuns; ++run) {
    std::chrono::nanoseconds took{};
    const std::string problems = CheckNormalRun(d, c.flow, &took);
    ASSERT_TRUE(problems.empty()) << problems;
    duration = std::max(duration, took);
    d.Reset();
  }

  // Kill number i of this shard is kill number i * shards + shard of all
  // shards together, which spread their delays evenly over the range.
  const int total = KillsPerShard() * c.shards;
  Tally tally;
  const auto kill_after =
      [&](std::chrono::microseconds delay) {
        const std::vector<std::vector<std::string>> names_before = NamesIn(d);
        {
          PtySession s(OptionsIn(d.path()));
          ASSERT_TRUE(StartWrite(s, c.flow)) << WhatTheProgramShowed(s);
          std::this_thread::sleep_for(delay);  // the moment of the crash, the thing under test
          s.Kill(SIGKILL);
          // Generous deadlines: the machine may be busy with the other tests.
          // Under wine the program's end is enough: wine's console, a process
          // of its own, may hold the terminal open a while longer.
          const std::optional<ExitStatus> status =
              OnWindows() ? s.WaitForExitWithoutReading(20s) : s.WaitForExit(20s);
          ASSERT_TRUE(status.has_value());
          EXPECT_FALSE(status->exited) << "ended by itself with " << status->code;
          EXPECT_EQ(status->signal, SIGKILL);
        }
        const std::string problems = CheckAfterKill(d, names_before, tally);
        if (problems.empty()) ++tally.survived;
        EXPECT_TRUE(problems.empty())
            << FlowName(c.flow) << ", killed after " << delay.count() << " us of " << kSpread
            << " x " << std::chrono::duration_cast<std::chrono::microseconds>(duration).count()
            << " us:\n"
            << problems;
        d.Reset();  // what the killed run left stays, for the next runs to meet
      };
  for (int i = 0; i < KillsPerShard(); ++i) {
    const double share = (i * c.shards + c.shard + 0.5) / total;
    kill_after(std::chrono::duration_cast<std::chrono::microseconds>(duration * (kSpread * share)));
    if (HasFatalFailure()) return;
    if ((i + 1) % KillsPerBatch() == 0) {
      std::chrono::nanoseconds again{};
      const std::string after_batch = CheckNormalRun(d, c.flow, &again);
      duration = std::max(duration, again);
      EXPECT_TRUE(after_batch.empty()) << "normal run after " << i + 1 << " kills:\n"
                                       << after_batch;
      d.Reset();
    }
  }
  // On a busy machine the killed runs may write slower than the timed ones
  // did, so that no kill came after the new state: a few kills later still,
  // at twice, four and eight times the spread, until one does.
  for (int doubling = 1; tally.all_new == 0 && doubling <= 3; ++doubling) {
    kill_after(std::chrono::duration_cast<std::chrono::microseconds>(duration * kSpread *
                                                                     (1 << doubling)));
    if (HasFatalFailure()) return;
  }

  // Likewise, the killed runs may write faster than the timed ones (a busy
  // machine that has quietened, or wine's console that draws late), so that
  // no kill came before the new state: a few kills earlier still, at half,
  // a quarter and an eighth of the first delay, then at once.
  const auto first_delay = duration * (kSpread * (c.shard + 0.5) / total);
  for (int halving = 1;
       tally.old_clean + tally.old_with_leftover + tally.partly_new == 0 && halving <= 4;
       ++halving) {
    kill_after(halving == 4 ? std::chrono::microseconds(0)
                            : std::chrono::duration_cast<std::chrono::microseconds>(
                                  first_delay / (1 << halving)));
    if (HasFatalFailure()) return;
  }

  std::cout << FlowName(c.flow) << " shard " << c.shard << ": write took up to "
            << std::chrono::duration_cast<std::chrono::microseconds>(duration).count() << " us; "
            << tally.survived << " of " << tally.kills << " kills survived: " << tally.old_clean
            << " with the old bytes, " << tally.old_with_leftover
            << " with the old bytes and a new file named, " << tally.partly_new
            << " between the files, " << tally.all_new << " after\n";
  RecordProperty("kills_survived", tally.survived);
  // A check of the spread itself, not of the program: the kills reached
  // from before the new state to past it.
  EXPECT_GT(tally.old_clean + tally.old_with_leftover + tally.partly_new, 0);
  EXPECT_GT(tally.all_new, 0);
}

INSTANTIATE_TEST_SUITE_P(Flows, CrashConsistency,
                         ::testing::ValuesIn(Shards<Flow>(
                             {{Flow::kInstall, 5}, {Flow::kUninstall, 3}, {Flow::kDialog, 2}})),
                         ShardName<Flow>);

}  // namespace
}  // namespace e2e
