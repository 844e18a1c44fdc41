// A file of fixed-size records, written record by record. Like a text file
// that is created, it replaces the old file as a whole when closed.
#pragma once

#include <cstddef>
#include <string_view>

#include "files/replacement.h"
#include "files/where.h"

namespace files {

struct RecordFile {
  bool open = false;
  std::size_t record_size = 0;
  Replacement replacement;
};

void CreateRecordFile(RecordFile& file, std::string_view path, std::size_t record_size,
                      Where where = Where());
void WriteRecord(RecordFile& file, const void* record, Where where = Where());
void CloseRecordFile(RecordFile& file, Where where = Where());

}  // namespace files
