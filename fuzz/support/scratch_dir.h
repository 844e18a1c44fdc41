// A private directory for one fuzzing process, so that each input can be
// written as a real file cheaply: under $KCFG_FUZZ_SCRATCH when set, else on
// a memory file system when there is one. It is removed, with what is in it,
// when the process ends normally (the run scripts clean up after crashes).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Made at the first call, then the same for the whole process.
const std::string& ScratchDir();

// Makes the scratch directory the current directory.
void EnterScratchDir();

// Creates or empties the file and writes the bytes; traps on any failure.
void WriteWholeFile(const std::string& path, std::string_view bytes);

// The file's bytes; traps when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// The names in the scratch directory, "." and ".." left out, sorted.
std::vector<std::string> ScratchEntries();

}  // namespace fuzz
