// DOS paths on the host: drive letters and the DOS tree they stand for, both
// separators, and names looked up exactly first and then without regard to
// the case of a-z.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "files/dos_path.h"
#include "files/new_text_file.h"
#include "unit/support/child_process.h"
#include "unit/support/fake_terminal.h"
#include "unit/support/file_fixtures.h"

namespace {

constexpr files::HostError kNone = files::HostError::kNone;
constexpr files::HostError kPathNotFound = files::HostError::kPathNotFound;

struct PathCase {
  const char* name;
  std::string dos;   // "@" stands for the temporary directory, "#" for its DOS form
  std::string host;  // "@" as above; the expected host path
  files::HostError error;
  bool exists;
};

const std::vector<PathCase> kCases = {
    {"ExactName", "@/Sub/File.txt", "@/Sub/File.txt", kNone, true},
    {"Backslashes", "#\\Sub\\File.txt", "@/Sub/File.txt", kNone, true},
    {"MixedSeparators", "@\\Sub/File.txt", "@/Sub/File.txt", kNone, true},
    {"FoldedCase", "#\\SUB\\FILE.TXT", "@/Sub/File.txt", kNone, true},
    {"EmptyComponents", "@//Sub\\\\\\File.txt/", "@/Sub/File.txt", kNone, true},
    {"ExactMatchPreferred", "@/data.txt", "@/data.txt", kNone, true},
    {"ExactMatchPreferredUpper", "@/DATA.TXT", "@/DATA.TXT", kNone, true},
    {"FirstInByteOrder", "@/dAtA.TxT", "@/DATA.TXT", kNone, true},
    {"DirectoryFirstInByteOrder", "@/dir/x", "@/DIR/x", kNone, false},
    {"DirectoryExact", "@/Dir/y", "@/Dir/y", kNone, true},
    {"OnlyAsciiLettersFold", "@/CAF\xE9", "@/CAF\xE9", kNone, false},
    {"NonAsciiExact", "@/caf\xC9", "@/caf\xC9", kNone, true},
    {"DotFileOtherCase", "@/.HIDDEN", "@/.hidden", kNone, true},
    {"NewNameKeepsSpelling", "@/Sub/NewName.Cfg", "@/Sub/NewName.Cfg", kNone, false},
    {"NewNameInFoldedDirectory", "#\\SUB\\kelvo.cfg", "@/Sub/kelvo.cfg", kNone, false},
    {"MissingDirectory", "@/nodir/x.txt", "", kPathNotFound, false},
    {"MissingDirectoryDeeper", "#\\Sub\\nodir\\deeper\\x.txt", "", kPathNotFound, false},
    {"FileInTheWay", "@/Sub/File.txt/x", "", kPathNotFound, false},
    {"DriveLetterAlone", "C:", "/", kNone, true},
    {"DriveLetterAndRoot", "d:\\", "/", kNone, true},
    {"DriveLetterNamesRoot", "C:tmp", "/tmp", kNone, true},
    {"RootAlone", "\\", "/", kNone, true},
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
    const files::Place resolved = files::ResolveDosPath(dos);
    EXPECT_EQ(resolved.error, c.error);
    EXPECT_EQ(resolved.exists, c.exists);
    if (c.error == kNone) {
      EXPECT_EQ(resolved.path, Expand(c.host, dir_.path()));
    }
  }
}

