// Fault injection: kcfg_faulty is kcfg with raw system calls of which the Nth
// one fails, alone (transient) or with every call after it (persistent)
// (tests/faults/faulty_raw_calls_posix.cpp). Each command flow is run once cleanly
// to count its calls, and its trace must show every new file flushed before
// it takes the old one's name and the directory flushed after. Then it is
// run once for every N with EIO, once more for every write with ENOSPC (whole
// and half written) and for every open of a file with EACCES, each fault
// transient and persistent. Each run must end either as the clean run does or
// in the failure stop with the right number, the terminal restored, every
// file as it was or whole, and no new file left behind. Install and
// Uninstall run twice: with a list that is replaced by a rename, and with a
// list that has a second hard link, which is written in place. The old
// list's bytes go into the new file by copy_file_range (CopyRange); each
// copy is also refused once with EXDEV, ENOSYS, EINVAL and EOPNOTSUPP, as a
// kernel or file system without it does, and the run must then end as the
// clean one does: the fallback, read and write, gives the same file.
//
// KCFG_FAULTY_BINARY may name a Windows build's kcfg_faulty.exe
// (tests/faults/faulty_raw_calls_windows.cpp), which then runs under wine:
// its calls are the Windows API's, with Windows's error codes, and the
// faults are every call with ERROR_IO_DEVICE (162), once and from then on;
// every write, flush, close, cut and setting aside of room of a file being
// written with ERROR_DISK_FULL (101), once; every open, move and erasure
// with a sharing or lock violation, and every open for reading with access
// denied (a file being deleted), once, which the program waits out (the
// run ends as the clean one does). A run of the
// same call (KELVO.DAT's 150 record writes) is failed at its first, second
// and last call only: wine starts each run in a third of a second.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <ostream>
#include <set>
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

const std::string kList = "; LORD's add-ons\r\nUTIL.EXE * C:\\LORD\\\r\nUtility\r\n";
const std::string kListBehindEntry = "LATER.EXE * C:\\LORD\\\r\n`2Later\r\n";
// The log ends in an end-of-file mark, so that appending cuts it away.
const std::string kLogBefore = "Day one\r\n\x1a";
const std::string kLogAfter = "Day one\r\n" + kNotice;

// The faulty build under test, and whether it is a Windows one.
const std::string& FaultyProgram() {
  static const std::string program = ProgramUnderTest("KCFG_FAULTY_BINARY", KCFG_FAULTY_BINARY);
  return program;
}

bool OnWindows() {
  return IsWindowsProgram(FaultyProgram());
}

// Windows's error codes (GetLastError) that kcfg_faulty.exe is told to give.
constexpr int kWindowsDiskFull = 112;         // ERROR_DISK_FULL
constexpr int kWindowsSharingViolation = 32;  // ERROR_SHARING_VIOLATION
constexpr int kWindowsLockViolation = 33;     // ERROR_LOCK_VIOLATION
constexpr int kWindowsAccessDenied = 5;       // ERROR_ACCESS_DENIED
constexpr int kWindowsIoDevice = 1117;        // ERROR_IO_DEVICE

enum class Flow { kConfigure, kInstall, kUninstall, kInstallInPlace, kUninstallInPlace };

const char* FlowName(Flow flow) {
  switch (flow) {
    case Flow::kConfigure:
      return "Configure";
    case Flow::kInstall:
      return "InstallWithNotice";
    case Flow::kUninstall:
      return "Uninstall";
    case Flow::kInstallInPlace:
      return "InstallWithNoticeInPlace";
    case Flow::kUninstallInPlace:
      return "UninstallInPlace";
  }
  return "";
}

// A file of the flow, in the order the flow writes them: what it holds
// before (nullopt: absent) and after a clean run.
struct FlowFile {
  std::string path;  // below the run's directory
  std::optional<std::string> before;
  std::optional<std::string> after;
  // The flow acts on it only when FileExists finds it, and a probe that
  // fails answers "no such file": then it stays as it was, and no error.
  bool acted_on_when_found = false;
  // Appended to in place: a failed append is undone, so its bytes are
  // compared (the file's time changes with the undoing).
  bool appended = false;
  // A second hard link of the file, made before the run: the file is then
  // written in place, and a failed write puts its old bytes back, so its
  // bytes are compared; both names must show them.
  std::string second_name = "";
};

