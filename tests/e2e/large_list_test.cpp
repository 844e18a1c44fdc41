// A list of several MiB, larger than the blocks it is read, scanned, copied
// and written in: Install and Uninstall give it byte for byte as its lines
// say, by a new file renamed over it and written into the file itself,
// whether its lines all end in CR LF already (the ranges go out as they
// stand) or not (each line is written with CR LF). Line ends, the marker and
// a line longer than a block lie across the edges of the blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Appends comment lines, then one padded to length, so that `end` (a line
// end) begins at `at`. The comment lines end in CR LF, or in turn in CR LF
// and in a CR alone.
void LineEndAt(std::string& list, std::size_t at, const std::string& end, bool cr_alone) {
  for (int n = 0; list.size() + 300 < at; ++n) {
    list += "; a comment line of the list, no. " + std::to_string(n);
    list += cr_alone && n % 2 == 1 ? "\r" : "\r\n";
  }
  list += ";" + std::string(at - list.size() - 1, 'x') + end;
}

// The list: a CR as the last byte of the first block (alone, or with its LF
// in the next block), a CR LF across the edge of the second, a line longer than a block, the entry
// (for Uninstall) with its marker across the edge of the fourth block and a CR alone a block behind
// its end, and behind an end-of-file mark a tail longer than a block.
std::string ListOfBlocks(bool cr_alone, bool with_entry) {
  std::string list;
  LineEndAt(list, kMiB - 1, cr_alone ? "\r" : "\r\n", cr_alone);
  LineEndAt(list, 2 * kMiB - 1, "\r\n", cr_alone);
  list += ";" + std::string(kMiB + kMiB / 2, 'y') + "\r\n";
  LineEndAt(list, 4 * kMiB - 3, "\r\n", cr_alone);
  if (with_entry) list += Entry();
  LineEndAt(list, list.size() + kMiB - 1, cr_alone ? "\r" : "\r\n", cr_alone);
  LineEndAt(list, list.size() + kMiB / 2, "\r\n", cr_alone);
  // With every line ended by CR LF, the ranges go out as they stand.
  list += cr_alone ? "; the last line, without a line end" : "; the last line\r\n";
  list += "\x1a";
  while (list.size() < 7 * kMiB) list += "tail\rKELVO\n\r\n\x1a";
  return list;
}

// What the list's lines say the command makes of it: each line ended by
// CR LF; Install adds the entry behind them, Uninstall takes out the last
// line with the marker among its first 255 characters and the line after
// it; what stands from the end-of-file mark on stays behind.
std::string Expected(const std::string& list, bool install) {
  const std::size_t mark = list.find('\x1a');
  const std::string_view readable = std::string_view(list).substr(0, mark);
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  do {
    const std::size_t cr = readable.find('\r', pos);
    if (cr == std::string_view::npos) {
      lines.push_back(readable.substr(pos));
      pos = readable.size();
    } else {
      lines.push_back(readable.substr(pos, cr - pos));
      pos = cr + 1 < readable.size() && readable[cr + 1] == '\n' ? cr + 2 : cr + 1;
    }
  } while (pos < readable.size());
  if (!install) {
    std::size_t last = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].substr(0, 255).find("KELVO") != std::string_view::npos) last = i;
    }
    lines.erase(lines.begin() + static_cast<long>(last),
                lines.begin() + static_cast<long>(std::min(last + 2, lines.size())));
  }
  std::string out;
  for (const std::string_view line : lines) out.append(line).append("\r\n");
  if (install) out += Entry();
  if (mark != std::string::npos) out += list.substr(mark);
  return out;
}

struct LargeCase {
  const char* name;
  bool cr_alone;  // some lines end in a CR alone
  bool in_place;  // a second name: written into the file itself
};

void PrintTo(const LargeCase& c, std::ostream* os) {
  *os << c.name;
}

class LargeList : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeList, InstallAndUninstallGiveEveryByte) {
  const LargeCase& c = GetParam();
  for (const bool install : {true, false}) {
    SCOPED_TRACE(install ? "Install" : "Uninstall");
    TempDir dir;
    const std::string path = dir / "3RDPARTY.DAT";
    const std::string before = ListOfBlocks(c.cr_alone, !install);
    PutFile(path, before);
    if (c.in_place) {
      ASSERT_EQ(::link(path.c_str(), (dir / "LIST.LNK").c_str()), 0);
    }
    KcfgRun run(dir.path());
    ASSERT_TRUE(run.AwaitMenu()) << run.session().ScreenText();
    if (install) {
      ASSERT_TRUE(run.InstallToQuestion()) << run.session().ScreenText();
      ASSERT_TRUE(run.AnswerAndContinue("n")) << run.session().ScreenText();
    } else {
      ASSERT_TRUE(run.UninstallAndContinue()) << run.session().ScreenText();
    }
    EXPECT_EQ(run.Quit(), 0);
    const std::string after = ReadFileBytes(path);
    const std::string expected = Expected(before, install);
    EXPECT_EQ(after.size(), expected.size());
    EXPECT_TRUE(after == expected)
        << "differs from byte "
        << std::mismatch(after.begin(), after.end(), expected.begin(), expected.end()).first -
               after.begin();
    if (c.in_place) {
      EXPECT_TRUE(ReadFileBytes(dir / "LIST.LNK") == expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, LargeList,
                         ::testing::Values(LargeCase{"CrLfRenamed", false, false},
                                           LargeCase{"CrAloneRenamed", true, false},
                                           LargeCase{"CrLfInPlace", false, true},
                                           LargeCase{"CrAloneInPlace", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
