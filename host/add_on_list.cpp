#include "host/add_on_list.h"

#include <algorithm>
#include <memory>

#include "files/host_calls.h"
#include "files/program_end.h"
#include "files/text_format.h"
#include "files/whole_file.h"
#include "setup/settings.h"

namespace host {

namespace {

// The list is read in blocks of this size: what Install and Uninstall hold
// of it, whatever its size.
constexpr std::size_t kListBlockSize = std::size_t{1} << 20;

console::ShortString AddOnListPath() {
  return console::JoinShort(setup::settings.LordDir, "3rdparty.dat");
}

// Lines of the old bytes: as they stand when every one of them already ends
// in CR LF (no second look at them while writing), else each written with
// CR LF.
ListPiece OldLines(std::uint64_t offset, std::uint64_t size, bool all_end_in_cr_lf) {
  return ListPiece{true, offset, size, {}, !all_end_in_cr_lf};
}

ListPiece NewText(std::string text) {
  return ListPiece{false, 0, 0, std::move(text), false};
}

// What stands from the end-of-file mark on, if anything, kept behind the lines.
void AddTail(ListPlan& plan, const ListFacts& facts) {
  if (facts.readable < facts.size) {
    plan.pieces.push_back({true, facts.readable, facts.size - facts.readable, {}, false});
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
  plan.pieces.push_back(facts.readable == 0
                            ? NewText("\r\n")
                            : OldLines(0, facts.readable, facts.first_other_end == kNoLine));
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
  if (found_start > 0) {
    const bool before_all_end_in_cr_lf =
        facts.first_other_end == kNoLine || facts.first_other_end >= found_start;
    plan.pieces.push_back(OldLines(0, found_start, before_all_end_in_cr_lf));
  }
  if (removed_end < facts.readable) {
    const bool after_all_end_in_cr_lf =
        facts.last_other_end == kNoLine || facts.last_other_end < removed_end;
    plan.pieces.push_back(
        OldLines(removed_end, facts.readable - removed_end, after_all_end_in_cr_lf));
  }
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

// The facts of the list open as `list`, read block by block into `block`;
// `read_as` is the list as it was opened.
ListFacts ScanAddOnList(files::host::File list, ListEdit edit, char* block,
                        const files::FileIdentity& read_as) {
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
  const auto size_as_opened = static_cast<std::uint64_t>(std::max<std::int64_t>(read_as.size, 0));
  return FinishListScan(scan, scan.ended ? std::max(read, size_as_opened) : read);
}

// Writes the plan's new content over the list, its old bytes copied from
// the list open as `list`, unless the list changed since it was read as
// `read_as`: then the answer is false, and nothing is written.
bool WriteAddOnList(files::host::File& list, const ListPlan& plan,
                    const files::FileIdentity& read_as) {
  std::vector<files::FilePiece> pieces;
  pieces.reserve(plan.pieces.size());
  for (const ListPiece& piece : plan.pieces) {
    pieces.push_back({piece.text, piece.from_old, piece.offset, piece.size, piece.as_lines});
  }
  return files::WriteFileFromPieces(AddOnListPath(), pieces, list, files::Where(), read_as);
}

}  // namespace

ListVerdict EditAddOnList(ListEdit edit, files::Where where) {
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kListBlockSize);
  int wait_ms = kFirstListEditWaitMs;
  for (int attempt = 1; attempt <= kListEditAttempts; ++attempt) {
    if (attempt > 1) {
      files::host::Pause(wait_ms);
      wait_ms *= 2;
    }
    files::FileIdentity read_as;
    files::host::File list = files::OpenForBlocks(AddOnListPath(), files::Where(), &read_as);
    const ListFacts facts = ScanAddOnList(list, edit, block.get(), read_as);
    const ListPlan plan =
        edit == ListEdit::kInstall ? PlanInstall(facts, MakeAddOnEntry()) : PlanUninstall(facts);
    const bool written = plan.verdict == ListVerdict::kWrite && WriteAddOnList(list, plan, read_as);
    if (list.IsOpen()) (void)files::host::Close(list);  // only read: nothing is lost if this fails
    if (plan.verdict != ListVerdict::kWrite || written) return plan.verdict;
  }
  files::FailureStop(files::kAccessDenied, where);
}

}  // namespace host
