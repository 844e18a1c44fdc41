// Text files: reading lines (CR ends a line, Ctrl-Z ends the text), writing
// lines with CR LF, and the new content reaching the name only at close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "files/file_ops.h"
#include "files/new_text_file.h"
#include "files/program_end.h"
#include "files/text_reader.h"
#include "unit/support/child_process.h"
#include "unit/support/file_fixtures.h"

namespace {

using namespace std::string_literals;

// Checks reading and writing of text against real files in a temporary directory. Tables hold the
// expected lines and bytes, and loops play their rows through open, read or write, and close.
// Further reading tests put a CR LF, a long line and an end mark on the edges of 64 KiB blocks.
// Writing goes through a NewTextFile, whose content shows under its name after CloseTextFile, or
// after a second CreateTextFile on the same object. The last test ends a child process midway and
// looks at what is left on disk.
const std::string kZ = "\x1A";  // the end-of-file mark
const std::string kCrLf = "\r\n";

// One ReadTextLine call: the line it must return, and what AtEndOfText must say right after it.
struct ReadStep {
  std::string line;
  bool at_end_after;
};

// The steps may go on past the end of the text, to show that further reads give empty lines and
// the end stays reached.
struct ReadCase {
  const char* name;
  std::string bytes;
  bool at_end_before;
  std::vector<ReadStep> steps;
};

// The size of the reader's buffer.
constexpr std::size_t kBlock = std::size_t{64} * 1024;

// A line is returned up to 255 bytes; 300 is well past that limit, 255 sits exactly on it.
const std::string k300 = std::string(300, 'x');
const std::string k255 = std::string(255, 'x');

// Twenty lines of "lineNN" with LF alone: 140 bytes; twice that passes 255.
std::string LfOnlyText() {
  std::string text;
  // Starting at 10 keeps each number at two digits, so a line is 7 bytes. The 40 lines make 280
  // bytes without a CR, which the reader takes as one line and cuts at 255.
  for (int i = 10; i < 50; ++i) text += "line" + std::to_string(i) + "\n";
  return text;
}

// The rows use kZ, k300 and k255, so those must stay defined above: constants of one source file
// are initialised in order. A long line loses its rest, not its line end: of 300 bytes 255 come
// back, 45 are skipped, and the next read starts after the CR LF. The "s" suffix keeps the zero
// byte, where a plain literal would stop.
const std::vector<ReadCase> kReadCases = {
    {"LastLineWithoutLineEnd", "one\r\ntwo", false, {{"one", false}, {"two", true}, {"", true}}},
    {"LineEndThenEndMark",
     "one\r\ntwo\r\n" + kZ,
     false,
     {{"one", false}, {"two", true}, {"", true}, {"", true}, {"", true}}},
    {"EmptyFile", "", true, {{"", true}, {"", true}}},
    {"OnlyLineEnd", "\r\n", false, {{"", true}, {"", true}}},
    {"LongLineGivesFirst255",
     k300 + "\r\nnext\r\n",
     false,
     {{k255, false}, {"next", true}, {"", true}}},
    {"LineOfExactly255", k255 + "\r\nnext", false, {{k255, false}, {"next", true}}},
    {"LineOf256", k255 + "y\r\nnext", false, {{k255, false}, {"next", true}}},
    {"LfOnlyLineEnds", LfOnlyText(), false, {{LfOnlyText().substr(0, 255), true}, {"", true}}},
    {"CrAloneEndsLine", "a\rb\r\nc\r", false, {{"a", false}, {"b", false}, {"c", true}}},
    {"CrCrLf", "a\r\r\nb", false, {{"a", false}, {"", false}, {"b", true}}},
    {"LfBeforeCr", "a\n\rb", false, {{"a\n", false}, {"b", true}}},
    {"BytesAfterMarkNeverRead",
     "a\r\nb" + kZ + "c\r\nd\r\n",
     false,
     {{"a", false}, {"b", true}, {"", true}, {"", true}}},
    {"MarkFirst", kZ + "abc\r\n", true, {{"", true}, {"", true}}},
    {"LongLineSkipStopsAtMark", k300 + kZ + "tail\r\n", false, {{k255, true}, {"", true}}},
    {"EightBitBytesUnchanged",
     "\xB0\xDB\x00\xFF"s + "z\r\n\t ",
     false,
     {{"\xB0\xDB\x00\xFFz"s, false}, {"\t ", true}}},
};

class TextFileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so tests do not share this directory, but the
  // cases looped over inside one test do.
  fixtures::TempDir dir_;
};

