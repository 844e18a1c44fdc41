#include "host/add_on_list.h"

#include "files/host_calls.h"
#include "files/program_end.h"
#include "files/text_format.h"
#include "files/whole_file.h"
#include "setup/settings.h"

namespace host {

namespace {

constexpr std::string_view kMarker = "KELVO";

console::ShortString AddOnListPath() {
  return console::JoinShort(setup::settings.LordDir, "3rdparty.dat");
}

// Lines of the old bytes: as they stand when every one of them already ends
// in CR LF (no second look at them while writing), else each written with
// CR LF.
ListPiece OldLines(std::size_t offset, std::size_t size, bool all_end_in_cr_lf) {
  return ListPiece{true, offset, size, {}, !all_end_in_cr_lf};
}

bool EndsInCrLf(const files::TextLine& line, std::size_t pos) {
  return line.next == pos + line.text.size() + 2;
}

constexpr std::size_t kNone = std::string_view::npos;

ListPiece NewText(std::string text) {
  return ListPiece{false, 0, 0, std::move(text), false};
}

// What stands from the end-of-file mark on, if anything, kept behind the lines.
void AddTail(ListPlan& plan, std::string_view list, std::size_t readable) {
  if (readable < list.size())
    plan.pieces.push_back({true, readable, list.size() - readable, {}, false});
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

ListPlan PlanInstall(std::string_view list, const AddOnEntry& entry) {
  const std::string_view readable = list.substr(0, files::ReadableLength(list));
  // Counted without a limit of its own, so no number of lines can wrap it
  // round to a small count.
  std::size_t counted_lines = 0;
  bool all_end_in_cr_lf = true;
  std::size_t pos = 0;
  do {
    const files::TextLine line = files::LineAt(readable, pos);
    if (HasMarker(line.text)) return ListPlan{ListVerdict::kAlreadyInstalled, {}};
    if (!IsCommentLine(line.text)) ++counted_lines;
    all_end_in_cr_lf = all_end_in_cr_lf && EndsInCrLf(line, pos);
    pos = line.next;
  } while (pos < readable.size());
  if (counted_lines > kMaxCountedLines) return ListPlan{ListVerdict::kFull, {}};

  ListPlan plan;
  // An empty text is one empty line, which is written too.
  plan.pieces.push_back(readable.empty() ? NewText("\r\n")
                                         : OldLines(0, readable.size(), all_end_in_cr_lf));
  plan.pieces.push_back(NewText(entry.CommandLine + "\r\n" + entry.TitleLine + "\r\n"));
  AddTail(plan, list, readable.size());
  return plan;
}

ListPlan PlanUninstall(std::string_view list) {
  const std::string_view readable = list.substr(0, files::ReadableLength(list));
  bool found = false;
  std::size_t found_start = 0;  // where the last marker line starts
  std::size_t found_next = 0;   // where the line after it starts
  // Where the first and the last line start that does not end in CR LF.
  std::size_t first_other_end = kNone;
  std::size_t last_other_end = kNone;
  std::size_t pos = 0;
  do {
    const files::TextLine line = files::LineAt(readable, pos);
    if (HasMarker(line.text)) {
      found = true;
      found_start = pos;
      found_next = line.next;
    }
    if (!EndsInCrLf(line, pos)) {
      if (first_other_end == kNone) first_other_end = pos;
      last_other_end = pos;
    }
    pos = line.next;
  } while (pos < readable.size());
  if (!found) return ListPlan{ListVerdict::kNotInstalled, {}};

  // The last marker line goes, and the line right after it, whatever it
  // holds: the entry's title line when the entry is whole.
  const std::size_t removed_end =
      found_next < readable.size() ? files::LineAt(readable, found_next).next : found_next;
  ListPlan plan;
  if (found_start > 0) {
    const bool before_all_end_in_cr_lf = first_other_end == kNone || first_other_end >= found_start;
    plan.pieces.push_back(OldLines(0, found_start, before_all_end_in_cr_lf));
  }
  if (removed_end < readable.size()) {
    const bool after_all_end_in_cr_lf = last_other_end == kNone || last_other_end < removed_end;
    plan.pieces.push_back(
        OldLines(removed_end, readable.size() - removed_end, after_all_end_in_cr_lf));
  }
  AddTail(plan, list, readable.size());
  return plan;
}

namespace {

// Writes the plan's new content over the list whose old bytes are `list`,
// unless the list changed since it was read as `read_as`: then the answer is
// false, and nothing is written.
bool WriteAddOnList(std::string_view list, const ListPlan& plan,
                    const files::FileIdentity& read_as) {
  std::vector<files::ContentPiece> pieces;
  for (const ListPiece& piece : plan.pieces) {
    pieces.push_back(
        {piece.from_old ? list.substr(piece.offset, piece.size) : std::string_view(piece.text),
         piece.as_lines});
  }
  return files::WriteWholeFile(AddOnListPath(), pieces, files::Where(), read_as);
}

}  // namespace

ListVerdict EditAddOnList(ListEdit edit, files::Where where) {
  int wait_ms = kFirstListEditWaitMs;
  for (int attempt = 1; attempt <= kListEditAttempts; ++attempt) {
    if (attempt > 1) {
      files::host::Pause(wait_ms);
      wait_ms *= 2;
    }
    // The list's bytes go once the attempt is over.
    files::FileIdentity read_as;
    const files::FileBytes read = files::ReadWholeFile(AddOnListPath(), files::Where(), &read_as);
    const std::string_view list = read.view();
    const ListPlan plan =
        edit == ListEdit::kInstall ? PlanInstall(list, MakeAddOnEntry()) : PlanUninstall(list);
    if (plan.verdict != ListVerdict::kWrite) return plan.verdict;
    if (WriteAddOnList(list, plan, read_as)) return ListVerdict::kWrite;
  }
  files::FailureStop(files::kAccessDenied, where);
}

}  // namespace host
