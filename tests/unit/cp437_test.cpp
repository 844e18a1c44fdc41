// Code page 437: every byte's glyph, its UTF-8 form on the screen, and the way
// back from a typed UTF-8 character to the byte.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/key_decoder.h"
#include "console/screen.h"
#include "unit/support/fake_terminal.h"

namespace {

// The code point of the glyph the PC screen shows for each byte; byte 0 is
// listed as U+0000 here and shows as a blank.
constexpr std::array<char32_t, 256> kGlyph = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string Utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

char32_t ExpectedGlyph(int byte) {
  return byte == 0 ? U' ' : kGlyph[static_cast<std::size_t>(byte)];
}

std::vector<console::Key> DecodeUtf8(const std::string& bytes) {
  console::KeyDecoder decoder;
  decoder.utf8 = true;
  std::vector<console::Key> keys;
  console::FeedKeyBytes(decoder, bytes, keys);
  console::FinishPartialSequence(decoder, keys);
  return keys;
}

TEST(Cp437, GlyphCodePointOfEveryByte) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(static_cast<unsigned>(console::GlyphCodePoint(static_cast<unsigned char>(b))),
              static_cast<unsigned>(ExpectedGlyph(b)))
        << "byte " << b;
  }
}

TEST(Cp437, Utf8GlyphOfEveryByte) {
  for (int b = 0; b < 256; ++b) {
    std::string out;
    console::AppendGlyphUtf8(out, static_cast<unsigned char>(b));
    EXPECT_EQ(out, Utf8(ExpectedGlyph(b))) << "byte " << b;
  }
}

// Written out as characters, so that the encoding is checked independently.
struct GlyphSample {
  int byte;
  const char* glyph;
};
const GlyphSample kSamples[] = {
    {0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x07, "•"},      {0x0A, "◙"}, {0x0D, "♪"}, {0x14, "¶"},
    {0x15, "§"}, {0x1A, "→"}, {0x1B, "←"}, {0x1F, "▼"},      {0x20, " "}, {0x41, "A"}, {0x60, "`"},
    {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x81, "ü"},      {0x82, "é"}, {0x8E, "Ä"}, {0x94, "ö"},
    {0x9B, "¢"}, {0x9C, "£"}, {0x9E, "₧"}, {0x9F, "ƒ"},      {0xA4, "ñ"}, {0xA8, "¿"}, {0xAE, "«"},
    {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"}, {0xC4, "─"},      {0xC9, "╔"}, {0xCD, "═"}, {0xDB, "█"},
    {0xE0, "α"}, {0xE1, "ß"}, {0xE3, "π"}, {0xEA, "Ω"},      {0xEC, "∞"}, {0xF1, "±"}, {0xF8, "°"},
    {0xFB, "√"}, {0xFD, "²"}, {0xFE, "■"}, {0xFF, "\u00a0"},
};

TEST(Cp437, SampleGlyphs) {
  for (const GlyphSample& s : kSamples) {
    std::string out;
    console::AppendGlyphUtf8(out, static_cast<unsigned char>(s.byte));
    EXPECT_EQ(out, s.glyph) << "byte " << s.byte;
    if (s.byte >= 0x80) {
      const auto keys = DecodeUtf8(s.glyph);
      ASSERT_EQ(keys.size(), 1u) << "byte " << s.byte;
      EXPECT_EQ(keys[0].code, s.byte);
    }
  }
}

TEST(Cp437, UpperHalfCodePointsGiveTheirByte) {
  for (int b = 0x80; b < 256; ++b) {
    EXPECT_EQ(console::UpperByteForCodePoint(kGlyph[static_cast<std::size_t>(b)]), b);
  }
  const char32_t kNotInUpperHalf[] = {U'A', U' ', 0x263A, 0x2190, 0x00A7, 0x2302, 0x20AC, 0x0080};
  for (char32_t cp : kNotInUpperHalf) {
    EXPECT_EQ(console::UpperByteForCodePoint(cp), -1) << "U+" << std::hex << unsigned(cp);
  }
}

TEST(Cp437, TypedGlyphOfUpperByteGivesTheByte) {
  for (int b = 0x80; b < 256; ++b) {
    const auto keys = DecodeUtf8(Utf8(kGlyph[static_cast<std::size_t>(b)]));
    ASSERT_EQ(keys.size(), 1u) << "byte " << b;
    EXPECT_EQ(keys[0].code, b);
    EXPECT_EQ(keys[0].scan, 0);
  }
}

TEST(Cp437, TypedGlyphOfControlByteIsNoControlCode) {
  std::vector<int> bytes;
  for (int b = 1; b < 32; ++b) bytes.push_back(b);
  bytes.push_back(127);
  for (int b : bytes) {
    for (const console::Key& key : DecodeUtf8(Utf8(kGlyph[static_cast<std::size_t>(b)]))) {
      EXPECT_GE(key.code, 32) << "glyph of byte " << b;
      EXPECT_NE(key.code, 127) << "glyph of byte " << b;
    }
  }
}

TEST(Cp437, TypedAsciiIsItself) {
  for (int b = 32; b < 127; ++b) {
    const auto keys = DecodeUtf8(Utf8(kGlyph[static_cast<std::size_t>(b)]));
    ASSERT_EQ(keys.size(), 1u) << "byte " << b;
    EXPECT_EQ(keys[0].code, b);
  }
}

// The screen shows every byte but the four acting ones as its glyph, and the
// glyph of an upper byte, typed back, is that byte again.
TEST(Cp437, ScreenRoundTrip) {
  fake_terminal::Reset();
  fake_terminal::Get().columns = 1000;
  console::InitConsole();
  console::WriteText("A");  // the first write carries the terminal set-up and the colour
  for (int b = 0; b < 256; ++b) {
    if (b == 7 || b == 8 || b == 10 || b == 13) continue;
    const std::size_t before = fake_terminal::SentOutput().size();
    console::WriteText(std::string(1, static_cast<char>(b)));
    const std::string shown = fake_terminal::SentOutput().substr(before);
    EXPECT_EQ(shown, Utf8(ExpectedGlyph(b))) << "byte " << b;
    if (b >= 0x80) {
      const auto keys = DecodeUtf8(shown);
      ASSERT_EQ(keys.size(), 1u) << "byte " << b;
      EXPECT_EQ(keys[0].code, b);
    }
  }
}

}  // namespace
