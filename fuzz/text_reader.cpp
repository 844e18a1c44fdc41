// Fuzz target: the text-file reading layer against the plain reading rules.
//
// Input: one mode byte, then the bytes of the file. A mode byte of 0xF0 or
// more (k = its low four bits) puts a filler line before the bytes, sized so
// that the reading layer's 64 KiB read block ends k bytes into them; every
// other mode byte leaves the file as the bytes alone. (A padded input costs
// some hundred times a plain one, hence the narrow range.) The file is read
// with ReadTextLine and AtEndOfText, as the configuration is read, and in
// blocks, as the list is; the text format's lines (LineAt, ReadableLength) and its
// writing as lines (NextLinesChunk) are held against the same rules; then
// the file is appended to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/appended_text.h"
#include "files/old_file.h"
#include "files/text_format.h"
#include "files/text_reader.h"
#include "support/rendered_list.h"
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
void CheckShortLines(const fuzz::TextModel& model) {
  files::TextReader file;
  files::OpenTextForReading(file, kFileName);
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
  files::CloseTextFile(file);
}

// Every byte of the file, read in blocks as the list is; blocks of an odd
// size, so that their edges fall anywhere in a line.
std::string ReadInBlocks() {
  files::OldFile old = files::OpenOrdinaryFile(kFileName);
  std::string read;
  char block[4099];
  for (std::size_t got; (got = files::ReadNextBlock(old, block, sizeof block)) > 0;) {
    read.append(block, got);
  }
  files::CloseOldFile(old);
  return read;
}

// The file read in blocks, then split by the text format's lines; and the
// readable text written as lines.
void CheckWholeText(const fuzz::TextModel& model, const std::string& bytes) {
  Require(ReadInBlocks() == bytes, "ReadNextBlock gives every byte");
  const std::size_t readable_size = files::ReadableLength(bytes);
  Require(bytes.substr(readable_size) == model.tail, "the readable text ends at the first mark");
  const std::string_view readable = std::string_view(bytes).substr(0, readable_size);
  std::size_t n = 0;
  std::size_t pos = 0;
  do {
    const files::TextLine line = files::LineAt(readable, pos);
    Require(n < model.lines.size(), "no more lines than the text holds");
    Require(line.text == model.lines[n], "LineAt gives the line whole");
    Require(line.next > pos || readable.empty(), "each line moves on");
    ++n;
    pos = line.next;
  } while (pos < readable.size());
  Require(n == model.lines.size(), "as many lines as the text holds");
  const std::string as_lines = readable.empty() ? "" : fuzz::JoinText(model.lines, "");
  Require(test_support::RenderedLines(readable) == as_lines, "lines written each with CR LF");
}

// The daily-log notice twice over: more than one 128-byte block.
void CheckAppending(const std::string& before) {
  const std::string lines[] = {"`@  There was talk of the `$Kelvothars `@castle being found today!",
                               "`.                                `2-`0=`2-`0=`2-`0=`2-"};
  files::AppendedText file;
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
  CheckShortLines(model);
  CheckWholeText(model, bytes);
  CheckAppending(bytes);
  return 0;
}