TEST_F(TextFileTest, ReadTextLineAndAtEndOfText) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / "case.txt";
    fixtures::WriteBytes(path, c.bytes);
    files::TextReader file;
    files::OpenTextForReading(file, path);
    // The end test runs before any read, so it has to look ahead in the file; the first step then
    // shows that it took no byte away.
    EXPECT_EQ(files::AtEndOfText(file), c.at_end_before);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i + 1));
      EXPECT_EQ(files::ReadTextLine(file), c.steps[i].line);
      EXPECT_EQ(files::AtEndOfText(file), c.steps[i].at_end_after);
    }
    files::CloseTextFile(file);
    EXPECT_FALSE(file.file.IsOpen());
  }
}

// A file larger than the read buffer (64 KiB): a CR as the buffer's last byte
// with its LF in the next block, and a line that crosses the next boundary.
struct BigFile {
  std::string bytes;
  std::vector<std::string> lines;
};

// Builds lines so that one CR lands at offset `cr_at` and a later line runs across offset
// `crossing`. A line is a run of one letter plus its index, so a lost, doubled or swapped line
// shows up in the comparison. None is longer than 204 bytes here, so the 255 limit plays no part.
BigFile MakeBigFile(std::size_t cr_at, std::size_t crossing) {
  BigFile big;
  auto add = [&big](std::size_t length) {
    const char letter = static_cast<char>('a' + big.lines.size() % 26);
    big.lines.push_back(std::string(length, letter) + std::to_string(big.lines.size()));
    big.bytes += big.lines.back() + kCrLf;
  };
  while (big.bytes.size() + 110 <= cr_at) add(100);
  // The last line before the boundary ends with its CR at `cr_at`.
  const std::size_t number_width = std::to_string(big.lines.size()).size();
  // Fills the gap exactly. With `cr_at` 65535 the loop stops after 625 lines at 65515 bytes; 17
  // letters and "625" fill the 20 left, and the CR follows. The margin of 110 in the loop exceeds
  // a full line, at most 105 bytes here, so this subtraction cannot go below zero.
  add(cr_at - big.bytes.size() - number_width);
  while (big.bytes.size() + 110 <= crossing - 50) add(100);
  // The loop above stops between 54 and 159 bytes short of `crossing`, so 200 letters must span
  // it. Here the line starts at 130989 and reaches the boundary at 131072 after 83 letters.
  add(200);
  // A short line after the crossing one shows that reading goes on at the right place.
  add(3);
  return big;
}

TEST_F(TextFileTest, LinesAcrossTheReadBuffer) {
  const BigFile big = MakeBigFile(kBlock - 1, 2 * kBlock);
  ASSERT_EQ(big.bytes[kBlock - 1], '\r');
  ASSERT_EQ(big.bytes[kBlock], '\n');
  ASSERT_GT(big.bytes.size(), 2 * kBlock);
  // The second line from the end is the crossing one. No other line has 200 equal letters in a
  // row, so the search can only find its start.
  const std::size_t crossing_start = big.bytes.find(std::string(200, big.lines.end()[-2][0]));
  ASSERT_LT(crossing_start, 2 * kBlock);
  ASSERT_GT(crossing_start + 200, 2 * kBlock);

  const std::string path = dir_ / "big.txt";
  for (const bool with_mark : {false, true}) {
    SCOPED_TRACE(with_mark ? "ending in a mark" : "no mark");
    fixtures::WriteBytes(path, big.bytes + (with_mark ? kZ + "gone" : ""));
    files::TextReader file;
    files::OpenTextForReading(file, path);
    // The reading loop of the add-on list: a line, then the end test. One
    // line more than the file has is enough to show a missed end.
    std::vector<std::string> read;
    do {
      read.push_back(files::ReadTextLine(file));
    } while (!files::AtEndOfText(file) && read.size() <= big.lines.size());
    EXPECT_EQ(read, big.lines);
    EXPECT_TRUE(files::AtEndOfText(file));
    EXPECT_EQ(files::ReadTextLine(file), "");
    files::CloseTextFile(file);
  }
}

TEST_F(TextFileTest, MarkAsFirstByteOfTheSecondBlock) {
  // 65534 letters and CR LF fill the first block exactly, so the mark at offset 65536 is seen only
  // once the next block is loaded.
  const std::string first(kBlock - 2, 'q');
  const std::string path = dir_ / "mark.txt";
  fixtures::WriteBytes(path, first + kCrLf + kZ + "after\r\n");
  files::TextReader file;
  files::OpenTextForReading(file, path);
  EXPECT_EQ(files::ReadTextLine(file), first.substr(0, 255));
  EXPECT_TRUE(files::AtEndOfText(file));
  EXPECT_EQ(files::ReadTextLine(file), "");
  EXPECT_TRUE(files::AtEndOfText(file));
  files::CloseTextFile(file);
}