std::vector<FlowFile> FilesOf(Flow flow) {
  switch (flow) {
    case Flow::kConfigure:
      return {{"lord/3RDPARTY.DAT", kList, kList},
              {"kelvo/KELVO.exe", "MZ", "MZ"},
              {"kelvo.cfg", std::nullopt, "Sam\r\nCastle BBS\r\nlord\\\r\nkelvo\\\r\n"},
              {"kelvo/kelvo.dat", std::nullopt, kGameData}};
    case Flow::kInstall:
      return {{"3RDPARTY.DAT", kList, kList + Entry()},
              {"LOGNOW.TXT", kLogBefore, kLogAfter, false, true}};
    case Flow::kUninstall:
      return {{"3RDPARTY.DAT", kList + Entry() + kListBehindEntry, kList + kListBehindEntry},
              {"KELVO.DAT", kGameData, std::nullopt, true}};
    case Flow::kInstallInPlace:
      return {{"3RDPARTY.DAT", kList, kList + Entry(), false, false, "list-link.dat"},
              {"LOGNOW.TXT", kLogBefore, kLogAfter, false, true}};
    case Flow::kUninstallInPlace:
      return {{"3RDPARTY.DAT", kList + Entry() + kListBehindEntry, kList + kListBehindEntry, false,
               false, "list-link.dat"},
              {"KELVO.DAT", kGameData, std::nullopt, true}};
  }
  return {};
}

// The directories the flow works in, below the run's directory.
std::vector<std::string> DirectoriesOf(Flow flow) {
  if (flow == Flow::kConfigure) return {"", "lord", "kelvo"};
  return {""};
}

// The run's directory, filled as the flow needs it.
struct FlowDir {
  TempDir dir;
  std::vector<FlowFile> files;
  std::vector<FileState> states;  // of the files there before
  explicit FlowDir(Flow flow) : files(FilesOf(flow)) {
    for (const std::string& sub : DirectoriesOf(flow)) {
      if (!sub.empty()) MakeDirectory(dir / sub);
    }
    for (const FlowFile& f : files) {
      if (f.before) PutFile(dir / f.path, *f.before);
      if (!f.second_name.empty()) {
        EXPECT_EQ(::link((dir / f.path).c_str(), (dir / f.second_name).c_str()), 0);
      }
    }
    for (const FlowFile& f : files) {
      states.push_back(f.before ? StateOf(dir / f.path) : FileState{});
    }
  }
};

// --- Counting the calls ----------------------------------------------------------

// One fault: call `at` fails with `error`, and with `persistent` every call
// after it; a write writes half instead when `short_write`, and every later
// write fails.
struct Fault {
  unsigned long at = 0;
  int error = 0;
  bool short_write = false;
  bool persistent = false;
  // The program makes up for it (waits for a file held for a moment): the
  // run must end as the clean one does.
  bool made_up_for = false;
};

std::ostream& operator<<(std::ostream& os, const Fault& f) {
  os << "call " << f.at << (f.persistent ? " and every call after it" : "") << " fails with ";
  if (OnWindows()) {
    os << "Windows error " << f.error;
  } else {
    os << strerrorname_np(f.error);
  }
  return os << (f.short_write ? " after writing half" : "");
}

// The calls a run made, in order, as the faulty build writes them at exit.
std::vector<std::string> CallNamesIn(const std::string& path) {
  const CallTrace trace = ReadCallTrace(path);
  EXPECT_EQ(trace.names.size(), trace.count) << "count file " << path;
  return trace.names;
}

// --- Driving the flow ----------------------------------------------------------------

// The answer for the prompt that the cursor stands below, if it is one.
std::optional<std::string> DialogAnswer(const PtySession& s) {
  const CursorPos c = s.Cursor();
  if (c.col != 0 || c.row == 0) return std::nullopt;
  const std::string above = s.RowText(c.row - 1);
  if (above == kSysOpPrompt) return "Sam";
  if (above == kBbsPrompt) return "Castle BBS";
  if (above == kLordPrompt) return "lord";
  if (above == kKelvoPrompt) return "kelvo";
  return std::nullopt;
}

// How many refused directories make a sysop give up with Ctrl-C: a disk
// that fails every probe from some call on refuses every answer.
constexpr std::size_t kRefusalsBeforeGivingUp = 3;

