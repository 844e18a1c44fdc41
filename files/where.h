// The place in the program that calls a file operation, for the failure
// message. As a defaulted last argument it takes the caller's file and line.
#pragma once

namespace files {

struct Where {
  const char* file;
  unsigned line;
  constexpr Where(const char* file_name = __builtin_FILE(), unsigned line_number = __builtin_LINE())
      : file(file_name), line(line_number) {}
};

}  // namespace files
