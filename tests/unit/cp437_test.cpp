// Code page 437: every byte's glyph against the project's table, its UTF-8
// form on the screen, and the way back from a typed UTF-8 character to the
// byte.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/key_decoder.h"
#include "console/screen.h"
#include "support/cp437_table.h"
#include "support/utf8.h"
#include "unit/support/fake_terminal.h"

namespace {

// The project's table of code page 437, read from the tests' data; byte 0
// is listed as U+0000 there and shows as a blank.
const std::array<char32_t, 256> kGlyph = test_support::Cp437Table(KCFG_TEST_DATA "/cp437.txt");

using test_support::Utf8;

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