// Steps through the flow as a sysop would, whatever comes: the command key,
// each prompt as it appears (a question asked again after a failed probe
// included), the MORE prompt, and Q when the menu is back; Ctrl-C after a
// few refused directories (`interrupted` is set then). Returns false when
// the program neither went on nor ended in time.
bool DriveFlow(PtySession& s, Flow flow, bool& interrupted) {
  const bool install = flow == Flow::kInstall || flow == Flow::kInstallInPlace;
  const char key = flow == Flow::kConfigure ? 'c' : install ? 'i' : 'u';
  const auto end = Clock::now() + 15s;
  bool started = false;
  bool answered_yes = false;
  bool dismissed_more = false;
  std::set<int> answered_rows;
  for (;;) {
    std::string keys;
    const auto next_keys = [&] {
      keys.clear();
      if (CountOf(s.RawOutput(), "INVALID") >= kRefusalsBeforeGivingUp) {
        keys = "\x03";
      } else if (!started) {
        if (MenuDraws(s) >= 1 && MenuOnScreen(s)) keys = std::string(1, key);
      } else if (MenuDraws(s) >= 2 && MenuOnScreen(s)) {
        keys = "q";
      } else if (flow == Flow::kConfigure) {
        const std::optional<std::string> answer = DialogAnswer(s);
        if (answer && answered_rows.count(s.Cursor().row) == 0) keys = *answer + "\r";
      } else if (install && !answered_yes && s.RowText(14) == "[Y/N]") {
        keys = "y";
      } else if (!dismissed_more && s.ScreenText().find("<MORE>") != std::string::npos) {
        keys = " ";
      }
      return !keys.empty();
    };
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0 || !s.WaitUntil(next_keys, left)) {
      return s.CheckExit().has_value();
    }
    if (keys == "q" || keys == "\x03") {
      interrupted = keys == "\x03";
      s.Send(keys);
      return s
          .WaitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(
              std::max(end - Clock::now(), Clock::duration(1s))))
          .has_value();
    }
    if (!started) started = true;
    if (keys == "y") answered_yes = true;
    if (keys == " ") dismissed_more = true;
    if (flow == Flow::kConfigure && keys.back() == '\r') answered_rows.insert(s.Cursor().row);
    s.Send(keys);
  }
}

// --- One run -----------------------------------------------------------------------------

struct RunOutcome {
  std::optional<ExitStatus> status;
  bool interrupted = false;  // given up with Ctrl-C after refused directories
  std::optional<RuntimeErrorShown> error;
  bool mode_restored = false;
  std::string screen;
  std::vector<std::string> calls;  // the calls made, in order
};

// The keys of the flow, all typed ahead, for a run without a terminal, where
// the program reads them from standard input as they come: the command, the
// answers (each directory three times over: a refusal asks again, and an
// answer too many is refused at the next question or ignored at the menu),
// Y at the question of the notice, a key at MORE, and Q at the menu. The end
// of the input ends the program as the interrupt key does.
std::string TypedAhead(Flow flow) {
  switch (flow) {
    case Flow::kConfigure:
      return "cSam\rCastle BBS\rlord\rlord\rlord\rkelvo\rkelvo\rkelvo\rq";
    case Flow::kInstall:
    case Flow::kInstallInPlace:
      return "iy q";
    case Flow::kUninstall:
    case Flow::kUninstallInPlace:
      return "u q";
  }
  return "";
}

// A run of a Windows build: without a terminal (under wine a run in a
// terminal takes four times as long, for wine's console), its keys typed
// ahead. The screen is what its output draws; no terminal mode to restore.
RunOutcome RunFlowWithoutTerminal(Flow flow, const Options& options,
                                  const std::string& trace_path) {
  // (a run that wine ended before the program began is made again by
  // RunWithoutTerminal)
  const StreamRun run = RunWithoutTerminal(options, TypedAhead(flow), 20s);
  RunOutcome outcome;
  if (!run.timed_out) outcome.status = run.status;
  outcome.interrupted = outcome.status && outcome.status->exited && outcome.status->code == 255;
  VirtualScreen screen;
  screen.Feed(run.output);
  for (int row = 0; row < screen.Rows(); ++row) {
    if (const std::optional<int> number = RuntimeErrorNumber(screen.RowText(row))) {
      if (!outcome.error) outcome.error = RuntimeErrorShown{row, *number, 0};
      ++outcome.error->rows;
    }
  }
  outcome.mode_restored = true;
  outcome.screen = screen.ScreenText();
  if (outcome.status && PathExists(trace_path)) outcome.calls = CallNamesIn(trace_path);
  return outcome;
}

