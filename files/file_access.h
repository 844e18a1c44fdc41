// File access. Every operation but FileExists either succeeds or ends the
// program through the failure stop; none returns an error. Paths are DOS
// paths (see dos_path.h). The last argument of each operation names the place
// in the program that called it, for the failure message.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/short_string.h"
#include "files/replacement.h"
#include "files/where.h"

namespace files {

// Lines written to a text file go out in blocks of this size.
inline constexpr std::size_t kTextBufferSize = 128;

enum class TextState { kClosed, kReading, kWriting };

// Bytes read from a file: held in memory, or the file mapped into memory.
struct TextBuffer {
  std::vector<char> bytes;
  const char* mapped = nullptr;
  std::size_t mapped_size = 0;

  TextBuffer() = default;
  TextBuffer(TextBuffer&& other) noexcept;
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer();

  const char* data() const { return mapped != nullptr ? mapped : bytes.data(); }
  std::size_t size() const { return mapped != nullptr ? mapped_size : bytes.size(); }
};

struct TextFile {
  std::string path;  // host path
  TextState state = TextState::kClosed;
  int fd = -1;

  // Reading: a buffer of the file's bytes ahead of the reading position.
  TextBuffer in;
  std::size_t in_pos = 0;
  std::size_t in_len = 0;
  bool in_exhausted = false;
  std::size_t loaded_end = 0;  // after LoadRestOfTextFile: where the readable text ends

  // Writing: the bytes not yet written out, and the block size.
  std::string out;
  std::size_t block_size = kTextBufferSize;
  bool replacing = false;  // a new file that replaces the old one at close
  Replacement replacement;
  off_t write_offset = 0;    // appending: where the next block goes
  off_t cut_at = -1;         // appending: an end-of-file mark to cut away, or -1
  off_t append_start = -1;   // appending: where the new text begins, to undo a failed append
  std::string append_saved;  // appending: the bytes from the mark on, put back on a failure
};

struct RecordFile {
  std::string path;  // host path
  bool open = false;
  std::size_t record_size = 0;
  Replacement replacement;
};

// True when the path names an existing entry that is not a directory.
bool FileExists(std::string_view path);

// Open for reading at the start; the file must exist.
void OpenTextForReading(TextFile& file, std::string_view path, Where where = Where());

// Open for writing a new content; what the file held is replaced as a whole
// when the file is closed. `block_size` may be larger than the usual 128 bytes
// where nothing happens between the writes of the lines.
void CreateTextFile(TextFile& file, std::string_view path, Where where = Where(),
                    std::size_t block_size = kTextBufferSize);

// Open for writing at the end of an existing file; an end-of-file mark among
// its last 128 bytes is cut away and the new text starts where it stood.
void OpenTextForAppending(TextFile& file, std::string_view path, Where where = Where());

// The next line: at most 255 characters; the rest of a longer line is skipped.
console::ShortString ReadTextLine(TextFile& file, Where where = Where());

// The next line whole, however long.
std::string ReadWholeTextLine(TextFile& file, Where where = Where());

// The same, appended to `out`.
void AppendWholeTextLine(TextFile& file, std::string& out, Where where = Where());

// Reads all the rest of a file open for reading into its buffer, so that
// its lines can then be taken as views, without a copy.
void LoadRestOfTextFile(TextFile& file, Where where = Where());

// After LoadRestOfTextFile: the next line whole, as a view into the buffer.
std::string_view ReadTextLineView(TextFile& file, Where where = Where());

// The bytes in the buffer not read yet.
std::string_view TextAhead(const TextFile& file);

// Hands the buffer over, so that views into it outlive the file.
TextBuffer TakeTextBuffer(TextFile& file);

// The size in bytes of a file open for reading.
std::size_t TextFileSize(TextFile& file, Where where = Where());

// True when no byte is left or the next one is the end-of-file mark.
bool AtEndOfText(TextFile& file, Where where = Where());

// The bytes from the end-of-file mark on (the mark included), or none: what
// lies behind the readable content. Reads to the end of the file.
std::string RemainderAfterEndMark(TextFile& file, Where where = Where());

void WriteTextLine(TextFile& file, std::string_view text, Where where = Where());

// Writes bytes as they are, with no line end.
void WriteRawText(TextFile& file, std::string_view bytes, Where where = Where());
void CloseTextFile(TextFile& file, Where where = Where());

void CreateRecordFile(RecordFile& file, std::string_view path, std::size_t record_size,
                      Where where = Where());
void WriteRecord(RecordFile& file, const void* record, Where where = Where());
void CloseRecordFile(RecordFile& file, Where where = Where());

// Deletes a file, which must exist and must not be read-only.
void EraseFile(std::string_view path, Where where = Where());

}  // namespace files