// The results of resolving each path with `cwd` as the current directory,
// one "path|error|exists" line each, worked out in a child that changes to it.
std::string ResolvedIn(const std::string& cwd, const std::vector<std::string>& dos_paths,
                       bool as_nobody = false) {
  const child_process::Result r = child_process::Run([&] {
    if (::chdir(cwd.c_str()) != 0) child_process::Abandon("chdir " + cwd);
    if (as_nobody) child_process::BecomeNobody();
    for (const std::string& dos : dos_paths) {
      const files::Place resolved = files::ResolveDosPath(dos);
      const std::string line = resolved.path + "|" +
                               std::to_string(static_cast<int>(resolved.error)) + "|" +
                               (resolved.exists ? "1" : "0") + "\n";
      (void)::write(1, line.data(), line.size());
    }
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  return r.out;
}

std::string Line(const std::string& path, files::HostError error, bool exists) {
  return path + "|" + std::to_string(static_cast<int>(error)) + "|" + (exists ? "1" : "0") + "\n";
}

TEST_F(DosPathTest, RelativePathsStartInTheCurrentDirectory) {
  EXPECT_EQ(ResolvedIn(dir_.path(), {"SUB\\FILE.TXT", "", "new.cfg", "dir\\x"}),
            "Sub/File.txt|0|1\n.|0|1\nnew.cfg|0|0\ndir/x|0|0\n");
}

// A DOS tree as an emulator mounts it for C:, under the temporary directory,
// with the host's names in mixed case:
//   dos/KELVO.CFG
//   dos/Bbs/Lord/3RDPARTY.DAT        dos/Bbs/Kelvo/KELVO.EXE
//   dos/Bbs/Bbs/Lord/3RDPARTY.DAT    dos/Bbs/Bbs/Door/DOOR.EXE
//   dos/Bbs/Bbs/Kelvo/               dos/Note.txt (a file where a directory could be)
// and, for the rule that "/" comes first, a copy of the temporary directory's
// own path inside the tree holding a file that the real one holds too.
class DriveTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"dos/Bbs/Lord", "dos/Bbs/Kelvo", "dos/Bbs/Bbs/Lord", "dos/Bbs/Bbs/Door",
                          "dos/Bbs/Bbs/Kelvo"}) {
      std::filesystem::create_directories(dir_ / d);
    }
    fixtures::WriteBytes(dir_ / "dos/KELVO.CFG", "cfg");
    fixtures::WriteBytes(dir_ / "dos/Bbs/Lord/3RDPARTY.DAT", "outer");
    fixtures::WriteBytes(dir_ / "dos/Bbs/Kelvo/KELVO.EXE", "MZ");
    fixtures::WriteBytes(dir_ / "dos/Bbs/Bbs/Lord/3RDPARTY.DAT", "inner");
    fixtures::WriteBytes(dir_ / "dos/Bbs/Bbs/Door/DOOR.EXE", "MZ");
    fixtures::WriteBytes(dir_ / "dos/Note.txt", "n");
    fixtures::WriteBytes(dir_ / "marker.txt", "real");
    std::filesystem::create_directories(dir_.path() + "/dos" + dir_.path());
    fixtures::WriteBytes(dir_.path() + "/dos" + dir_.path() + "/marker.txt", "copy");
  }
  fixtures::TempDir dir_;
};

struct DriveCase {
  const char* name;
  std::string cwd;  // below the temporary directory
  std::string dos;  // "@" stands for the temporary directory's DOS form without "C:"
  // The expected host path: from "/" ("@" stands for the temporary
  // directory), or relative to the current directory, from which the
  // directories above it are reached.
  std::string host;
  files::HostError error;
  bool exists;
};