TEST_F(TextFileTest, ReadOnlyFileCanBeRead) {
  const std::string path = dir_ / "locked.txt";
  // For an ordinary user an open that also asked for write access would fail on mode 0444.
  fixtures::WriteBytes(path, "kept\r\n", 0444);
  files::TextReader file;
  files::OpenTextForReading(file, path);
  EXPECT_EQ(files::ReadTextLine(file), "kept");
  files::CloseTextFile(file);
  EXPECT_EQ(fixtures::ModeOf(path), 0444u);
}

TEST_F(TextFileTest, OpensThroughADosPath) {
  fixtures::WriteBytes(dir_ / "kelvo.cfg", "Sysop\r\n");
  files::TextReader file;
  // The name on disk is in lower case, so the open depends on matching it without regard to case,
  // as well as on the backslash.
  files::OpenTextForReading(file, fixtures::DosPathOf(dir_.path()) + "\\KELVO.CFG");
  EXPECT_EQ(files::ReadTextLine(file), "Sysop");
  files::CloseTextFile(file);
}

struct WriteCase {
  const char* name;
  std::vector<std::string> lines;
  std::string bytes;
};

// In blocks of 128 bytes, 126 letters and CR LF fill one with nothing left over, while the last
// row's 202 + 102 + 3 = 307 bytes make two blocks and a rest of 51.
const std::vector<WriteCase> kWriteCases = {
    {"NoLines", {}, ""},
    {"OneEmptyLine", {""}, "\r\n"},
    {"TwoLines", {"a", "b"}, "a\r\nb\r\n"},
    {"EightBit", {"\xB0\x00\xFF"s}, "\xB0\x00\xFF\r\n"s},
    {"ExactlyOneBlock", {std::string(126, 'b')}, std::string(126, 'b') + "\r\n"},
    {"SeveralBlocks",
     {std::string(200, 'c'), std::string(100, 'd'), "e"},
     std::string(200, 'c') + "\r\n" + std::string(100, 'd') + "\r\ne\r\n"},
};

TEST_F(TextFileTest, WriteTextLineEndsEachLineWithCrLf) {
  for (const bool over_old : {false, true}) {
    // No row reaches 4096 bytes, so with that block size the whole content is still waiting in the
    // buffer when the file is closed.
    for (const std::size_t block : {files::kTextBufferSize, std::size_t{4096}}) {
      for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(std::string(c.name) + (over_old ? " over an old file" : " new") + " block " +
                     std::to_string(block));
        const std::string path = dir_ / "out.txt";
        // The old file's 500 bytes are longer than any expected result, so a tail left over from
        // it would show.
        if (over_old) fixtures::WriteBytes(path, std::string(500, 'O'));
        files::NewTextFile file;
        files::CreateTextFile(file, path, files::Where(), block);
        for (const std::string& line : c.lines) files::WriteTextLine(file, line);
        files::CloseTextFile(file);
        EXPECT_EQ(fixtures::ReadBytes(path), c.bytes);
        EXPECT_EQ(fixtures::NewFilesIn(dir_.path()), std::vector<std::string>{});
        ::unlink(path.c_str());
      }
    }
  }
}

TEST_F(TextFileTest, WriteRawTextAddsNoLineEnd) {
  const std::string path = dir_ / "raw.txt";
  files::NewTextFile file;
  files::CreateTextFile(file, path);
  files::WriteTextLine(file, "a");
  // The mark has no special meaning for the writer: it goes out like any other byte, and so does
  // the text after it.
  files::WriteRawText(file, kZ + "tail");
  files::CloseTextFile(file);
  EXPECT_EQ(fixtures::ReadBytes(path), "a\r\n" + kZ + "tail");
}

