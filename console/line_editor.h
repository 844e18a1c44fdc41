// The line editor behind ReadLine, kept apart from the keyboard so that its
// rules can be checked key by key.
#pragma once

#include <cstddef>
#include <string>

#include "console/short_string.h"

namespace console {

inline constexpr std::size_t kMaxLineLength = 126;

struct LineEditor {
  ShortString line;      // what has been typed so far
  ShortString previous;  // the line the last ReadLine returned
};

// Applies one key code to the line. The bytes to echo are appended to `echo`
// (a line end is not among them). Returns true when the key was Enter.
bool ApplyEditorKey(LineEditor& editor, unsigned char code, std::string& echo);

}  // namespace console
