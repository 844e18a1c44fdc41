// Records go to the new file one by one, with no buffering (in place, they
// are held until the close); a failure never leaves a short file behind,
// since the old one is replaced only at the close.
#include "files/record_file.h"

#include <utility>

#include "files/dos_path.h"
#include "files/error_numbers.h"
#include "files/host_calls.h"
#include "files/program_end.h"

namespace files {

void CreateRecordFile(RecordFile& file, std::string_view path, std::size_t record_size,
                      Where where) {
  if (file.open) CloseRecordFile(file, where);
  Place place = ResolveDosPath(path);
  if (Failed(place.error)) FailOnHostError(place.error, FileOp::kOpen, where);
  const ReplacementResult begun = BeginReplacement(std::move(place), file.replacement);
  if (Failed(begun.error)) FailOnHostError(begun.error, FileOp::kOpen, where);
  file.record_size = record_size;
  file.open = true;
}

void WriteRecord(RecordFile& file, const void* record, Where where) {
  std::size_t written = 0;
  const HostError error = WriteReplacement(file.replacement, static_cast<const char*>(record),
                                           file.record_size, written);
  if (written != file.record_size) {
    if (Failed(error) && written == 0) FailOnHostError(error, FileOp::kWrite, where);
    FailureStop(kDiskWriteError, where);
  }
}

void CloseRecordFile(RecordFile& file, Where where) {
  if (!file.open) return;
  file.open = false;
  const ReplacementResult committed = CommitReplacement(file.replacement);
  if (Failed(committed.error)) FailOnHostError(committed.error, FileOp::kClose, where);
}

}  // namespace files
