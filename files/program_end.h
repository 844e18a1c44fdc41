// The two ways the program ends: EndProgram with an exit code, and the
// failure stop for a file operation that failed.
#pragma once

#include <string>

#include "files/error_numbers.h"
#include "files/where.h"

namespace files {

// Console output written out, the terminal restored, unfinished new files
// removed, then the process ends with the code. Does not return.
[[noreturn]] void EndProgram(int exit_code);

// The failure stop: like EndProgram, then "Runtime error NNN at SSSS:OOOO."
// on standard output, and the error number as the exit code. It needs no
// memory of its own.
[[noreturn]] void FailureStop(int error_number, Where where);

// The failure stop for a host error met during `op`: its error number by the
// one table (error_numbers.h).
[[noreturn]] void FailOnHostError(HostError host_error, FileOp op, Where where);

// The failure message's place, "SSSS:OOOO". The segment names the source
// file of the file operation that failed (a 16-bit hash of its base name),
// the offset its line. Each place in the program that opens, reads, writes,
// closes or erases a file is thus told apart by its own value.
std::string FailureLocation(Where where);

// The whole message, with its CR LF.
std::string RuntimeErrorMessage(int error_number, Where where);

}  // namespace files
