#include "host/add_on_list.h"

#include <cstring>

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

std::size_t CountCarriageReturns(std::string_view text) {
  std::size_t count = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
    if (cr == nullptr) break;
    ++count;
    p = static_cast<const char*>(cr) + 1;
  }
  return count;
}

// True when the line lies in the source and is followed there by CR LF.
bool WrittenAsInSource(std::string_view line, std::string_view source) {
  const char* begin = source.data();
  const char* end = begin + source.size();
  return !source.empty() && line.data() >= begin && line.data() <= end &&
         static_cast<std::size_t>(end - line.data()) >= line.size() + 2 &&
         line.data()[line.size()] == '\r' && line.data()[line.size() + 1] == '\n';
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
  files::LoadRestOfTextFile(file);
  // Room for every line and the two of the entry that Install adds, so the
  // table never grows by copying.
  list.Lines.reserve(CountCarriageReturns(files::TextAhead(file)) + 3);
  bool ended_by_inspection = false;
  for (;;) {
    list.Lines.push_back(files::ReadTextLineView(file));
    list.LineCount = list.Lines.size();
    if (inspect(list.LineCount, list.Lines.back())) {
      ended_by_inspection = true;
      break;
    }
    if (files::AtEndOfText(file)) break;
  }
  if (!ended_by_inspection) list.Tail = files::RemainderAfterEndMark(file);
  // The views point into the buffer, which moves over whole.
  list.Text = files::TakeTextBuffer(file);
  files::CloseTextFile(file);
  return ended_by_inspection;
}

void WriteAddOnList(const std::vector<std::string_view>& lines, std::string_view tail,
                    std::string_view source) {
  files::TextFile file;
  files::CreateTextFile(file, AddOnListPath(), files::Where(), kListBlockSize);
  std::size_t i = 0;
  while (i < lines.size()) {
    // The longest run of lines, from this one on, that the source holds
    // exactly as they are to be written: each line, CR LF, the next line.
    std::size_t next = i;
    std::string_view run;
    while (next < lines.size() && WrittenAsInSource(lines[next], source)) {
      const char* begin = run.empty() ? lines[next].data() : run.data();
      if (!run.empty() && lines[next].data() != run.data() + run.size()) break;
      run = std::string_view(
          begin, static_cast<std::size_t>(lines[next].data() - begin) + lines[next].size() + 2);
      ++next;
    }
    if (next > i) {
      files::WriteRawText(file, run);
      i = next;
    } else {
      files::WriteTextLine(file, lines[i]);
      ++i;
    }
  }
  if (!tail.empty()) files::WriteRawText(file, tail);
  files::CloseTextFile(file);
}

}  // namespace host