// A run in a terminal that ended with a failure stop's exit code but whose
// message never reached the terminal's reader: the last bytes the program
// wrote went missing on their way through the terminal, as now and then
// under a machine loaded far beyond its cores (seen with the build before
// these tests as with this one, in about one sweep in twenty at 300 tests
// side by side on 15 cores; the bytes written before are there). Each run
// of a fault is the same run, so a program that does not write its message
// fails all three tries.
bool TerminalLostTheEnd(const RunOutcome& outcome) {
  return outcome.status && outcome.status->exited && outcome.status->code != 0 &&
         outcome.status->code != 255 && !outcome.error;
}

RunOutcome RunFlowOnce(Flow flow, const std::string& cwd, const Fault& fault,
                       const std::string& trace_path, bool& terminal_lost_the_end);

// A run of the flow; one whose end the terminal lost is made again, twice at
// most, and says so.
RunOutcome RunFlow(Flow flow, const std::string& cwd, const Fault& fault,
                   const std::string& trace_path) {
  for (int run = 1;; ++run) {
    bool lost = false;
    RunOutcome outcome = RunFlowOnce(flow, cwd, fault, trace_path, lost);
    if (!lost || run == 3) return outcome;
    std::cerr << "the terminal lost the end of run " << run << " (exit code "
              << outcome.status->code << "): run again\n";
  }
}

RunOutcome RunFlowOnce(Flow flow, const std::string& cwd, const Fault& fault,
                       const std::string& trace_path, bool& terminal_lost_the_end) {
  Options options = OptionsIn(cwd);
  options.program = FaultyProgram();
  options.env = {"KCFG_FAULT_COUNT_FILE=" + (OnWindows() ? WindowsPathOf(trace_path) : trace_path)};
  if (fault.at != 0) {
    options.env.push_back("KCFG_FAULT_AT=" + std::to_string(fault.at));
    options.env.push_back("KCFG_FAULT_ERRNO=" + std::to_string(fault.error));
    if (fault.short_write) options.env.push_back("KCFG_FAULT_SHORT=1");
    if (fault.persistent) options.env.push_back("KCFG_FAULT_PERSISTENT=1");
  }
  if (OnWindows()) return RunFlowWithoutTerminal(flow, options, trace_path);
  PtySession s(options);
  RunOutcome outcome;
  if (DriveFlow(s, flow, outcome.interrupted)) outcome.status = s.WaitForExit();
  outcome.error = FindRuntimeError(s);
  outcome.mode_restored = SameMode(s.CurrentMode(), s.ModeBeforeStart());
  outcome.screen = s.ScreenText();
  terminal_lost_the_end = TerminalLostTheEnd(outcome);
  if (outcome.status && PathExists(trace_path)) outcome.calls = CallNamesIn(trace_path);
  return outcome;
}

// The number the failure stop must show for this fault.
int ExpectedNumber(const Fault& fault) {
  if (OnWindows()) {
    switch (fault.error) {
      case kWindowsDiskFull:
        return 101;
      case kWindowsIoDevice:
        return 162;
      default:
        return 5;
    }
  }
  switch (fault.error) {
    case ENOSPC:
      return 101;  // injected only where a file is written
    case EACCES:
      return 5;  // injected into opens of files only
    default:
      return 162;
  }
}

bool IsLookUp(const std::string& call) {
  if (OnWindows()) {
    return call == "Open stat" || call == "FileStat" || call == "FindFirst" || call == "FindNext";
  }
  // A look-up opens each entry on the way (Open path), tells what it is
  // (FileStat), and opens a directory to list it (Open dir).
  return call == "LinkStat" || call == "Stat" || call == "Open path" || call == "FileStat" ||
         call == "Open dir" || call == "OpenDirectory" || call == "ReadDirectory";
}

// The calls whose failure loses nothing, so that the program rightly goes
// on: a look-up of FileExists (which answers "no such file"), the flush of a
// directory after a rename (some file systems cannot), the close of a file
// that was only read or of a directory listed whole, the test whether a
// file just opened for reading is a directory, and the copying of a file's
// extended attributes to its new content, which goes as far as it may, and
// the clean-up's own hold on the directory of an unfinished new file, which
// the directory's hold then stands in for, and the look at whether another
// program has the list open for writing (a lease, on a descriptor of its
// own), which then cannot tell, and the hint that starts a new file's bytes
// on their way to the disk early, which the flush at its end makes sure of. Any other failure must
// end in the failure stop. On Windows: the look-ups, the close of a file only read or only looked
// at, the end of a directory search, the current directory for the search of a drive's root, what
// tells whether a leftover's process is gone. (The copying of the old file's ACL goes as far as the
// program may read and set it, but a failure of another kind is one: an ACL is never left behind
// without a word.)
bool MayFailHarmlessly(const std::string& call) {
  if (OnWindows()) {
    return IsLookUp(call) || call == "Close read" || call == "Close stat" || call == "FindClose" ||
           call == "CurrentDirectory";
  }
  return IsLookUp(call) || call == "Open dir" || call == "Sync dir" || call == "Close dir" ||
         call == "Close path" || call == "CloseDirectory" || call == "Close read" ||
         call == "FileStat" || call == "Duplicate" || call == "Reopen" || call == "SetLease" ||
         call == "StartWriteback" || call == "SetLeaseSignal" || call == "ListAttributes" ||
         call == "GetAttribute" || call == "SetAttribute" || call == "Sleep";
}

