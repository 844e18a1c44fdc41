// The Install command: registers the add-on in LORD's list and offers to
// announce it in LORD's daily log.
#pragma once

namespace host {

// More counted lines than this and the list is full.
inline constexpr unsigned kMaxCountedLines = 16;

void Install();

}  // namespace host
