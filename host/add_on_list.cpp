#include "host/add_on_list.h"

#include <algorithm>

#include "files/aligned_block.h"
#include "files/dos_path_text.h"
#include "files/host_calls.h"
#include "files/old_file.h"
#include "files/program_end.h"
#include "files/rewrite.h"
#include "files/text_format.h"
#include "setup/settings.h"

namespace host {

namespace {

// The list is read in blocks of this size: what Install and Uninstall hold
// of it, whatever its size.
constexpr std::size_t kListBlockSize = std::size_t{1} << 20;

std::string AddOnListPath() {
  return files::JoinDosPath(setup::settings.LordDir, "3rdparty.dat");
}

files::ContentPiece OldBytes(std::uint64_t begin, std::uint64_t end, bool as_lines) {
  return files::ContentPiece{{}, true, begin, end - begin, as_lines};
}

// The old lines [begin, end), each to end in CR LF: the runs of lines that
// end so already go as they stand (copied inside the system, no second
// look at them), and only the stretch from the first line that ends
// otherwise to the end of the last such line is written line by line.
void AddOldLines(ListPlan& plan, const ListFacts& facts, std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return;
  if (facts.first_other_end == kNoLine || facts.first_other_end >= end ||
      facts.last_other_next <= begin) {
    plan.pieces.push_back(OldBytes(begin, end, false));
    return;
  }
  const std::uint64_t odd_begin = std::max(begin, facts.first_other_end);
  const std::uint64_t odd_end = std::min(end, facts.last_other_next);
  if (begin < odd_begin) plan.pieces.push_back(OldBytes(begin, odd_begin, false));
  plan.pieces.push_back(OldBytes(odd_begin, odd_end, true));
  if (odd_end < end) plan.pieces.push_back(OldBytes(odd_end, end, false));
}

files::ContentPiece NewText(std::string text) {
  return files::ContentPiece{std::move(text), false, 0, 0, false};
}

// What stands from the end-of-file mark on, if anything, kept behind the lines.
void AddTail(ListPlan& plan, const ListFacts& facts) {
  if (facts.readable < facts.size) {
    plan.pieces.push_back({{}, true, facts.readable, facts.size - facts.readable, false});
  }
}

}  // namespace

bool HasMarker(std::string_view line) {
  return line.substr(0, console::kShortStringMax).find(kMarker) != std::string_view::npos;
}

bool IsCommentLine(std::string_view line) {
  return !line.empty() && line.front() == ';';
}

AddOnEntry MakeAddOnEntry() {
  const setup::Settings& s = setup::settings;
  return AddOnEntry{console::JoinShort(console::JoinShort(s.GameDir, "KELVO * "), s.LordDir),
                    "`@The castle of the `$Kelvothar"};
}

ListPlan PlanInstall(const ListFacts& facts, const AddOnEntry& entry) {
  if (facts.has_marker) return ListPlan{ListVerdict::kAlreadyInstalled, {}};
  if (facts.counted_lines > kMaxCountedLines) return ListPlan{ListVerdict::kFull, {}};
  ListPlan plan;
  // An empty text is one empty line, which is written too.
  if (facts.readable == 0) plan.pieces.push_back(NewText("\r\n"));
  AddOldLines(plan, facts, 0, facts.readable);
  plan.pieces.push_back(NewText(entry.CommandLine + "\r\n" + entry.TitleLine + "\r\n"));
  AddTail(plan, facts);
  return plan;
}

ListPlan PlanUninstall(const ListFacts& facts) {
  if (!facts.has_marker) return ListPlan{ListVerdict::kNotInstalled, {}};
  // The last marker line goes, and the line right after it, whatever it
  // holds: the entry's title line when the entry is whole.
  const std::uint64_t found_start = facts.marker_start;
  const std::uint64_t removed_end = facts.removed_end;
  ListPlan plan;
  AddOldLines(plan, facts, 0, found_start);
  AddOldLines(plan, facts, removed_end, facts.readable);
  AddTail(plan, facts);
  return plan;
}

ListPlan PlanInstall(std::string_view list, const AddOnEntry& entry) {
  return PlanInstall(ScanWholeList(list, true), entry);
}

ListPlan PlanUninstall(std::string_view list) {
  return PlanUninstall(ScanWholeList(list, false));
}

namespace {

// The facts of the list, read block by block into `block`.
ListFacts ScanAddOnList(files::OldFile& list, ListEdit edit, char* block) {
  ListScan scan;
  scan.for_install = edit == ListEdit::kInstall;
  std::uint64_t read = 0;
  for (;;) {
    const std::size_t got = files::ReadNextBlock(list, block, kListBlockSize);
    if (got == 0) break;
    read += got;
    if (!ScanListBlock(scan, block, got)) break;
  }
  // Behind an end-of-file mark the list is not read: its size is the one it
  // had when opened (a list that changed since is not written over).
  const auto size_as_opened =
      static_cast<std::uint64_t>(std::max<std::int64_t>(list.read_as.size, 0));
  return FinishListScan(scan, scan.ended ? std::max(read, size_as_opened) : read);
}

}  // namespace

ListVerdict EditAddOnList(ListEdit edit, files::Where where) {
  const files::AlignedBlock block(kListBlockSize);
  int wait_ms = kFirstListEditWaitMs;
  for (int attempt = 1; attempt <= kListEditAttempts; ++attempt) {
    if (attempt > 1) {
      files::host::Pause(wait_ms);
      wait_ms *= 2;
    }
    // Found anew each time: read, planned and written at the one place found.
    files::OldFile list = files::OpenOrdinaryFile(AddOnListPath());
    const ListFacts facts = ScanAddOnList(list, edit, block.data);
    const ListPlan plan =
        edit == ListEdit::kInstall ? PlanInstall(facts, MakeAddOnEntry()) : PlanUninstall(facts);
    const bool written =
        plan.verdict == ListVerdict::kWrite && files::RewriteFromPieces(list, plan.pieces);
    files::CloseOldFile(list);
    if (plan.verdict != ListVerdict::kWrite || written) return plan.verdict;
  }
  files::FailureStop(files::kAccessDenied, where);
}

}  // namespace host
