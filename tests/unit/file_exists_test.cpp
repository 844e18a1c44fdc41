// The presence probe: true for any entry that is not a directory, false for
// whatever cannot be found; it never stops the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/file_ops.h"
#include "unit/support/child_process.h"
#include "unit/support/file_fixtures.h"

namespace {

// How a case's path starts.
enum class Prefix {
  kNone,     // the path as given
  kHost,     // the temporary directory's host path
  kDos,      // "C:" and the directory with backslashes
  kSwapped,  // the directory's path with every letter in the other case
};

// The rest is appended to the prefix as it stands, so each row brings its own leading separator,
// in the style the row is about.
struct ExistsCase {
  const char* name;
  Prefix prefix;
  std::string rest;
  bool exists;
};

// The rows rely on the entries that SetUp creates, so a row expecting true needs its file there. A
// spelling may differ: "/mixed.dat" must find Mixed.Dat.
const std::vector<ExistsCase> kCases = {
    {"PlainFile", Prefix::kHost, "/plain.txt", true},
    {"Directory", Prefix::kHost, "/sub", false},
    {"TheDirectoryItself", Prefix::kHost, "", false},
    {"MissingFile", Prefix::kHost, "/missing.txt", false},
    {"MissingDirectory", Prefix::kHost, "/nodir/plain.txt", false},
    {"FileUsedAsDirectory", Prefix::kHost, "/plain.txt/x", false},
    {"EmptyPath", Prefix::kNone, "", false},
    {"DriveRoot", Prefix::kNone, "C:\\", false},
    {"ReadOnlyFile", Prefix::kHost, "/readonly.txt", true},
    {"DotFile", Prefix::kHost, "/.hidden", true},
    {"DotFileOtherCase", Prefix::kHost, "/.HIDDEN", true},
    {"NameInUpperCase", Prefix::kHost, "/MIXED.DAT", true},
    {"NameInLowerCase", Prefix::kHost, "/mixed.dat", true},
    {"DriveLetterAndBackslashes", Prefix::kDos, "\\plain.txt", true},
    {"DosPathOtherCase", Prefix::kDos, "\\SUB2\\inner.txt", true},
    {"DosPathToDirectory", Prefix::kDos, "\\Sub", false},
    {"ComponentsInOtherCase", Prefix::kSwapped, "/sub2/INNER.txt", true},
    {"EmptyComponents", Prefix::kDos, "\\\\Sub2\\\\Inner.TXT", true},
    {"LinkToFile", Prefix::kHost, "/link_to_plain", true},
    {"LinkToDirectory", Prefix::kHost, "/link_to_dir", false},
    {"DanglingLink", Prefix::kHost, "/dangling", false},
};

class FileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::WriteBytes(dir_ / "plain.txt", "p");
    // Mode 0444 grants no write permission, which must not affect the answer.
    fixtures::WriteBytes(dir_ / "readonly.txt", "r", 0444);
    fixtures::WriteBytes(dir_ / ".hidden", "h");
    fixtures::WriteBytes(dir_ / "Mixed.Dat", "m");
    fixtures::MakeDirectory(dir_ / "sub");
    fixtures::MakeDirectory(dir_ / "Sub2");
    fixtures::WriteBytes(dir_ / "Sub2/Inner.TXT", "i");
    // Link targets are relative, so they resolve from the link's own directory, wherever the
    // temporary directory lies.
    fixtures::MakeSymlink("plain.txt", dir_ / "link_to_plain");
    fixtures::MakeSymlink("sub", dir_ / "link_to_dir");
    // No test creates missing.txt, which keeps this link dangling.
    fixtures::MakeSymlink("missing.txt", dir_ / "dangling");
  }

  // With a directory /tmp/ab, kDos and "\\plain.txt" give C:\tmp\ab\plain.txt, while kSwapped and
  // "/sub2/INNER.txt" give /TMP/AB/sub2/INNER.txt: only the directory part is converted.
  std::string PathFor(const ExistsCase& c) const {
    switch (c.prefix) {
      case Prefix::kNone:
        return c.rest;
      case Prefix::kHost:
        return dir_.path() + c.rest;
      case Prefix::kDos:
        return fixtures::DosPathOf(dir_.path()) + c.rest;
      case Prefix::kSwapped:
        return fixtures::SwapCase(dir_.path()) + c.rest;
    }
    // Reached only by a value outside the enumerators; every named one returns above.
    return c.rest;
  }

  fixtures::TempDir dir_;
};

TEST_F(FileExistsTest, Table) {
  // EXPECT_EQ lets the loop go on after a mismatch, and the trace names the failing row with its
  // full path.
  for (const ExistsCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + PathFor(c));
    EXPECT_EQ(files::FileExists(PathFor(c)), c.exists);
  }
}

TEST_F(FileExistsTest, RelativeToTheCurrentDirectory) {
  fixtures::WriteBytes(dir_ / "kelvo.cfg", "c");
  // The current directory belongs to the whole process, so it is changed in a child and the other
  // tests keep theirs.
  const child_process::Result r = child_process::Run([&] {
    if (::chdir(dir_.path().c_str()) != 0) child_process::Abandon("chdir");
    for (const char* path : {"KELVO.CFG", "kelvo.cfg", "sub2\\inner.txt", "nothere", "sub"}) {
      (void)::write(1, files::FileExists(path) ? "1" : "0", 1);
    }
  });
  EXPECT_EQ(r.exit_code, 0);
  // One digit per path in list order: three spellings that are found, then a missing name and a
  // directory.
  EXPECT_EQ(r.out, "11100");
}

// A directory that the user may not search hides its files; the probe says
// false and the program goes on.
TEST_F(FileExistsTest, UnsearchableDirectoryGivesFalse) {
  fixtures::MakeDirectory(dir_ / "closed", 0700);
  // Mode 0666 lets anyone read the file itself, so only the directory's 0700 can hide it.
  fixtures::WriteBytes(dir_ / "closed/secret.txt", "s", 0666);
  const child_process::Result r = child_process::Run([&] {
    // The user changes before either probe, and in the child alone, so the test process keeps its
    // own rights.
    child_process::BecomeNobody();
    (void)::write(1, files::FileExists(dir_ / "closed/secret.txt") ? "1" : "0", 1);
    (void)::write(1, files::FileExists(dir_ / "plain.txt") ? "1" : "0", 1);
  });
  EXPECT_EQ(r.exit_code, 0);
  // The 1 for plain.txt shows that the new user can reach the temporary directory, so the 0 comes
  // from "closed" alone.
  EXPECT_EQ(r.out, "01");
}

}  // namespace