// An appended file that holds its old readable text and then the start of
// what was to be added, with or without the old end-of-file mark behind it.
bool IsPartOfTheAppend(const std::string& before, const std::string& after,
                       const std::string& now) {
  const std::string kept = before.substr(0, before.find('\x1a'));
  if (!now.starts_with(kept) || !after.starts_with(kept)) return false;
  std::string added = now.substr(kept.size());
  if (!added.empty() && added.back() == '\x1a') added.pop_back();
  return after.substr(kept.size()).starts_with(added);
}

// A file written in place that holds the new bytes up to some point and the
// old ones from there on: a write cut short, whose old bytes could not be
// put back.
bool IsPartOfTheRewrite(const std::string& before, const std::string& after,
                        const std::string& now) {
  for (std::size_t k = 0; k <= after.size(); ++k) {
    if (now == after.substr(0, k) + before.substr(std::min(k, before.size()))) return true;
  }
  return false;
}

std::vector<std::string> HiddenEntriesNow(const FlowDir& d, Flow flow) {
  std::vector<std::string> hidden;
  for (const std::string& sub : DirectoriesOf(flow)) {
    const std::string path = sub.empty() ? d.dir.path() : d.dir / sub;
    for (const std::string& name : ListDirectory(path)) {
      if (name[0] == '.') hidden.push_back(sub + "/" + name);
    }
  }
  return hidden;
}

// The hidden entries that the run left. A Windows program removes its
// unfinished new file at its end while the file is still open (shared for
// deletion): Windows removes it as the process's handles close, before the
// process has ended; wine's server closes them only once it sees the process
// gone, a moment after the test has seen it end. So under wine an entry
// counts as left behind when it is still there a second later.
std::vector<std::string> HiddenEntries(const FlowDir& d, Flow flow) {
  std::vector<std::string> hidden = HiddenEntriesNow(d, flow);
  for (int wait = 0; OnWindows() && !hidden.empty() && wait < 50; ++wait) {
    std::this_thread::sleep_for(20ms);
    hidden = HiddenEntriesNow(d, flow);
  }
  return hidden;
}