const std::vector<DriveCase> kDriveCases = {
    // The tree is found as the current directory, its parent or further up.
    {"TreeIsGrandparent", "dos/Bbs/Kelvo", "C:\\BBS\\LORD\\3RDPARTY.DAT",
     "../../Bbs/Lord/3RDPARTY.DAT", kNone, true},
    {"TreeIsParent", "dos/Bbs/Kelvo", "C:\\KELVO\\KELVO.EXE", "../Kelvo/KELVO.EXE", kNone, true},
    {"TreeIsCurrentDirectory", "dos", "C:\\BBS\\KELVO\\KELVO.EXE", "Bbs/Kelvo/KELVO.EXE", kNone,
     true},
    {"OneComponentInCurrentDirectory", "dos/Bbs/Lord", "C:\\3rdparty.dat", "3RDPARTY.DAT", kNone,
     true},
    {"OneComponentAtTreeRoot", "dos/Bbs/Kelvo", "C:\\kelvo.cfg", "../../KELVO.CFG", kNone, true},
    {"LowerCaseDriveAndFoldedNames", "dos/Bbs/Kelvo", "d:\\bbs\\lord\\3rdparty.dat",
     "../../Bbs/Lord/3RDPARTY.DAT", kNone, true},
    {"DriveWithoutSeparator", "dos/Bbs/Kelvo", "C:BBS/LORD/3RDPARTY.DAT",
     "../../Bbs/Lord/3RDPARTY.DAT", kNone, true},
    // A file the program creates goes where the tree holds its directory.
    {"NewFileInTree", "dos/Bbs/Kelvo", "C:\\BBS\\KELVO\\kelvo.dat", "../../Bbs/Kelvo/kelvo.dat",
     kNone, false},
    {"MissingFileInTree", "dos/Bbs/Kelvo", "C:\\BBS\\LORD\\lognow.txt", "../../Bbs/Lord/lognow.txt",
     kNone, false},
    // Of nested trees that both hold the directory part, the outermost wins;
    // one that holds only the start of it does not count.
    {"OutermostTreeWins", "dos/Bbs/Bbs/Kelvo", "C:\\BBS\\LORD\\3RDPARTY.DAT",
     "../../../Bbs/Lord/3RDPARTY.DAT", kNone, true},
    {"WholeDirectoryPartNeeded", "dos/Bbs/Bbs/Kelvo", "C:\\BBS\\DOOR\\DOOR.EXE",
     "../../Bbs/Door/DOOR.EXE", kNone, true},
    {"FileIsNoDirectory", "dos/Bbs/Kelvo", "C:\\NOTE.TXT\\x", "", kPathNotFound, false},
    // "/" comes first: the real path wins over the same path inside the tree.
    {"SlashPreferred", "dos/Bbs/Kelvo", "C:@\\MARKER.TXT", "@/marker.txt", kNone, true},
    {"DriveRootIsSlash", "dos/Bbs/Kelvo", "C:\\", "/", kNone, true},
    // No tree holds it: a look-up from "/", with its errors.
    {"DirectoryNowhere", "dos/Bbs/Kelvo", "C:\\KCFG-NO-DIR\\LORD\\3RDPARTY.DAT", "", kPathNotFound,
     false},
    {"OneComponentNowhere", "dos/Bbs/Kelvo", "C:\\KCFG-NO-FILE.TXT", "/KCFG-NO-FILE.TXT", kNone,
     false},
    // Without a drive letter the tree plays no part.
    {"RelativeWithoutDrive", "dos/Bbs/Kelvo", "BBS\\LORD\\3RDPARTY.DAT", "", kPathNotFound, false},
    {"FromSlashWithoutDrive", "dos/Bbs/Kelvo", "\\BBS\\LORD\\3RDPARTY.DAT", "", kPathNotFound,
     false},
};

TEST_F(DriveTreeTest, Table) {
  std::string dos_form = fixtures::DosPathOf(dir_.path()).substr(2);
  for (const DriveCase& c : kDriveCases) {
    std::string dos = c.dos;
    if (const auto at = dos.find('@'); at != std::string::npos) dos.replace(at, 1, dos_form);
    SCOPED_TRACE(std::string(c.name) + ": " + dos + " in " + c.cwd);
    std::string host = c.host;
    if (!host.empty() && host[0] == '@') host.replace(0, 1, dir_.path());
    const std::string got = ResolvedIn(dir_ / c.cwd, {dos});
    if (c.error == kNone) {
      EXPECT_EQ(got, Line(host, kNone, c.exists));
    } else {
      const std::string tail = '|' + std::to_string(static_cast<int>(c.error)) + "|0\n";
      EXPECT_EQ(got.substr(got.find('|')), tail);
    }
  }
}

TEST_F(DriveTreeTest, RemovedCurrentDirectoryKeepsTheTreeAbove) {
  // The current directory has gone: the tree above it is still found through
  // it, but nothing is found or made in the removed directory itself, and
  // its old name in the tree leads nowhere.
  const std::string gone = dir_ / "dos/Bbs/Kelvo/gone";
  fixtures::MakeDirectory(gone);
  const child_process::Result r = child_process::Run([&] {
    if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) child_process::Abandon("rmdir");
    for (const char* dos : {"C:\\BBS\\LORD\\3RDPARTY.DAT", "kelvo.cfg", "Sub\\kelvo.cfg",
                            "C:\\BBS\\KELVO\\GONE\\kelvo.cfg"}) {
      const files::Place resolved = files::ResolveDosPath(dos);
      const std::string line = resolved.path + "|" +
                               std::to_string(static_cast<int>(resolved.error)) + "|" +
                               (resolved.exists ? "1" : "0") + "\n";
      (void)::write(1, line.data(), line.size());
    }
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Line("../../../Bbs/Lord/3RDPARTY.DAT", kNone, true) +
                       Line("kelvo.cfg", kPathNotFound, false) + Line("Sub", kPathNotFound, false) +
                       Line("/BBS", kPathNotFound, false));
}

