// Paths between the program's code page 437 bytes and UTF-16 names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/wide_path.h"

namespace {

struct WideCase {
  const char* name;
  std::string narrow;
  std::u16string wide;
};

const std::vector<WideCase> kBothWays = {
    {"Ascii", "C:/BBS/LORD/3RDPARTY.DAT", u"C:\\BBS\\LORD\\3RDPARTY.DAT"},
    {"UmlautAndSharpS",
     "C:/Gr\x94\xE1"
     "e/KELVO.CFG",
     u"C:\\Größe\\KELVO.CFG"},
    {"AccentsAndBoxDrawing", "caf\x82\xC9\xCD", u"café╔═"},
    {"GreekAndSymbols", "\xE0\xE3\xF1\xFB", u"απ±√"},
    {"NonBreakingSpaceAtTheTop",
     "a\xFF"
     "b",
     u"a\u00A0b"},
    {"Empty", "", u""},
};

TEST(WidePath, BothWays) {
  for (const WideCase& c : kBothWays) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files::WidePathOf(c.narrow), c.wide);
    EXPECT_EQ(files::NarrowPathOf(c.wide), c.narrow);
  }
}

TEST(WidePath, EveryUpperByteComesBack) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string narrow(1, static_cast<char>(byte));
    const std::u16string wide = files::WidePathOf(narrow);
    ASSERT_EQ(wide.size(), 1U) << byte;
    EXPECT_GE(wide[0], 0x80) << byte;
    EXPECT_EQ(files::NarrowPathOf(wide), narrow) << byte;
  }
}

// A name the code page cannot spell comes back with "?" for each such
// character, a character no file name holds, so it never matches a typed one.
TEST(WidePath, CharactersOutsideTheCodePage) {
  EXPECT_EQ(files::NarrowPathOf(u"C:\\€uro\\ñ"), "C:/?uro/\xA4");
  EXPECT_EQ(files::NarrowPathOf(u"\xD83D\xDE00.txt"), "??.txt");  // a surrogate pair
  EXPECT_EQ(files::NarrowPathOf(u"Ωmega"), "\xEAmega");
  EXPECT_EQ(files::NarrowPathOf(u"ŒUVRE"), "?UVRE");
}

}  // namespace