// Checks one run against what the flow may leave; empty when all is well.
std::string CheckRun(Flow flow, const FlowDir& d, const Fault& fault, const RunOutcome& run,
                     const std::vector<std::string>& clean_calls) {
  std::ostringstream problems;
  if (!run.status) {
    problems << "did not end in time\n" << run.screen;
    return problems.str();
  }
  if (!run.status->exited) problems << "killed by signal " << run.status->signal << "\n";
  const int code = run.status->code;
  const std::string failed_call = fault.at != 0 ? clean_calls[fault.at - 1] : "";
  // The run made the same calls as the clean one up to the failing call.
  if (fault.at != 0 &&
      (run.calls.size() < fault.at ||
       !std::equal(clean_calls.begin(), clean_calls.begin() + static_cast<long>(fault.at),
                   run.calls.begin()))) {
    problems << "its calls up to the failing one differ from the clean run's\n";
  }
  if (!run.mode_restored) problems << "terminal mode not restored\n";
  if (fault.made_up_for) {
    // Waited out or made up for: the run ends as the clean one does.
    if (code != 0 || run.error) problems << "ended with " << code << " where it was to go on\n";
    for (const FlowFile& f : d.files) {
      const std::string path = d.dir / f.path;
      if ((PathExists(path) ? std::optional<std::string>(ReadFileBytes(path)) : std::nullopt) !=
          f.after) {
        problems << f.path << " is not as after the clean run\n";
      }
    }
    for (const std::string& name : HiddenEntries(d, flow))
      problems << "left behind: " << name << "\n";
    if (!problems.str().empty()) problems << "screen:\n" << run.screen << "\n";
    return problems.str();
  }
  if (run.interrupted) {
    // Only a fault that lasts refuses every directory.
    if (!fault.persistent) problems << "directories refused again and again\n";
    if (code != 255) problems << "exit code " << code << " after Ctrl-C\n";
    if (run.error) problems << "a failure message after Ctrl-C\n";
  } else if (code == 0) {
    if (run.error) problems << "exit code 0 with a failure message\n";
    if (fault.at != 0 && !MayFailHarmlessly(failed_call)) {
      problems << "the failure of " << failed_call << " went unnoticed\n";
    }
    for (std::size_t i = fault.at; fault.persistent && i < run.calls.size(); ++i) {
      if (!MayFailHarmlessly(run.calls[i])) {
        problems << "the failure of " << run.calls[i] << " (call " << i + 1 << ") went unnoticed\n";
      }
    }
  } else if (!run.error) {
    problems << "exit code " << code << " without a failure message\n";
  } else {
    if (run.error->number != code) {
      problems << "message shows " << run.error->number << ", exit code " << code << "\n";
    }
    if (code != ExpectedNumber(fault)) {
      problems << "error " << code << " where " << ExpectedNumber(fault) << " is right ("
               << failed_call << ")\n";
    }
  }

  // A look-up failed: the failing call itself, or with a lasting fault any
  // call from it on.
  bool lookup_failed = fault.at != 0 && IsLookUp(failed_call);
  for (std::size_t i = fault.at; fault.persistent && i < run.calls.size(); ++i) {
    lookup_failed = lookup_failed || IsLookUp(run.calls[i]);
  }
  bool earlier_unwritten = false;  // a file before this one kept its old state
  for (std::size_t i = 0; i < d.files.size(); ++i) {
    const FlowFile& f = d.files[i];
    const std::string path = d.dir / f.path;
    const std::optional<std::string> now =
        PathExists(path) ? std::optional<std::string>(ReadFileBytes(path)) : std::nullopt;
    const bool in_place = !f.second_name.empty();
    const bool untouched = f.before ? now && (f.appended || in_place ? *now == *f.before
                                                                     : StateOf(path) == d.states[i])
                                    : !now;
    const bool whole = now == f.after;
    const bool changes = f.before != f.after;
    if (in_place) {
      const std::string second = d.dir / f.second_name;
      if (!PathExists(second) || StateOf(second).inode != StateOf(path).inode) {
        problems << f.second_name << " is no longer a name of " << f.path << "\n";
      }
    }
    if (f.appended && fault.persistent && now && !untouched && !whole &&
        IsPartOfTheAppend(*f.before, *f.after, *now)) {
      // A failed append is undone, but not on a disk that fails every call
      // from then on: the old text stays, with part of the new behind it.
    } else if (in_place && fault.persistent && now && !untouched && !whole &&
               IsPartOfTheRewrite(*f.before, *f.after, *now)) {
      // A failed write in place puts the old bytes back, but not on a disk
      // that fails every call from then on: the write stays cut where it
      // failed.
    } else if (untouched && changes) {
      // After a clean end a file stays only when its probe failed.
      if (code == 0 && !(f.acted_on_when_found && lookup_failed)) {
        problems << f.path << " not written, yet the run ended normally\n";
      }
    } else if (whole && changes) {
      if (earlier_unwritten) problems << f.path << " written although an earlier file was not\n";
    } else if (!untouched && !whole) {
      problems << f.path << " is neither as it was nor whole: "
               << (now ? std::to_string(now->size()) + " bytes" : "absent") << "\n";
    }
    if (changes && !whole) earlier_unwritten = true;
  }
  for (const std::string& name : HiddenEntries(d, flow))
    problems << "left behind: " << name << "\n";
  if (!problems.str().empty()) problems << "screen:\n" << run.screen << "\n";
  return problems.str();
}

// --- The test ----------------------------------------------------------------------------

class FaultInjection : public ::testing::TestWithParam<ShardCase<Flow>> {};

// The faults of a flow, each transient and persistent: every call with EIO;
// every write with ENOSPC, whole and after writing half; every flush, close
// and cut of a file being written with ENOSPC, as a file system that
// allocates late reports it; every open of a file with EACCES.
std::vector<Fault> WindowsFaultsFor(const std::vector<std::string>& calls);