// Trees in directories that every user may write, where the user nobody
// (65534) has made entries of their own; root runs the look-ups. Each
// directory below holds a sysop's tree srv/dos with BBS/LORD/3RDPARTY.DAT,
// BBS/KELVO/ and KELVO.CFG, and beside it:
//   sticky/   1777 root's:   BBS/LORD/3RDPARTY.DAT and KELVO.CFG, nobody's
//   open/     0777 root's:   the same, nobody's
//   theirs/   1777 nobody's: BBS/LORD/3RDPARTY.DAT, nobody's, its owner's
//   mine/     1777 root's:   BBS/LORD/3RDPARTY.DAT, root's
//   group/    0775 root's, of nobody's group: BBS/LORD/3RDPARTY.DAT, nobody's
//   lonely/   1777 root's:   BBS/LORD/3RDPARTY.DAT, nobody's, and x/ alone
//   wwlord/   0755 root's:   srv/dos/BBS/LORD is 1777 and its 3RDPARTY.DAT
//                            nobody's
constexpr uid_t kNobody = 65534;

class DriveTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* top : {"sticky", "open", "theirs", "mine", "group", "lonely", "wwlord"}) {
      const std::string base = dir_ / top;
      for (const char* d :
           {"", "/srv", "/srv/dos", "/srv/dos/BBS", "/srv/dos/BBS/LORD", "/srv/dos/BBS/KELVO"}) {
        fixtures::MakeDirectory(base + d);
      }
      fixtures::WriteBytes(base + "/srv/dos/BBS/LORD/3RDPARTY.DAT", "sysop's");
      fixtures::WriteBytes(base + "/srv/dos/KELVO.CFG", "sysop's");
    }
    for (const char* top : {"sticky", "open", "theirs", "mine", "group", "lonely"}) {
      const std::string base = dir_ / top;
      fixtures::MakeDirectory(base + "/BBS");
      fixtures::MakeDirectory(base + "/BBS/LORD");
      fixtures::WriteBytes(base + "/BBS/LORD/3RDPARTY.DAT", "planted");
      fixtures::WriteBytes(base + "/KELVO.CFG", "planted");
      if (std::string(top) != "mine") {
        for (const char* entry : {"/BBS", "/BBS/LORD", "/BBS/LORD/3RDPARTY.DAT", "/KELVO.CFG"}) {
          Own(base + entry, kNobody, kNobody);
        }
      }
    }
    fixtures::MakeDirectory(dir_ / "lonely/x");
    Own(dir_ / "theirs", kNobody, kNobody);
    Own(dir_ / "group", 0, kNobody);
    Mode(dir_ / "sticky", 01777);
    Mode(dir_ / "open", 0777);
    Mode(dir_ / "theirs", 01777);
    Mode(dir_ / "mine", 01777);
    Mode(dir_ / "group", 0775);
    Mode(dir_ / "lonely", 01777);
    Mode(dir_ / "wwlord/srv/dos/BBS/LORD", 01777);
    Own(dir_ / "wwlord/srv/dos/BBS/LORD/3RDPARTY.DAT", kNobody, kNobody);
  }
  static void Own(const std::string& path, uid_t owner, gid_t group) {
    ASSERT_EQ(::lchown(path.c_str(), owner, group), 0) << path << ": " << std::strerror(errno);
  }
  static void Mode(const std::string& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  fixtures::TempDir dir_;
};

