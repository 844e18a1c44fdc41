// ReadLine and its line editor; the editor's rules are apart from the
// keyboard, so that they can be checked key by key.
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

// Reads a typed line through the editor: at most 126 characters, without its
// line end, which is echoed.
ShortString ReadLine();

}  // namespace console