std::vector<Fault> FaultsFor(const std::vector<std::string>& calls) {
  if (OnWindows()) return WindowsFaultsFor(calls);
  std::vector<Fault> faults;
  for (unsigned long n = 1; n <= calls.size(); ++n) {
    const std::string& call = calls[n - 1];
    for (const bool persistent : {false, true}) {
      faults.push_back({n, EIO, false, persistent});
      if (call == "Write" || call == "CopyRange") {
        faults.push_back({n, ENOSPC, false, persistent});
        faults.push_back({n, ENOSPC, true, persistent});
      }
      // A copy inside the system that the kernel or the file system
      // refuses: the program reads and writes instead, to the same file.
      if (call == "CopyRange" && !persistent) {
        for (const int refusal : {EXDEV, ENOSYS, EINVAL, EOPNOTSUPP}) {
          faults.push_back({n, refusal, false, false, true});
        }
      }
      if (call == "Sync write" || call == "Close write" || call == "Truncate" ||
          call == "Reserve") {
        faults.push_back({n, ENOSPC, false, persistent});
      }
      if (call.starts_with("Open ")) faults.push_back({n, EACCES, false, persistent});
    }
  }
  return faults;
}

// Whether call n (from 1) is one of a run of the same call and neither its
// first, its second nor its last.
bool InsideARun(const std::vector<std::string>& calls, unsigned long n) {
  const std::size_t i = n - 1;
  return i >= 2 && i + 1 < calls.size() && calls[i - 2] == calls[i] && calls[i - 1] == calls[i] &&
         calls[i + 1] == calls[i];
}

// The Windows build's faults (see the top of this file).
std::vector<Fault> WindowsFaultsFor(const std::vector<std::string>& calls) {
  std::vector<Fault> faults;
  for (unsigned long n = 1; n <= calls.size(); ++n) {
    if (InsideARun(calls, n)) continue;
    const std::string& call = calls[n - 1];
    faults.push_back({n, kWindowsIoDevice, false, false});
    faults.push_back({n, kWindowsIoDevice, false, true});
    if (call == "Write") {
      faults.push_back({n, kWindowsDiskFull, false, false});
      faults.push_back({n, kWindowsDiskFull, true, false});
    }
    if (call == "Sync write" || call == "Close write" || call == "Truncate" || call == "Reserve") {
      faults.push_back({n, kWindowsDiskFull, false, false});
    }
    if (call == "Open read" || call == "Open write" || call == "Move" || call == "Delete") {
      faults.push_back({n, kWindowsSharingViolation, false, false, true});
    }
    if (call == "Move" || call == "Delete") {
      faults.push_back({n, kWindowsLockViolation, false, false, true});
    }
    // Another program that holds the file for a moment as it is looked up,
    // as its ACL is read, or that has locked the range read or written.
    if (call == "FindFirst" || call == "GetSecurity") {
      faults.push_back({n, kWindowsSharingViolation, false, false, true});
    }
    if (call == "Read" || call == "Write") {
      faults.push_back({n, kWindowsLockViolation, false, false, true});
    }
    // Access denied to a file that is there and may be written: one being
    // deleted, as far as the program can tell, which it waits for too.
    if (call == "Open read") faults.push_back({n, kWindowsAccessDenied, false, false, true});
  }
  return faults;
}

// A call that writes bytes into a file: a write, or a copy of a range of
// the old list into the new one inside the system (copy_file_range).
bool IsWrite(const std::string& call) {
  return call == "Write" || call == "CopyRange";
}

// A call that puts a new file in the place of the old one: a rename (on
// Windows MoveFileExW).
bool IsRename(const std::string& call) {
  return call == (OnWindows() ? "Move" : "Rename");
}

// How many files the flow writes whole, each by a new file renamed over it.
std::size_t RenamesOf(Flow flow) {
  switch (flow) {
    case Flow::kConfigure:
      return 2;  // kelvo.cfg and kelvo.dat
    case Flow::kInstall:
    case Flow::kUninstall:
      return 1;  // the list
    case Flow::kInstallInPlace:
    case Flow::kUninstallInPlace:
      return 0;  // the list is written in place
  }
  return 0;
}

