#include "host/add_on_list.h"

#include "files/file_access.h"
#include "setup/settings.h"

namespace host {

namespace {

constexpr std::string_view kMarker = "KELVO";

// The list is written in one go, with nothing shown between its lines, so it
// can go out in large blocks.
constexpr std::size_t kListBlockSize = std::size_t{64} * 1024;

std::string_view FirstCharacters(std::string_view line) {
  return line.substr(0, console::kShortStringMax);
}

}  // namespace

bool HasMarker(std::string_view line) {
  return FirstCharacters(line).find(kMarker) != std::string_view::npos;
}

bool IsCommentLine(std::string_view line) {
  return !line.empty() && line.front() == ';';
}

AddOnEntry MakeAddOnEntry() {
  const setup::Settings& s = setup::settings;
  return AddOnEntry{console::JoinShort(console::JoinShort(s.GameDir, "KELVO * "), s.LordDir),
                    "`@The castle of the `$Kelvothar"};
}

console::ShortString AddOnListPath() {
  return console::JoinShort(setup::settings.LordDir, "3rdparty.dat");
}

bool ReadAddOnList(AddOnList& list, const LineInspection& inspect) {
  list = AddOnList{};
  files::TextFile file;
  files::OpenTextForReading(file, AddOnListPath());
  // The lines' characters never outgrow the file, so the views stay valid.
  list.Text.reserve(files::TextFileSize(file));
  bool ended_by_inspection = false;
  for (;;) {
    const std::size_t start = list.Text.size();
    files::AppendWholeTextLine(file, list.Text);
    list.Lines.emplace_back(list.Text.data() + start, list.Text.size() - start);
    list.LineCount = list.Lines.size();
    if (inspect(list.LineCount, list.Lines.back())) {
      ended_by_inspection = true;
      break;
    }
    if (files::AtEndOfText(file)) break;
  }
  if (!ended_by_inspection) list.Tail = files::RemainderAfterEndMark(file);
  files::CloseTextFile(file);
  return ended_by_inspection;
}

void WriteAddOnList(const std::vector<std::string_view>& lines, std::string_view tail) {
  files::TextFile file;
  files::CreateTextFile(file, AddOnListPath(), files::Where(), kListBlockSize);
  for (std::string_view line : lines) files::WriteTextLine(file, line);
  if (!tail.empty()) files::WriteRawText(file, tail);
  files::CloseTextFile(file);
}

}  // namespace host
