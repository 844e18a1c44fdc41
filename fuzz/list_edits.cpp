// Fuzz target: Install and Uninstall on LORD's add-on list.
//
// Input: the bytes of 3RDPARTY.DAT, in a scratch directory that is the
// current directory, with the settings empty (Configure not run). The list's
// lines are worked out by the plain reading rules, and each command's outcome
// is held against them:
// - Install on a list without a marker line: the lines (whole, each with
//   CR LF), then the entry's two lines, then the tail from the first Ctrl-Z on.
// - Install on a list with a marker line: the file is left as it was.
// - Uninstall: the last marker line and the line after it are gone, every
//   other line is back in its place; after an Install, the original lines.
// The commands' ends of the program (a full list, no entry) are not reached:
// a full list is read and written through the list's own operations as Install
// would, and Uninstall runs only on a list with a marker line. Should either
// end come all the same, the fuzzer reports the exit as a crash.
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

// The list read whole, by the list's own reading, is the lines and the tail.
void CheckReading(const ListFacts& facts) {
  host::AddOnList list;
  std::size_t seen = 0;
  const bool ended = host::ReadAddOnList(list, [&](std::size_t number, std::string_view line) {
    Require(number == ++seen, "lines handed over in order");
    Require(number <= facts.text.lines.size(), "no line beyond the text");
    Require(line == facts.text.lines[number - 1], "each line handed over whole");
    Require(host::HasMarker(line) == IsMarkerLine(facts.text.lines[number - 1]), "HasMarker");
    return false;
  });
  Require(!ended, "an inspection that never ends the reading");
  Require(list.LineCount == facts.text.lines.size(), "LineCount is the number of lines");
  Require(list.Lines.size() == list.LineCount, "one view per line");
  for (std::size_t i = 0; i < list.LineCount; ++i) {
    Require(list.Lines[i] == facts.text.lines[i], "the lines as read");
  }
  Require(list.Tail == facts.text.tail, "the tail from the end-of-file mark on");
}

void RunUninstall(const std::string& expected) {
  StartConsole({" "});
  host::Uninstall();
  Require(fake_terminal::Get().input.empty(), "Uninstall waits for the MORE key");
  Require(ScreenShows("Uninstalled!"), "Uninstall says so");
  Require(fuzz::ReadWholeFile(kListName) == expected, "Uninstall drops the last entry");
  RequireOnlyTheList();
}

// Install's reading with its inspection, then its writing, without the limit.
void InstallPastTheLimit(const ListFacts& facts) {
  host::AddOnList list;
  std::size_t counted = 0;
  const bool found = host::ReadAddOnList(list, [&](std::size_t, std::string_view line) {
    if (host::HasMarker(line)) return true;
    if (!host::IsCommentLine(line)) ++counted;
    return false;
  });
  Require(!found && counted == facts.counted_before_marker, "Install's count of a full list");
  const host::AddOnEntry entry = host::MakeAddOnEntry();
  Require(entry.CommandLine == kCommandLine && entry.TitleLine == kTitleLine, "the entry");
  list.Lines.push_back(entry.CommandLine);
  list.Lines.push_back(entry.TitleLine);
  host::WriteAddOnList(list.Lines, list.Tail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool entered = (fuzz::EnterScratchDir(), true);
  (void)entered;
  const std::string original(reinterpret_cast<const char*>(data), size);
  const ListFacts facts = Examine(original);
  fuzz::WriteWholeFile(kListName, original);
  CheckReading(facts);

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
    InstallPastTheLimit(facts);
  }
  Require(fuzz::ReadWholeFile(kListName) == Installed(facts.text), "Install appends the entry");
  RequireOnlyTheList();
  RunUninstall(fuzz::JoinText(facts.text.lines, facts.text.tail));
  return 0;
}