// Every rename of a new file comes after the file's last write and a flush
// of it, and the flush of its directory follows before anything else is
// written; empty when the trace shows that. (The new list may stay open
// across its rename, held against other programs' opens while what the old
// one grew by goes in; every other new file is closed before it.) Windows
// has no flush of a directory: a move there is made with
// MOVEFILE_WRITE_THROUGH, and the journal of NTFS holds its directory
// entries.
std::string CheckDurableRenames(const std::vector<std::string>& calls) {
  std::ostringstream problems;
  for (std::size_t r = 0; r < calls.size(); ++r) {
    if (!IsRename(calls[r])) continue;
    std::size_t open = r;
    while (open > 0 && calls[open] != "Open write") --open;
    bool written = false;
    bool flushed = false;
    for (std::size_t i = open; i < r; ++i) {
      if (IsWrite(calls[i])) written = true;
      if (IsWrite(calls[i])) flushed = false;
      if (calls[i] == "Sync write") flushed = true;
    }
    if (!written) problems << "call " << r + 1 << ": a rename with no write of the new file\n";
    if (!flushed)
      problems << "call " << r + 1 << ": renamed without a flush after the last write\n";
    bool directory_flushed = OnWindows();
    for (std::size_t i = r + 1; i < calls.size() && calls[i] != "Open write" && !IsRename(calls[i]);
         ++i) {
      if (calls[i] == "Sync dir") directory_flushed = true;
    }
    if (!directory_flushed) problems << "call " << r + 1 << ": no flush of the directory after\n";
  }
  return problems.str();
}

TEST_P(FaultInjection, EveryCallFailingEndsCleanlyOrInTheFailureStop) {
  const ShardCase<Flow>& c = GetParam();
  if (OnWindows() && c.flow == Flow::kUninstallInPlace) {
    GTEST_SKIP() << "on Windows the writing in place is swept by InstallWithNoticeInPlace, "
                    "with the same calls: each run under wine costs a tenth of a second";
  }
  ASSERT_TRUE(ReadyToRun(FaultyProgram())) << "cannot run " << FaultyProgram();
  TempDir traces;

  // The clean run: it ends normally with every file whole, and counts.
  std::vector<std::string> calls;
  {
    FlowDir d(c.flow);
    const RunOutcome run = RunFlow(c.flow, d.dir.path(), Fault{}, traces / "clean");
    ASSERT_TRUE(run.status && run.status->exited && run.status->code == 0) << run.screen;
    for (const FlowFile& f : d.files) {
      const std::string path = d.dir / f.path;
      EXPECT_EQ(PathExists(path) ? std::optional<std::string>(ReadFileBytes(path)) : std::nullopt,
                f.after)
          << f.path;
    }
    EXPECT_TRUE(HiddenEntries(d, c.flow).empty());
    calls = run.calls;
  }
  ASSERT_GT(calls.size(), 10u);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), IsRename),
            static_cast<std::ptrdiff_t>(RenamesOf(c.flow)));
  EXPECT_EQ(CheckDurableRenames(calls), "");

  const std::vector<Fault> faults = FaultsFor(calls);
  int injected = 0;
  int stops = 0;
  int copies_refused = 0;  // copy_file_range refused: the fallback read and wrote
  for (std::size_t i = static_cast<std::size_t>(c.shard); i < faults.size();
       i += static_cast<std::size_t>(c.shards)) {
    const Fault& fault = faults[i];
    FlowDir d(c.flow);
    const std::string trace = traces / ("run" + std::to_string(i));
    const RunOutcome run = RunFlow(c.flow, d.dir.path(), fault, trace);
    ++injected;
    if (run.status && run.status->code != 0) ++stops;
    if (fault.made_up_for && calls[fault.at - 1] == "CopyRange") ++copies_refused;
    const std::string problems = CheckRun(c.flow, d, fault, run, calls);
    EXPECT_TRUE(problems.empty()) << FlowName(c.flow) << ", " << fault << " ("
                                  << calls[fault.at - 1] << "):\n"
                                  << problems;
  }
  std::cout << FlowName(c.flow) << " shard " << c.shard << ": " << calls.size()
            << " system calls in the flow, " << injected
            << " faults injected (transient and persistent), " << stops
            << " ended in the failure stop, " << copies_refused
            << " refusals of copy_file_range (CopyRange) made up for by its fallback, read "
               "and write\n";
  RecordProperty("faults_injected", injected);
}

INSTANTIATE_TEST_SUITE_P(Flows, FaultInjection,
                         ::testing::ValuesIn(Shards<Flow>({{Flow::kConfigure, 4},
                                                           {Flow::kInstall, 1},
                                                           {Flow::kUninstall, 1},
                                                           {Flow::kInstallInPlace, 1},
                                                           {Flow::kUninstallInPlace, 1}})),
                         ShardName<Flow>);

}  // namespace
}  // namespace e2e