const std::vector<DriveCase> kTrustCases = {
    // Another user's entries in a directory that everyone may write do not
    // count, sticky or not: the sysop's tree further down is taken.
    {"PlantedInStickyPassedOver", "sticky/srv/dos/BBS/KELVO", "C:\\BBS\\LORD\\3RDPARTY.DAT",
     "../../BBS/LORD/3RDPARTY.DAT", kNone, true},
    {"PlantedInOpenPassedOver", "open/srv/dos/BBS/KELVO", "C:\\BBS\\LORD\\3RDPARTY.DAT",
     "../../BBS/LORD/3RDPARTY.DAT", kNone, true},
    {"PlantedFilePassedOver", "sticky/srv/dos/BBS/KELVO", "C:\\KELVO.CFG", "../../KELVO.CFG", kNone,
     true},
    // The directory's owner, the program's own user (root here) and a group
    // that may write without everyone count: the outermost tree wins.
    {"DirectoryOwnersEntriesCount", "theirs/srv/dos/BBS/KELVO", "C:\\BBS\\LORD\\3RDPARTY.DAT",
     "../../../../BBS/LORD/3RDPARTY.DAT", kNone, true},
    {"OwnEntriesCount", "mine/srv/dos/BBS/KELVO", "C:\\BBS\\LORD\\3RDPARTY.DAT",
     "../../../../BBS/LORD/3RDPARTY.DAT", kNone, true},
    {"GroupWritableCounts", "group/srv/dos/BBS/KELVO", "C:\\BBS\\LORD\\3RDPARTY.DAT",
     "../../../../BBS/LORD/3RDPARTY.DAT", kNone, true},
    // With no other tree, the look-up from "/" answers.
    {"OnlyPlantedTree", "lonely/x", "C:\\BBS\\LORD\\3RDPARTY.DAT", "", kPathNotFound, false},
    // The sysop's own LORD directory that everyone may write: another
    // user's list in it does not count either.
    {"PlantedInWorldWritableLord", "wwlord/srv/dos/BBS/KELVO", "C:\\BBS\\LORD\\3RDPARTY.DAT", "",
     kPathNotFound, false},
    // A path without a drive letter is taken as given.
    {"RelativeTakenAsGiven", "sticky", "BBS\\LORD\\3RDPARTY.DAT", "BBS/LORD/3RDPARTY.DAT", kNone,
     true},
};

TEST_F(DriveTrustTest, Table) {
  for (const DriveCase& c : kTrustCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.dos + " in " + c.cwd);
    const std::string got = ResolvedIn(dir_ / c.cwd, {c.dos});
    if (c.error == kNone) {
      EXPECT_EQ(got, Line(c.host, kNone, c.exists));
    } else {
      const std::string tail = '|' + std::to_string(static_cast<int>(c.error)) + "|0\n";
      EXPECT_EQ(got.substr(got.find('|')), tail);
    }
  }
}

// A directory that can be searched but not listed (mode 0711, seen by a
// user who is not its owner): a name is found only as given.
TEST(UnlistableDirectoryTest, NamesAreTakenAsGiven) {
  fixtures::TempDir dir;
  fixtures::MakeDirectory(dir / "Locked");
  fixtures::MakeDirectory(dir / "Locked/Sub");
  fixtures::WriteBytes(dir / "Locked/Name.txt", "n");
  ASSERT_EQ(::chmod((dir / "Locked").c_str(), 0711), 0);
  EXPECT_EQ(ResolvedIn(dir.path(),
                       {"Locked\\Name.txt", "Locked\\NAME.TXT", "LOCKED\\kelvo.cfg",
                        "Locked\\Sub\\x", "Locked\\SUB\\x"},
                       /*as_nobody=*/true),
            Line("Locked/Name.txt", kNone, true) + Line("Locked/NAME.TXT", kNone, false) +
                Line("Locked/kelvo.cfg", kNone, false) + Line("Locked/Sub/x", kNone, false) +
                Line("Locked/SUB", kPathNotFound, false));
}

// The same file, searched but not listed, under a spelling in capitals: the
// capitals are not asked for in its place, as no other match is offered.
TEST(UnlistableDirectoryTest, CapitalsAreNoOtherMatch) {
  fixtures::TempDir dir;
  fixtures::MakeDirectory(dir / "Locked");
  fixtures::WriteBytes(dir / "Locked/NAME.TXT", "n");
  ASSERT_EQ(::chmod((dir / "Locked").c_str(), 0711), 0);
  EXPECT_EQ(ResolvedIn(dir.path(), {"Locked\\NAME.TXT", "Locked\\name.txt"}, /*as_nobody=*/true),
            Line("Locked/NAME.TXT", kNone, true) + Line("Locked/name.txt", kNone, false));
}

