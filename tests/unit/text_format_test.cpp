// The text format over bytes in memory: where the readable text ends, how it
// splits into lines, and how it is written as lines each ended by CR LF.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/text_format.h"
#include "support/rendered_list.h"

namespace {

const std::string kZ = "\x1A";  // the end-of-file mark
const std::string k300(300, 'x');

TEST(ReadableLengthTest, EndsAtTheFirstMark) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"Empty", "", 0},
      {"NoMark", "a\r\nb", 4},
      {"MarkAtEnd", "a\r\n" + kZ, 3},
      {"MarkFirst", kZ + "abc", 0},
      {"FirstOfTwo", "ab" + kZ + "c" + kZ, 2},
      {"ByteZeroIsNoMark", std::string("a\0b", 3), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files::ReadableLength(c.bytes), c.length);
  }
}

// The lines of a readable text as the reading loop takes them: a line first,
// then the test for the end.
std::vector<std::string> LinesOf(const std::string& readable) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  do {
    const files::TextLine line = files::LineAt(readable, pos);
    lines.emplace_back(line.text);
    pos = line.next;
  } while (pos < readable.size() && lines.size() <= readable.size());
  return lines;
}

TEST(LineAtTest, SplitsAtCrWithItsLf) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"EmptyTextIsOneEmptyLine", "", {""}},
      {"NoLineEnd", "a", {"a"}},
      {"LineEndAddsNoEmptyLine", "a\r\n", {"a"}},
      {"EmptyLastLine", "a\r\n\r\n", {"a", ""}},
      {"OnlyLineEnd", "\r\n", {""}},
      {"CrAloneEndsALine", "a\rb\r", {"a", "b"}},
      {"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
      {"LfBeforeCrIsACharacter", "a\n\rb", {"a\n", "b"}},
      {"LfOnlyIsOneLine", "a\nb\n", {"a\nb\n"}},
      {"LongLineWhole", k300 + "\r\nnext", {k300, "next"}},
      {"EightBitBytes", std::string("\xB0\0\xFF\r\n", 5), {std::string("\xB0\0\xFF", 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesOf(c.text), c.lines);
  }
}

TEST(NextLinesChunkTest, EveryLineEndsInCrLf) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
    std::size_t chunks;  // how many pieces it goes out in
  };
  const std::vector<Case> cases = {
      {"CrLfLinesAsOneRun", "a\r\nb\r\n\r\nc\r\n", "a\r\nb\r\n\r\nc\r\n", 1},
      {"LastLineGetsItsLineEnd", "a\r\nb", "a\r\nb\r\n", 2},
      {"OneLineWithoutEnd", "a", "a\r\n", 1},
      {"CrAloneBecomesCrLf", "a\rb\r", "a\r\nb\r\n", 2},
      {"RunStopsBeforeACrAlone", "a\r\nb\r\nc\rd\r\n", "a\r\nb\r\nc\r\nd\r\n", 3},
      {"BareCrs", "\r\r\r", "\r\n\r\n\r\n", 3},
      {"LfOnlyIsOneLine", "a\nb\n", "a\nb\n\r\n", 1},
      {"CrThenLfLater", "a\r\rb\n", "a\r\n\r\nb\n\r\n", 3},
      {"LongLineUnchanged", k300 + "\r\n", k300 + "\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test_support::RenderedLines(c.text), c.written);
    std::size_t chunks = 0;
    std::size_t covered = 0;
    for (std::size_t pos = 0; pos < c.text.size(); ++chunks) {
      const files::LinesChunk chunk = files::NextLinesChunk(c.text, pos);
      // Each chunk is the text's own bytes, in order, with nothing left out
      // but the line ends that are written anew.
      EXPECT_EQ(chunk.bytes.data(), c.text.data() + pos);
      EXPECT_GT(chunk.next, pos);
      covered += chunk.bytes.size();
      pos = chunk.next;
    }
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_LE(covered, c.text.size());
  }
}

}  // namespace
