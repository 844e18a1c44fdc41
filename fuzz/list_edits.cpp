// Fuzz target: Install and Uninstall on LORD's add-on list.
//
// Input: the bytes of 3RDPARTY.DAT, in a scratch directory that is the
// current directory, with the settings empty (Configure not run). The list's
// lines are worked out by the plain reading rules, and the two plans and each
// command's outcome are held against them:
// - Install on a list without a marker line: the lines (whole, each with
//   CR LF), then the entry's two lines, then the tail from the first Ctrl-Z on.
// - Install on a list with a marker line: the file is left as it was.
// - Uninstall: the last marker line and the line after it are gone, every
//   other line is back in its place; after an Install, the original lines.
// The commands' ends of the program (a full list, no entry) are not reached:
// a full list is only planned, and Uninstall runs only on a list with a
// marker line. Should either end come all the same, the fuzzer reports the
// exit as a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "host/add_on_list.h"
#include "host/install.h"
#include "host/uninstall.h"
#include "setup/settings.h"
#include "support/rendered_list.h"
#include "support/scratch_dir.h"
#include "support/text_model.h"
#include "unit/support/fake_terminal.h"

namespace {

using fuzz::Require;

const std::string kListName = "3RDPARTY.DAT";
const std::string kCommandLine = "KELVO * ";  // GameDir, "KELVO * ", LordDir, both empty
const std::string kTitleLine = "`@The castle of the `$Kelvothar";
constexpr std::size_t kMaxCounted = 16;

bool IsMarkerLine(const std::string& line) {
  return line.substr(0, 255).find("KELVO") != std::string::npos;
}

struct ListFacts {
  fuzz::TextModel text;
  std::size_t first_marker = 0;  // numbered from 1; 0 for none
  std::size_t last_marker = 0;
  std::size_t counted_before_marker = 0;  // counted lines Install sees
};

ListFacts Examine(std::string_view bytes) {
  ListFacts facts;
  facts.text = fuzz::SplitText(bytes);
  for (std::size_t i = 0; i < facts.text.lines.size(); ++i) {
    const std::string& line = facts.text.lines[i];
    if (IsMarkerLine(line)) {
      if (facts.first_marker == 0) facts.first_marker = i + 1;
      facts.last_marker = i + 1;
    } else if (facts.first_marker == 0 && (line.empty() || line[0] != ';')) {
      ++facts.counted_before_marker;
    }
  }
  return facts;
}

// A fresh scripted console with these key presses waiting, one read each.
void StartConsole(std::initializer_list<const char*> keys) {
  fake_terminal::Reset();
  fake_terminal::State& terminal = fake_terminal::Get();
  terminal.stream_mode = true;
  terminal.utf8 = false;
  for (const char* key : keys) terminal.input.emplace_back(key);
  console::InitConsole();
  setup::settings = setup::Settings{};
}

bool ScreenShows(std::string_view text) {
  return fake_terminal::Get().output.find(text) != std::string::npos;
}

// Only the list is left in the directory: no new file left behind.
void RequireOnlyTheList() {
  const std::vector<std::string> entries = fuzz::ScratchEntries();
  Require(entries.size() == 1 && entries[0] == kListName, "only the list in the directory");
}

std::string Installed(const fuzz::TextModel& text) {
  std::vector<std::string> lines = text.lines;
  lines.push_back(kCommandLine);
  lines.push_back(kTitleLine);
  return fuzz::JoinText(lines, text.tail);
}

std::string Uninstalled(const ListFacts& facts) {
  std::vector<std::string> lines;
  for (std::size_t i = 1; i <= facts.text.lines.size(); ++i) {
    if (i != facts.last_marker && i != facts.last_marker + 1) {
      lines.push_back(facts.text.lines[i - 1]);
    }
  }
  return fuzz::JoinText(lines, facts.text.tail);
}

// The plans, as pure functions of the bytes, against the plain rules.
void CheckPlans(const ListFacts& facts, const std::string& bytes) {
  const host::AddOnEntry entry = host::MakeAddOnEntry();
  Require(entry.CommandLine == kCommandLine && entry.TitleLine == kTitleLine, "the entry");
  const host::ListPlan install = host::PlanInstall(bytes, entry);
  if (facts.first_marker != 0) {
    Require(install.verdict == host::ListVerdict::kAlreadyInstalled, "a marker: installed");
  } else if (facts.counted_before_marker > kMaxCounted) {
    Require(install.verdict == host::ListVerdict::kFull, "more than 16 counted lines: full");
  } else {
    Require(install.verdict == host::ListVerdict::kWrite, "room: the entry is written");
    Require(test_support::RenderedPlan(bytes, install) == Installed(facts.text),
            "Install's plan: the lines, the entry, the tail");
  }
  const host::ListPlan uninstall = host::PlanUninstall(bytes);
  if (facts.last_marker == 0) {
    Require(uninstall.verdict == host::ListVerdict::kNotInstalled, "no marker: not installed");
  } else {
    Require(uninstall.verdict == host::ListVerdict::kWrite, "a marker: the list is written");
    Require(test_support::RenderedPlan(bytes, uninstall) == Uninstalled(facts),
            "Uninstall's plan: all but the last marker line and the one after it");
  }
}

void RunUninstall(const std::string& expected) {
  StartConsole({" "});
  host::Uninstall();
  Require(fake_terminal::Get().input.empty(), "Uninstall waits for the MORE key");
  Require(ScreenShows("Uninstalled!"), "Uninstall says so");
  Require(fuzz::ReadWholeFile(kListName) == expected, "Uninstall drops the last entry");
  RequireOnlyTheList();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool entered = (fuzz::EnterScratchDir(), true);
  (void)entered;
  const std::string original(reinterpret_cast<const char*>(data), size);
  const ListFacts facts = Examine(original);
  fuzz::WriteWholeFile(kListName, original);
  CheckPlans(facts, original);

  if (facts.first_marker != 0) {
    StartConsole({"n", " "});
    host::Install();
    Require(fake_terminal::Get().input.size() == 2, "Install asks nothing when installed");
    Require(!ScreenShows("Installed!"), "Install says nothing when installed");
    Require(fuzz::ReadWholeFile(kListName) == original, "Install leaves an entry as it is");
    RequireOnlyTheList();
    RunUninstall(Uninstalled(facts));
    return 0;
  }

  if (facts.counted_before_marker <= kMaxCounted) {
    StartConsole({"n", " "});
    host::Install();
    Require(fake_terminal::Get().input.empty(), "Install asks and shows MORE");
    Require(ScreenShows("Installed!"), "Install says so");
  } else {
    // Full: put the entry in as Install would without the limit.
    fuzz::WriteWholeFile(kListName, Installed(facts.text));
  }
  Require(fuzz::ReadWholeFile(kListName) == Installed(facts.text), "Install appends the entry");
  RequireOnlyTheList();
  RunUninstall(fuzz::JoinText(facts.text.lines, facts.text.tail));
  return 0;
}
