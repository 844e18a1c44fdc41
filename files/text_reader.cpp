#include "files/text_reader.h"

#include <algorithm>
#include <cstring>

#include "console/ending.h"
#include "files/error_numbers.h"
#include "files/old_file.h"
#include "files/program_end.h"
#include "files/text_format.h"

namespace files {

namespace {

constexpr std::size_t kReadBlockSize = std::size_t{64} * 1024;

// Makes sure a byte is ahead of the reading position, if the file has one.
bool FillBlock(TextReader& reader, Where where) {
  if (reader.position < reader.length) return true;
  if (reader.exhausted) return false;
  if (reader.block.size() != kReadBlockSize) reader.block.resize(kReadBlockSize);
  // The interrupt key is acted on between the blocks: a line of a terabyte
  // is skipped block by block, and the program still ends at once.
  console::EndIfInterrupted();
  std::size_t got = 0;
  const HostError error = host::Read(reader.file, reader.block.data(), reader.block.size(), got);
  if (Failed(error)) FailOnHostError(error, FileOp::kRead, where);
  reader.position = 0;
  reader.length = got;
  if (got == 0) reader.exhausted = true;
  return got > 0;
}

bool NextByteIs(TextReader& reader, char byte, Where where) {
  return FillBlock(reader, where) && reader.block[reader.position] == byte;
}

// Where the line that starts at `begin` stops: at its CR or the end-of-file
// mark, or at `end` when neither comes before it.
const char* LineStop(const char* begin, const char* end) {
  const auto size = static_cast<std::size_t>(end - begin);
  if (size == 0) return end;
  const void* cr = std::memchr(begin, kCr, size);
  const char* stop = cr != nullptr ? static_cast<const char*>(cr) : end;
  const void* mark = std::memchr(begin, kEndOfFileMark, static_cast<std::size_t>(stop - begin));
  return mark != nullptr ? static_cast<const char*>(mark) : stop;
}

// Passes over a CR and an LF right after it.
void SkipLineEnd(TextReader& reader, Where where) {
  if (NextByteIs(reader, kCr, where)) {
    ++reader.position;
    if (NextByteIs(reader, kLf, where)) ++reader.position;
  }
}

}  // namespace

void OpenTextForReading(TextReader& reader, std::string_view path, Where where) {
  CloseTextFile(reader);
  reader = TextReader{};
  OldFile opened = OpenOrdinaryFile(path, where);
  reader.file = opened.file;
}

console::ShortString ReadTextLine(TextReader& reader, Where where) {
  console::ShortString line;
  while (FillBlock(reader, where)) {
    const char* begin = reader.block.data() + reader.position;
    const char* end = reader.block.data() + reader.length;
    const char* stop = LineStop(begin, end);
    const std::size_t room = console::kShortStringMax - line.size();
    line.append(begin, std::min(room, static_cast<std::size_t>(stop - begin)));
    reader.position += static_cast<std::size_t>(stop - begin);
    if (stop != end) break;
  }
  SkipLineEnd(reader, where);
  return line;
}

bool AtEndOfText(TextReader& reader, Where where) {
  return !FillBlock(reader, where) || reader.block[reader.position] == kEndOfFileMark;
}

void CloseTextFile(TextReader& reader) {
  if (reader.file.IsOpen()) (void)host::Close(reader.file);
}

}  // namespace files
