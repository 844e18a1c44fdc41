// Lines appended to an existing text file, through a block of 128 bytes. An
// end-of-file mark among its last 128 bytes is cut away and the new text
// starts where it stood; a file that may only be appended to gets the text
// at its very end. Every operation either succeeds or ends the program
// through the failure stop, and a failed append is undone first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/host_calls.h"
#include "files/where.h"

namespace files {

struct AppendedText {
  host::File file;
  std::string held;                // bytes not yet written out
  bool append_only = false;        // a file that may only be appended to
  std::int64_t write_offset = 0;   // where the next block goes
  std::int64_t cut_at = -1;        // an end-of-file mark to cut away, or -1
  std::int64_t append_start = -1;  // where the new text begins, to undo a failed append
  std::string saved;               // the bytes from the mark on, put back on a failure
};

void OpenTextForAppending(AppendedText& file, std::string_view path, Where where = Where());

// The text, then CR LF.
void WriteTextLine(AppendedText& file, std::string_view text, Where where = Where());

void CloseTextFile(AppendedText& file, Where where = Where());

}  // namespace files