// Several spellings of one name side by side, each case in a directory of
// its own: the exact one first, else the first in byte order of those equal
// but for the case of a-z (capitals come before small letters; bytes
// 128-255 are no letters, and in a UTF-8 locale they also match their code
// page 437 characters spelt in UTF-8, which may sort before them).
struct SpellingCase {
  const char* name;
  std::vector<std::string> on_disk;
  std::string typed;
  bool utf8_locale;
  std::string found;  // "" when nothing matches
};

const std::string kSharpS = "\341";          // code page 437
const std::string kSharpSUtf8 = "\303\237";  // the same letter in UTF-8

const std::vector<SpellingCase> kSpellingCases = {
    {"ExactFirst", {"KELVO.CFG", "Kelvo.cfg", "kelvo.cfg"}, "kelvo.cfg", false, "kelvo.cfg"},
    {"CapitalsBeforeMixed",
     {"Kelvo.cfg", "KELVO.CFG", "kelvo.CFG"},
     "kelvo.cfg",
     false,
     "KELVO.CFG"},
    {"CapitalsWithDigitsAndDots",
     {"3rdParty.dat", "3RDPARTY.DAT"},
     "3rdparty.dat",
     false,
     "3RDPARTY.DAT"},
    {"MixedWithoutCapitals",
     {"kELVO.CFG", "kelvo.CFG", "Kelvo.cfg"},
     "KELVO.cfg",
     false,
     "Kelvo.cfg"},
    {"OnlySmallLetters", {"lognow.txt"}, "LOGNOW.TXT", false, "lognow.txt"},
    {"TypedInCapitalsNoMatch", {"lognow.tx"}, "LOGNOW.TXT", false, ""},
    {"Utf8SpellingSortsBeforeTheCapitals",
     {"A" + kSharpS, "A" + kSharpSUtf8},
     "a" + kSharpS,
     true,
     "A" + kSharpSUtf8},
    {"CapitalsOfRawBytesInOtherLocales",
     {"A" + kSharpS, "A" + kSharpSUtf8},
     "a" + kSharpS,
     false,
     "A" + kSharpS},
    {"OnlyTheUtf8Spelling", {"a" + kSharpSUtf8}, "A" + kSharpS, true, "a" + kSharpSUtf8},
};

TEST(SpellingsSideBySideTest, Table) {
  for (const SpellingCase& c : kSpellingCases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    for (const std::string& name : c.on_disk) fixtures::WriteBytes(dir / name, name);
    fake_terminal::Reset();
    fake_terminal::Get().utf8 = c.utf8_locale;
    const files::Place resolved = files::ResolveDosPath(dir.path() + "\\" + c.typed);
    EXPECT_EQ(resolved.error, kNone);
    EXPECT_EQ(resolved.exists, !c.found.empty());
    EXPECT_EQ(resolved.path, dir / (c.found.empty() ? c.typed : c.found));
  }
  fake_terminal::Reset();
}

// A directory's listing serves one look-up only: a file the program itself
// has made since, or one that another program made while the program waited
// for a key, is found.
// A directory's time back where it was before a change: as a file system
// whose clock ticks coarsely (seconds on some, two on FAT) leaves it after a
// change within the same tick, so that only what the program knows tells that
// the listing is old.
class DirectoryTimeKept {
 public:
  explicit DirectoryTimeKept(const std::string& dir) : dir_(dir) {
    EXPECT_EQ(::stat(dir.c_str(), &before_), 0) << std::strerror(errno);
  }
  void PutBack() const {
    const struct timespec times[2] = {before_.st_atim, before_.st_mtim};
    EXPECT_EQ(::utimensat(AT_FDCWD, dir_.c_str(), times, 0), 0) << std::strerror(errno);
  }

 private:
  std::string dir_;
  struct stat before_ {};
};

