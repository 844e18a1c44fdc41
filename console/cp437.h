// Code page 437, the PC's character set, shown on a UTF-8 terminal.
#pragma once

#include <string>

namespace console {

// The Unicode code point of the glyph the PC screen shows for a byte.
char32_t GlyphCodePoint(unsigned char byte);

// Appends the UTF-8 bytes of that glyph.
void AppendGlyphUtf8(std::string& out, unsigned char byte);

// The byte 128 to 255 whose glyph is this code point, or -1. Typed characters
// map only onto the upper half: the lower half's glyphs stand for control codes
// and ASCII, which arrive as their own bytes.
int UpperByteForCodePoint(char32_t code_point);

}  // namespace console
