// The file layer's ways to end the program, carried out by the console's
// ending (console/ending.h), which also runs the clean-up that removes an
// unfinished new file (registered by replacement.cpp).
#include "files/program_end.h"

#include "console/ending.h"

namespace files {

std::string FailureLocation(Where where) {
  return std::string(console::MakeFailureMessage(0, where.file, where.line).Place());
}

std::string RuntimeErrorMessage(int error_number, Where where) {
  return std::string(console::MakeFailureMessage(error_number, where.file, where.line).Text());
}

void EndProgram(int exit_code) {
  console::EndProgram(exit_code);
}

void FailOnHostError(HostError host_error, FileOp op, Where where) {
  FailureStop(ErrorNumberFor(host_error, op), where);
}

void FailureStop(int error_number, Where where) {
  console::FailureStop(error_number, where.file, where.line);
}

}  // namespace files
