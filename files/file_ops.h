// The presence probe and the deletion of a file, by DOS path.
#pragma once

#include <string_view>

#include "files/where.h"

namespace files {

// True when the path names an existing entry that is not a directory. Never
// fails: a look-up that goes wrong answers false.
bool FileExists(std::string_view path);

// Deletes a file, which must exist and must not be read-only.
void EraseFile(std::string_view path, Where where = Where());

}  // namespace files
