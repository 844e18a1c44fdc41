#include "files/program_end.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/terminal.h"
#include "files/host_calls.h"

namespace files {

namespace {

std::string_view BaseName(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

unsigned SegmentOf(std::string_view file_name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : file_name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return (hash >> 16) ^ (hash & 0xFFFF);
}

}  // namespace

std::string FailureLocation(Where where) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%04X:%04X", SegmentOf(BaseName(where.file)) & 0xFFFF,
                      static_cast<unsigned>(where.line) & 0xFFFF);
  return text;
}

std::string RuntimeErrorMessage(int error_number, Where where) {
  char number[8];
  (void)std::snprintf(number, sizeof number, "%03d", error_number & 0xFF);
  return std::string("Runtime error ") + number + " at " + FailureLocation(where) + ".\r\n";
}

// An unfinished new file is removed by the clean-up that the whole-or-nothing
// writing registers with std::atexit, on every way out.
void EndProgram(int exit_code) {
  console::EndFromConsole(exit_code);
}

void FailOnHostError(HostError host_error, FileOp op, Where where) {
  FailureStop(ErrorNumberFor(host_error, op), where);
}

void FailureStop(int error_number, Where where) {
  console::ShutdownConsole();
  const std::string message = RuntimeErrorMessage(error_number, where);
  host::WriteToStandardOutput(message.data(), message.size());
  // Standard output sent elsewhere: the sysop sees the message on the screen too.
  if (!console::StandardOutputIsConsole()) console::WriteOutputBytes(message);
  std::exit(error_number);
}

}  // namespace files
