// Fuzz target: the text-file reading layer against the plain reading rules.
//
// Input: one mode byte, then the bytes of the file. A mode byte of 0xF0 or
// more (k = its low four bits) puts a filler line before the bytes, sized so
// that the reading layer's 64 KiB read block ends k bytes into them; every
// other mode byte leaves the file as the bytes alone. (A padded input costs
// some hundred times a plain one, hence the narrow range.) The file is read three
// ways: ReadTextLine with AtEndOfText, as the list and the configuration are
// read; ReadWholeTextLine; and RemainderAfterEndMark once the end is reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/file_access.h"
#include "support/scratch_dir.h"
#include "support/text_model.h"

namespace {

using fuzz::Require;

constexpr std::size_t kReadBlock = std::size_t{64} * 1024;
constexpr std::size_t kShortMax = 255;
const char* const kFileName = "text.txt";

std::string FileBytes(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return std::string();
  const std::uint8_t mode = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode < 0xF0) return rest;
  // One long line ended by a CR, so that an LF first in the rest belongs to it
  // across the block boundary when k is 0.
  const std::size_t filler = kReadBlock - (mode & 0x0F);
  std::string bytes(filler - 1, 'a');
  bytes.push_back('\r');
  return bytes + rest;
}

// ReadTextLine and AtEndOfText, then reads past the end, then the tail.
void CheckShortLines(const fuzz::TextModel& model, std::size_t size) {
  files::TextFile file;
  files::OpenTextForReading(file, kFileName);
  Require(files::TextFileSize(file) == size, "TextFileSize gives the file's size");
  std::size_t n = 0;
  for (;;) {
    const std::string line = files::ReadTextLine(file);
    Require(n < model.lines.size(), "no more lines than the text holds");
    Require(line == model.lines[n].substr(0, kShortMax), "ReadTextLine gives the first 255");
    ++n;
    const bool at_end = files::AtEndOfText(file);
    Require(at_end == (n == model.lines.size()), "AtEndOfText true right after the last line");
    if (at_end) break;
  }
  for (int i = 0; i < 2; ++i) {
    Require(files::ReadTextLine(file).empty(), "reading at the end gives the empty text");
    Require(files::AtEndOfText(file), "the end stays the end");
  }
  Require(files::RemainderAfterEndMark(file) == model.tail, "the remainder is the tail");
  Require(files::AtEndOfText(file), "at the end after the remainder");
  Require(files::ReadTextLine(file).empty(), "nothing to read after the remainder");
  Require(files::RemainderAfterEndMark(file).empty(), "the remainder is given once");
  files::CloseTextFile(file);
}

// ReadWholeTextLine, with AtEndOfText asked twice each time, then the tail.
void CheckWholeLines(const fuzz::TextModel& model) {
  files::TextFile file;
  files::OpenTextForReading(file, kFileName);
  std::size_t n = 0;
  for (;;) {
    const std::string line = files::ReadWholeTextLine(file);
    Require(n < model.lines.size(), "no more whole lines than the text holds");
    Require(line == model.lines[n], "ReadWholeTextLine gives the line whole");
    ++n;
    const bool at_end = files::AtEndOfText(file);
    Require(files::AtEndOfText(file) == at_end, "AtEndOfText consumes nothing");
    Require(at_end == (n == model.lines.size()), "AtEndOfText after the last whole line");
    if (at_end) break;
  }
  Require(files::RemainderAfterEndMark(file) == model.tail, "the tail after whole lines");
  files::CloseTextFile(file);
}

// The daily-log notice twice over: more than one 128-byte block.
void CheckAppending(const std::string& before) {
  const std::string lines[] = {"`@  There was talk of the `$Kelvothars `@castle being found today!",
                               "`.                                `2-`0=`2-`0=`2-`0=`2-"};
  files::TextFile file;
  files::OpenTextForAppending(file, kFileName);
  std::string added;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& line : lines) {
      files::WriteTextLine(file, line);
      added += line + "\r\n";
    }
  }
  files::CloseTextFile(file);
  const std::size_t search_from = before.size() > 128 ? before.size() - 128 : 0;
  const std::size_t mark = before.find('\x1A', search_from);
  const std::string kept = mark == std::string::npos ? before : before.substr(0, mark);
  Require(fuzz::ReadWholeFile(kFileName) == kept + added,
          "appending cuts away a mark among the last 128 bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool entered = (fuzz::EnterScratchDir(), true);
  (void)entered;
  const std::string bytes = FileBytes(data, size);
  fuzz::WriteWholeFile(kFileName, bytes);
  const fuzz::TextModel model = fuzz::SplitText(bytes);
  CheckShortLines(model, bytes.size());
  CheckWholeLines(model);
  CheckAppending(bytes);
  return 0;
}
