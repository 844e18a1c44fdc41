#include "files/appended_text.h"

#include <algorithm>

#include "console/ending.h"
#include "files/dos_path.h"
#include "files/error_numbers.h"
#include "files/program_end.h"
#include "files/text_blocks.h"
#include "files/text_format.h"
#include "files/trusted_links.h"

namespace files {

namespace {

constexpr std::int64_t kAppendSearchSize = 128;

// A failed append is undone before the program stops: the file is cut back
// to where the new text began and the bytes from the mark on are put back,
// so the log never keeps half a notice.
void UndoAppend(AppendedText& file) {
  if (file.append_only || file.append_start < 0) return;
  if (Failed(host::Truncate(file.file, file.append_start))) return;
  if (!file.saved.empty() && !Failed(host::SeekTo(file.file, file.append_start))) {
    std::size_t written = 0;
    (void)host::Write(file.file, file.saved.data(), file.saved.size(), written);
  }
}

[[noreturn]] void FailWriting(AppendedText& file, int error_number, Where where) {
  UndoAppend(file);
  FailureStop(error_number, where);
}

// Writes one block at the place the file writes to next. The key is not
// acted on here: an append is finished first, so that it never leaves the
// file cut.
void WriteBlock(AppendedText& file, std::string_view block, Where where) {
  if (!file.append_only) {
    if (const HostError error = host::SeekTo(file.file, file.write_offset); Failed(error)) {
      FailWriting(file, ErrorNumberFor(error, FileOp::kWrite), where);
    }
  }
  std::size_t written = 0;
  const HostError error = host::Write(file.file, block.data(), block.size(), written);
  if (written != block.size()) {
    FailWriting(
        file,
        Failed(error) && written == 0 ? ErrorNumberFor(error, FileOp::kWrite) : kDiskWriteError,
        where);
  }
  file.write_offset += static_cast<std::int64_t>(written);
  if (file.cut_at >= 0) {
    // The mark and whatever stood behind it go only once the new text is in.
    if (const HostError cut = host::Truncate(file.file, file.write_offset); Failed(cut)) {
      FailWriting(file, ErrorNumberFor(cut, FileOp::kWrite), where);
    }
    file.cut_at = -1;
  }
}

// Opens the file at the place for appending: to be read and written, or,
// with the append-only attribute, to be written at its end only. Only an
// ordinary file that is not read-only takes the text; what the open found is
// what is written.
void OpenForAppending(AppendedText& file, Place& place, Where where) {
  if (const HostError error = FollowTrustedLinks(place); Failed(error)) {
    FailOnHostError(error, FileOp::kOpen, where);
  }
  host::EntryInfo info;
  if (const HostError error = host::LinkStat(place.directory, place.name, info); Failed(error)) {
    FailOnHostError(error, FileOp::kOpen, where);
  }
  if (info.kind == host::EntryKind::kDirectory) {
    FailOnHostError(HostError::kIsDirectory, FileOp::kOpen, where);
  }
  // A pipe or device, a link put there since, or a read-only file.
  if (info.kind != host::EntryKind::kFile || info.read_only) {
    FailOnHostError(HostError::kAccessDenied, FileOp::kOpen, where);
  }
  HostError error = host::Open(place.directory, place.name, host::Access::kUpdate, file.file);
  if (error == HostError::kNotPermitted) {
    error = host::Open(place.directory, place.name, host::Access::kAppendOnly, file.file);
    file.append_only = !Failed(error);
  }
  if (error == HostError::kLinkLoop) error = HostError::kAccessDenied;
  if (Failed(error)) FailOnHostError(error, FileOp::kOpen, where);
  host::EntryInfo opened;
  if (const HostError stat = host::FileStat(file.file, opened); Failed(stat)) {
    (void)host::Close(file.file);
    FailOnHostError(stat, FileOp::kOpen, where);
  }
  if (opened.kind != host::EntryKind::kFile || opened.identity.device != info.identity.device ||
      opened.identity.index != info.identity.index) {
    (void)host::Close(file.file);
    FailOnHostError(HostError::kAccessDenied, FileOp::kOpen, where);
  }
}

}  // namespace

void OpenTextForAppending(AppendedText& file, std::string_view path, Where where) {
  CloseTextFile(file, where);
  file = AppendedText{};
  Place place = ResolveDosPath(path);
  if (Failed(place.error)) FailOnHostError(place.error, FileOp::kOpen, where);
  OpenForAppending(file, place, where);
  if (file.append_only) return;

  // The search for an end-of-file mark changes nothing yet: the interrupt
  // key may end the program here.
  console::EndIfInterrupted();
  std::int64_t size = 0;
  if (const HostError end = host::SeekToEnd(file.file, size); Failed(end)) {
    FailOnHostError(end, FileOp::kRead, where);
  }
  const std::int64_t start = std::max<std::int64_t>(0, size - kAppendSearchSize);
  char tail[kAppendSearchSize];
  if (const HostError seek = host::SeekTo(file.file, start); Failed(seek)) {
    FailOnHostError(seek, FileOp::kRead, where);
  }
  std::size_t n = 0;
  const HostError read = host::Read(file.file, tail, static_cast<std::size_t>(size - start), n);
  if (Failed(read)) FailOnHostError(read, FileOp::kRead, where);
  const char* mark = std::find(tail, tail + n, kEndOfFileMark);
  file.write_offset = size;
  if (mark != tail + n) {
    file.write_offset = start + (mark - tail);
    file.cut_at = file.write_offset;
    file.saved.assign(mark, static_cast<std::size_t>(tail + n - mark));
  }
  file.append_start = file.write_offset;
}

void WriteTextLine(AppendedText& file, std::string_view text, Where where) {
  const auto write_block = [&](std::string_view block) { WriteBlock(file, block, where); };
  WriteThroughBlock(file.held, kTextBufferSize, text, write_block);
  WriteThroughBlock(file.held, kTextBufferSize, "\r\n", write_block);
}

void CloseTextFile(AppendedText& file, Where where) {
  if (!file.file.IsOpen()) return;
  if (!file.held.empty()) WriteBlock(file, file.held, where);
  file.held.clear();
  if (file.cut_at >= 0) {
    if (const HostError error = host::Truncate(file.file, file.cut_at); Failed(error)) {
      FailWriting(file, ErrorNumberFor(error, FileOp::kWrite), where);
    }
  }
  if (const HostError error = host::Close(file.file); Failed(error)) {
    FailOnHostError(error, FileOp::kClose, where);
  }
}

}  // namespace files
