// Texts with colour codes: a backtick and one code character select the
// foreground colour of what follows.
#pragma once

#include <string_view>

namespace console {

// The colour number a code character selects, or -1 when it is none.
int ColorForCode(char code);

// Writes the text, turning each colour code into a change of colour.
void WriteColor(std::string_view text);

// The same, then a line end.
void WriteColorLn(std::string_view text);

}  // namespace console
