// DOS paths on the host: drive letters, both separators, and names looked up
// exactly first and then without regard to the case of a-z.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/dos_path.h"
#include "unit/support/child_process.h"
#include "unit/support/file_fixtures.h"

namespace {

struct PathCase {
  const char* name;
  std::string dos;   // "@" stands for the temporary directory, "#" for its DOS form
  std::string host;  // "@" as above; the expected host path
  int error;
  bool exists;
};

const std::vector<PathCase> kCases = {
    {"ExactName", "@/Sub/File.txt", "@/Sub/File.txt", 0, true},
    {"Backslashes", "#\\Sub\\File.txt", "@/Sub/File.txt", 0, true},
    {"MixedSeparators", "@\\Sub/File.txt", "@/Sub/File.txt", 0, true},
    {"FoldedCase", "#\\SUB\\FILE.TXT", "@/Sub/File.txt", 0, true},
    {"EmptyComponents", "@//Sub\\\\\\File.txt/", "@/Sub/File.txt", 0, true},
    {"ExactMatchPreferred", "@/data.txt", "@/data.txt", 0, true},
    {"ExactMatchPreferredUpper", "@/DATA.TXT", "@/DATA.TXT", 0, true},
    {"FirstInByteOrder", "@/dAtA.TxT", "@/DATA.TXT", 0, true},
    {"DirectoryFirstInByteOrder", "@/dir/x", "@/DIR/x", 0, false},
    {"DirectoryExact", "@/Dir/y", "@/Dir/y", 0, true},
    {"OnlyAsciiLettersFold", "@/CAF\xE9", "@/CAF\xE9", 0, false},
    {"NonAsciiExact", "@/caf\xC9", "@/caf\xC9", 0, true},
    {"DotFileOtherCase", "@/.HIDDEN", "@/.hidden", 0, true},
    {"NewNameKeepsSpelling", "@/Sub/NewName.Cfg", "@/Sub/NewName.Cfg", 0, false},
    {"NewNameInFoldedDirectory", "#\\SUB\\kelvo.cfg", "@/Sub/kelvo.cfg", 0, false},
    {"MissingDirectory", "@/nodir/x.txt", "", ENOTDIR, false},
    {"MissingDirectoryDeeper", "#\\Sub\\nodir\\deeper\\x.txt", "", ENOTDIR, false},
    {"FileInTheWay", "@/Sub/File.txt/x", "", ENOTDIR, false},
    {"DriveLetterAlone", "C:", "/", 0, true},
    {"DriveLetterAndRoot", "d:\\", "/", 0, true},
    {"DriveLetterNamesRoot", "C:tmp", "/tmp", 0, true},
    {"RootAlone", "\\", "/", 0, true},
};

std::string Expand(const std::string& pattern, const std::string& dir) {
  std::string out;
  for (char c : pattern) {
    if (c == '@') {
      out += dir;
    } else if (c == '#') {
      out += fixtures::DosPathOf(dir);
    } else {
      out += c;
    }
  }
  return out;
}

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::MakeDirectory(dir_ / "Sub");
    fixtures::WriteBytes(dir_ / "Sub/File.txt", "f");
    fixtures::WriteBytes(dir_ / "data.txt", "1");
    fixtures::WriteBytes(dir_ / "Data.txt", "2");
    fixtures::WriteBytes(dir_ / "DATA.TXT", "3");
    fixtures::WriteBytes(dir_ / "dATA.txt", "4");
    fixtures::MakeDirectory(dir_ / "dir");
    fixtures::MakeDirectory(dir_ / "Dir");
    fixtures::MakeDirectory(dir_ / "DIR");
    fixtures::WriteBytes(dir_ / "Dir/y", "y");
    fixtures::WriteBytes(dir_ / "caf\xC9", "c");
    fixtures::WriteBytes(dir_ / ".hidden", "h");
  }
  fixtures::TempDir dir_;
};

TEST_F(DosPathTest, Table) {
  // "dir" itself is an exact match; the folded lookup is for names that are not.
  ::rmdir((dir_ / "dir").c_str());
  for (const PathCase& c : kCases) {
    const std::string dos = Expand(c.dos, dir_.path());
    SCOPED_TRACE(std::string(c.name) + ": " + dos);
    const files::HostPath resolved = files::ResolveDosPath(dos);
    EXPECT_EQ(resolved.error, c.error);
    EXPECT_EQ(resolved.exists, c.exists);
    if (c.error == 0) {
      EXPECT_EQ(resolved.path, Expand(c.host, dir_.path()));
    }
  }
}

TEST_F(DosPathTest, RelativePathsStartInTheCurrentDirectory) {
  const child_process::Result r = child_process::Run([&] {
    if (::chdir(dir_.path().c_str()) != 0) child_process::Abandon("chdir");
    for (const char* dos : {"SUB\\FILE.TXT", "", "new.cfg", "dir\\x"}) {
      const files::HostPath resolved = files::ResolveDosPath(dos);
      const std::string line = resolved.path + "|" + std::to_string(resolved.error) + "|" +
                               (resolved.exists ? "1" : "0") + "\n";
      (void)::write(1, line.data(), line.size());
    }
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Sub/File.txt|0|1\n.|0|1\nnew.cfg|0|0\ndir/x|0|0\n");
}

}  // namespace