TEST(ListingKeptTest, TheProgramsOwnNewFileIsFound) {
  fixtures::TempDir dir;
  fixtures::WriteBytes(dir / "other", "o");
  const std::string typed = dir.path() + "\\Kelvo.Cfg";
  const DirectoryTimeKept time_kept(dir.path());
  EXPECT_FALSE(files::ResolveDosPath(typed).exists);
  files::NewTextFile made;
  files::CreateTextFile(made, dir / "kelvo.cfg");
  files::WriteTextLine(made, "new");
  files::CloseTextFile(made);
  time_kept.PutBack();
  const files::Place resolved = files::ResolveDosPath(typed);
  EXPECT_TRUE(resolved.exists);
  EXPECT_EQ(resolved.path, dir / "kelvo.cfg");
}

TEST(ListingKeptTest, AnotherProgramsNewFileIsFoundAfterAKeyWait) {
  fake_terminal::Reset();
  fake_terminal::Get().input = {"k"};
  console::InitConsole();
  fixtures::TempDir dir;
  fixtures::WriteBytes(dir / "other", "o");
  const std::string typed = dir.path() + "\\Kelvo.Cfg";
  const DirectoryTimeKept time_kept(dir.path());
  EXPECT_FALSE(files::ResolveDosPath(typed).exists);
  fixtures::WriteBytes(dir / "kelvo.cfg", "made by another program");
  time_kept.PutBack();
  EXPECT_EQ(console::ReadKey(), 'k');
  const files::Place resolved = files::ResolveDosPath(typed);
  EXPECT_TRUE(resolved.exists);
  EXPECT_EQ(resolved.path, dir / "kelvo.cfg");
  fake_terminal::Reset();
}

// Names outside ASCII: the host spells "Größe" in UTF-8, the sysop types the
// code page 437 bytes of the same letters (ö 0x94, ß 0xE1).
struct Utf8Case {
  const char* name;
  bool utf8_locale;
  std::string dos;
  std::string host;  // below the temporary directory; "" when nothing matches
};

// Octal escapes, which end after three digits, so that the letters behind
// them stay letters.
const std::string kHostGrosse = "Gr\303\266\303\237e";  // UTF-8
const std::string kTypedGrosse = "Gr\224\341e";         // code page 437
const std::string kTypedGrosseUpper = "GR\224\341E";
const std::string kTypedBigOUpper = "GR\231\341E";  // 0x99 is Ö, not ö

const std::vector<Utf8Case> kUtf8Cases = {
    {"SameLetters", true, kTypedGrosse + "\\x.txt", kHostGrosse + "/x.txt"},
    {"SameLettersOtherCase", true, kTypedGrosseUpper + "\\X.TXT", kHostGrosse + "/x.txt"},
    {"OnlyAsciiFolds", true, kTypedBigOUpper + "\\x.txt", ""},
    {"NotInOtherLocales", false, kTypedGrosse + "\\x.txt", ""},
    {"RawBytesStillMatch", true, "raw\x94\\x.txt", "raw\x94/x.txt"},
    {"RawBytesInOtherLocales", false, "RAW\x94\\x.txt", "raw\x94/x.txt"},
};

TEST(Utf8NamesTest, Table) {
  fixtures::TempDir dir;
  fixtures::MakeDirectory(dir / kHostGrosse);
  fixtures::WriteBytes(dir / (kHostGrosse + "/x.txt"), "x");
  fixtures::MakeDirectory(dir / "raw\x94");
  fixtures::WriteBytes(dir / "raw\x94/x.txt", "x");
  for (const Utf8Case& c : kUtf8Cases) {
    SCOPED_TRACE(c.name);
    fake_terminal::Reset();
    fake_terminal::Get().utf8 = c.utf8_locale;
    const files::Place resolved = files::ResolveDosPath(dir.path() + "\\" + c.dos);
    if (c.host.empty()) {
      EXPECT_EQ(resolved.error, kPathNotFound);
    } else {
      EXPECT_EQ(resolved.error, kNone);
      EXPECT_TRUE(resolved.exists);
      EXPECT_EQ(resolved.path, dir / c.host);
    }
  }
  fake_terminal::Reset();
}

}  // namespace
