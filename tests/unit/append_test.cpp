// Appending to a text file: in place, behind the last byte, or where an
// end-of-file mark among the last 128 bytes stood.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/appended_text.h"
#include "files/program_end.h"
#include "unit/support/child_process.h"
#include "unit/support/file_fixtures.h"

namespace {

// The mark is a string of its own because a hex escape takes in every hex digit behind it: in
// "\x1Ab" the letter b would become part of the number.
const std::string kZ = "\x1A";

// One append: `before` and `after` are the whole file's bytes, while `lines` are given without
// line ends, since WriteTextLine adds CR LF to each.
struct AppendCase {
  const char* name;
  std::string before;
  std::vector<std::string> lines;
  std::string after;
};

// `n` bytes of filler that hold no mark.
std::string Filler(std::size_t n) {
  return std::string(n, '.');
}

// The boundary cases rest on their lengths. 72 + 1 + 127 bytes make 200, so the last 128 begin at
// offset 72, right on the mark, and it is cut; one more filler byte makes 201, the search begins
// at 73 and the mark stays as text. In the case with two marks the file has 204 bytes, so the mark
// at offset 1 lies before the searched part and the one at 202 inside it. Where the new text is
// shorter than the old tail, 8 bytes in place of 122, the file must shrink as well.
const std::vector<AppendCase> kCases = {
    {"NoMark", "a\r\nb\r\n", {"c"}, "a\r\nb\r\nc\r\n"},
    {"NoLineEndAtTheEnd", "abc", {"d"}, "abcd\r\n"},
    {"EmptyFile", "", {"x", "y"}, "x\r\ny\r\n"},
    {"MarkAtTheEnd", "a\r\n" + kZ, {"c"}, "a\r\nc\r\n"},
    {"OnlyAMark", kZ, {"c"}, "c\r\n"},
    {"BytesBehindTheMarkGo", "a\r\n" + kZ + "junk junk junk", {"c"}, "a\r\nc\r\n"},
    {"FirstOfTwoMarks", "a\r\n" + kZ + "b\r\n" + kZ, {"c"}, "a\r\nc\r\n"},
    {"NoLinesStillCutsTheMark", "a\r\n" + kZ + "junk", {}, "a\r\n"},
    {"MarkFirstOfTheLast128", Filler(72) + kZ + Filler(127), {"c"}, Filler(72) + "c\r\n"},
    {"MarkJustBeforeTheLast128",
     Filler(72) + kZ + Filler(128),
     {"c"},
     Filler(72) + kZ + Filler(128) + "c\r\n"},
    {"EarlyMarkKeptLateMarkCut",
     "a" + kZ + Filler(200) + kZ + "z",
     {"c"},
     "a" + kZ + Filler(200) + "c\r\n"},
    {"ManyLinesAfterAMark",
     "head\r\n" + kZ + Filler(50),
     {std::string(100, 'p'), std::string(100, 'q'), std::string(100, 'r')},
     "head\r\n" + std::string(100, 'p') + "\r\n" + std::string(100, 'q') + "\r\n" +
         std::string(100, 'r') + "\r\n"},
    {"LongTailBehindTheMarkShorterText", "h" + kZ + Filler(120), {"short"}, "hshort\r\n"},
};

class AppendTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees another's files; the
  // cases within one test share the directory and rewrite the same file.
  fixtures::TempDir dir_;
};

TEST_F(AppendTest, AppendsInPlace) {
  const std::string path = dir_ / "lognow.txt";
  for (const AppendCase& c : kCases) {
    SCOPED_TRACE(c.name);
    fixtures::WriteBytes(path, c.before, 0640);
    // Read after the file is set up and before it is opened, so that an equal number afterwards
    // shows the text went into the same file and not into a replacement.
    const ino_t inode = fixtures::InodeOf(path);
    files::AppendedText file;
    files::OpenTextForAppending(file, path);
    for (const std::string& line : c.lines) files::WriteTextLine(file, line);
    files::CloseTextFile(file);
    EXPECT_EQ(fixtures::ReadBytes(path), c.after);
    EXPECT_EQ(fixtures::InodeOf(path), inode);
    EXPECT_EQ(fixtures::ModeOf(path), 0640u);
    EXPECT_EQ(fixtures::NewFilesIn(dir_.path()), std::vector<std::string>{});
  }
}

TEST_F(AppendTest, ThroughADosPathInAnotherCase) {
  const std::string path = dir_ / "LOGNOW.TXT";
  fixtures::WriteBytes(path, "day\r\n" + kZ);
  files::AppendedText file;
  files::OpenTextForAppending(file, fixtures::DosPathOf(dir_.path()) + "\\lognow.txt");
  files::WriteTextLine(file, "notice");
  files::CloseTextFile(file);
  EXPECT_EQ(fixtures::ReadBytes(path), "day\r\nnotice\r\n");
  EXPECT_FALSE(fixtures::EntryExists(dir_ / "lognow.txt"));
}

// The program ends before the close: whole 128-byte blocks are in the file,
// the bytes still in the buffer are lost. The mark goes only with the first
// block written where it stood.
TEST_F(AppendTest, ProgramEndKeepsTheBlocksWritten) {
  // The 22 bytes left over after the first 128 never reach the file.
  const std::string line(148, 'n');  // 150 bytes with CR LF: one block goes out
  const std::vector<AppendCase> cases = {
      {"NothingWrittenYet", "a\r\n" + kZ + "junk", {"short"}, "a\r\n" + kZ + "junk"},
      {"OneBlockOverTheMark", "a\r\n" + kZ + "junk", {line}, "a\r\n" + line.substr(0, 128)},
      {"OneBlockNoMark", "a\r\n", {line}, "a\r\n" + line.substr(0, 128)},
  };
  const std::string path = dir_ / "lognow.txt";
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::WriteBytes(path, c.before);
    // EndProgram ends the process it is called in, so it runs in a child and the test lives on to
    // read the file.
    const child_process::Result r = child_process::Run([&] {
      files::AppendedText file;
      files::OpenTextForAppending(file, path);
      for (const std::string& text : c.lines) files::WriteTextLine(file, text);
      files::EndProgram(0);
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(fixtures::ReadBytes(path), c.after);
  }
}

TEST_F(AppendTest, MissingFileStopsWithTwo) {
  const std::string path = dir_ / "lognow.txt";
  // Declared outside the child's code so that the expected message can be built from the same
  // place the open was given.
  const files::Where site;
  const child_process::Result r = child_process::Run([&] {
    files::AppendedText file;
    files::OpenTextForAppending(file, path, site);
    files::WriteTextLine(file, "never");
    files::CloseTextFile(file);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "Runtime error 002 at " + files::FailureLocation(site) + ".\r\n");
  EXPECT_FALSE(fixtures::EntryExists(path));
  EXPECT_EQ(fixtures::ListNames(dir_.path()), std::vector<std::string>{});
}

}  // namespace
