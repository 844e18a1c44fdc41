// Records go to the new file one by one, with no buffering; a failure
// never leaves a short file behind, since the old one is replaced only at
// the close.
#include "files/record_file.h"

#include <cerrno>

#include "files/dos_path.h"
#include "files/error_numbers.h"
#include "files/host_calls.h"
#include "files/program_end.h"

namespace files {

void CreateRecordFile(RecordFile& file, std::string_view path, std::size_t record_size,
                      Where where) {
  if (file.open) CloseRecordFile(file, where);
  const HostPath resolved = ResolveDosPath(path);
  if (resolved.error != 0) FailOnHostError(resolved.error, FileOp::kOpen, where);
  if (const int error = BeginReplacement(resolved.path, file.replacement)) {
    FailOnHostError(error, FileOp::kOpen, where);
  }
  file.path = resolved.path;
  file.record_size = record_size;
  file.open = true;
}

void WriteRecord(RecordFile& file, const void* record, Where where) {
  const ssize_t n = host::Write(file.replacement.fd, record, file.record_size);
  if (n < 0) FailOnHostError(errno, FileOp::kWrite, where);
  if (static_cast<std::size_t>(n) != file.record_size) FailureStop(kDiskWriteError, where);
}

void CloseRecordFile(RecordFile& file, Where where) {
  if (!file.open) return;
  file.open = false;
  if (const int error = CommitReplacement(file.replacement)) {
    FailOnHostError(error, FileOp::kClose, where);
  }
}

}  // namespace files