TEST_F(TextFileTest, NothingUnderTheNameBeforeClose) {
  const std::string old_path = dir_ / "list.dat";
  const std::string new_path = dir_ / "fresh.dat";
  fixtures::WriteBytes(old_path, "old\r\n");
  files::NewTextFile over_old;
  files::CreateTextFile(over_old, old_path);
  const std::string text(298, 'n');  // 300 bytes with CR LF: two whole blocks go out
  files::WriteTextLine(over_old, text);

  EXPECT_EQ(fixtures::ReadBytes(old_path), "old\r\n");
  EXPECT_EQ(fixtures::NewFilesIn(dir_.path()), std::vector<std::string>{});
  // The new file, without a name yet, holds the whole blocks written so far.
  const std::string pending = "/proc/self/fd/" + std::to_string(over_old.replacement.file.handle);
  // Of the 300 bytes, the last 44 (42 letters and CR LF) stay in the buffer until the close.
  EXPECT_EQ(fixtures::ReadBytes(pending), text.substr(0, 256));

  files::CloseTextFile(over_old);
  EXPECT_EQ(fixtures::ReadBytes(old_path), text + kCrLf);
  EXPECT_EQ(fixtures::NewFilesIn(dir_.path()), std::vector<std::string>{});

  files::NewTextFile fresh;
  files::CreateTextFile(fresh, new_path);
  files::WriteTextLine(fresh, text);
  EXPECT_FALSE(fixtures::EntryExists(new_path));
  EXPECT_FALSE(files::FileExists(new_path));
  files::CloseTextFile(fresh);
  EXPECT_EQ(fixtures::ReadBytes(new_path), text + kCrLf);
}

// Closing without a single write must still replace the old content.
TEST_F(TextFileTest, CreatingOverAFileEmptiesIt) {
  const std::string path = dir_ / "emptied.txt";
  fixtures::WriteBytes(path, "a\r\nb\r\n");
  files::NewTextFile file;
  files::CreateTextFile(file, path);
  files::CloseTextFile(file);
  EXPECT_EQ(fixtures::ReadBytes(path), "");
}

TEST_F(TextFileTest, CreatingAgainClosesTheOpenFileFirst) {
  const std::string first = dir_ / "first.txt";
  const std::string second = dir_ / "second.txt";
  files::NewTextFile file;
  files::CreateTextFile(file, first);
  files::WriteTextLine(file, "written");
  // "written" and its CR LF are 9 bytes, less than a block, so they reach the first file only if
  // this call flushes and closes it properly.
  files::CreateTextFile(file, second);
  EXPECT_EQ(fixtures::ReadBytes(first), "written\r\n");
  files::WriteTextLine(file, "second");
  files::CloseTextFile(file);
  EXPECT_EQ(fixtures::ReadBytes(second), "second\r\n");
}

// The program ends while a file is being written: the old content stays. The
// program's own ends also remove the unfinished new file; a kill cannot.
TEST_F(TextFileTest, ProgramEndBeforeCloseLeavesTheOldFile) {
  // `exit_code` also picks the way to end: below zero raises SIGKILL, 101 calls FailureStop, and
  // other values go to EndProgram.
  struct Case {
    const char* name;
    int exit_code;  // -1: killed
    bool new_file_removed;
  };
  const std::vector<Case> cases = {
      {"EndProgram 0", 0, true},
      {"EndProgram 255", 255, true},
      {"FailureStop", 101, true},
      {"Killed", -1, false},
  };
  const std::string path = dir_ / "3rdparty.dat";
  const std::string old_bytes = "old line\r\n" + kZ;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::WriteBytes(path, old_bytes, 0640);
    // The child's FailureStop and the parent's expected message must share this one place, or the
    // texts could differ.
    const files::Where site;
    // Each of these ends takes the whole process with it, so it has to happen in a child.
    const child_process::Result r = child_process::Run([&] {
      files::NewTextFile file;
      files::CreateTextFile(file, path);
      // Ten lines of 62 bytes make 620: four whole blocks are written and 108 bytes still wait, so
      // the end comes in the middle of the work.
      for (int i = 0; i < 10; ++i) files::WriteTextLine(file, std::string(60, 'w'));
      if (c.exit_code < 0) (void)std::raise(SIGKILL);
      if (c.exit_code == 101) files::FailureStop(101, site);
      files::EndProgram(c.exit_code);
    });
    if (c.exit_code < 0) {
      EXPECT_EQ(r.signal, SIGKILL);
    } else {
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.exit_code, c.exit_code);
      // The message is what tells FailureStop from a plain end: if it returned, EndProgram would
      // still give exit code 101.
      EXPECT_EQ(r.out, c.exit_code == 101 ? files::RuntimeErrorMessage(101, site) : "");
    }
    EXPECT_EQ(fixtures::ReadBytes(path), old_bytes);
    EXPECT_EQ(fixtures::ModeOf(path), 0640u);
    if (c.new_file_removed) {
      EXPECT_EQ(fixtures::NewFilesIn(dir_.path()), std::vector<std::string>{});
    }
    // Removes what a killed child left behind, so that a case placed after it starts with no
    // unfinished files.
    for (const std::string& name : fixtures::NewFilesIn(dir_.path())) {
      ::unlink((dir_ / name).c_str());
    }
  }
}

}  // namespace
