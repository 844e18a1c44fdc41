// Turns the bytes a terminal sends into the PC's key codes: one code for a key
// with a character, or 0 followed by the BIOS scan code for a cursor, editing
// or function key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/key_codes.h"

namespace console {

struct KeyDecoder {
  bool utf8 = false;         // typed UTF-8 is turned into code page 437 bytes
  bool stream_mode = false;  // input from a pipe or file: LF and CR LF are Enter
  bool skip_next_lf = false;
  std::string pending;  // the bytes of a sequence not yet complete
};

// Decodes the bytes, appending whole keys to `keys`. Bytes of a sequence that
// may still go on stay pending in the decoder.
void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<Key>& keys);

// True while bytes of an unfinished sequence wait for the rest.
bool HasPartialSequence(const KeyDecoder& decoder);

// Called when no further byte came in time: a lone Escape is the Escape key
// (27); any other unfinished sequence is dropped whole.
void FinishPartialSequence(KeyDecoder& decoder, std::vector<Key>& keys);

}  // namespace console
