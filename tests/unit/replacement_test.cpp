// Whole-or-nothing writing: a file written whole goes to a hidden new file
// beside it and replaces the old one at close, keeping its mode and owner and
// any link that leads to it; a failure on the way leaves the old file alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/new_text_file.h"
#include "files/program_end.h"
#include "files/record_file.h"
#include "files/replacement.h"
#include "unit/support/child_process.h"
#include "unit/support/file_fixtures.h"

namespace {

const files::Where kOpenSite;
const files::Where kWriteSite;

// The two ways of writing a file whole, each writing about 30000 bytes, far
// more than the tiny disk takes.
void WriteTextWhole(const std::string& path) {
  files::NewTextFile file;
  files::CreateTextFile(file, path, kOpenSite);
  for (int i = 0; i < 300; ++i) files::WriteTextLine(file, std::string(98, 't'), kWriteSite);
  files::CloseTextFile(file);
}

void WriteRecordsWhole(const std::string& path) {
  const char record[7] = {1, 2, 3, 4, 5, 6, 7};
  files::RecordFile file;
  files::CreateRecordFile(file, path, sizeof record, kOpenSite);
  for (int i = 0; i < 4300; ++i) files::WriteRecord(file, record, kWriteSite);
  files::CloseRecordFile(file);
}

std::string TextWholeContent() {
  std::string all;
  for (int i = 0; i < 300; ++i) all += std::string(98, 't') + "\r\n";
  return all;
}

std::string RecordsWholeContent() {
  std::string all;
  for (int i = 0; i < 4300; ++i) all += std::string("\1\2\3\4\5\6\7");
  return all;
}

struct Writer {
  const char* name;
  std::function<void(const std::string&)> write;
  std::function<std::string()> content;
};

const std::vector<Writer> kWriters = {
    {"TextFile", WriteTextWhole, TextWholeContent},
    {"RecordFile", WriteRecordsWhole, RecordsWholeContent},
};

TEST(Replacement, FullDiskInTheMiddleLeavesTheOldFile) {
  const std::string old_bytes = "old entry\r\nsecond\r\n\x1A";
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    fixtures::TempDir dir;
    const std::string disk = dir / "disk";
    fixtures::MakeDirectory(disk);
    const child_process::DiskRun run = child_process::RunOnTinyDisk(
        disk, child_process::kTinyDisk,
        [&] {
          fixtures::WriteBytes(disk + "/3rdparty.dat", old_bytes, 0640);
          if (::chown((disk + "/3rdparty.dat").c_str(), 65534, 65534) != 0) {
            child_process::Abandon("chown");
          }
        },
        [&] { w.write(disk + "/3RDPARTY.DAT"); });
    ASSERT_EQ(run.trouble, "");
    EXPECT_EQ(run.child.exit_code, 101);
    EXPECT_EQ(run.child.out, files::RuntimeErrorMessage(101, kWriteSite));
    ASSERT_EQ(run.entries.size(), 1u);
    ASSERT_EQ(run.entries.count("3rdparty.dat"), 1u);
    EXPECT_EQ(run.entries.at("3rdparty.dat").content, old_bytes);
    EXPECT_EQ(run.entries.at("3rdparty.dat").mode, S_IFREG | 0640);
  }
}

// A file with another hard link is written in place; a write that fails
// there leaves it exactly as it was, under both names: room for what it grows
// by is set aside before the first byte changes, and where the file system
// cannot do that (ramfs), the old bytes and the old size are put back.
TEST(Replacement, FailedWriteInPlaceLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    const char* type;
    const char* options;
    std::size_t size_limit;  // of the files the writer may make; 0: none
  };
  const std::vector<Case> cases = {
      {"FullDisk", "tmpfs", "size=16384,mode=0755", 0},
      {"NoRoomSetAsideAndASizeLimit", "ramfs", "mode=0755", 20000},
  };
  const std::string old_bytes = "old entry\r\nsecond\r\n\x1A";
  for (const Writer& w : kWriters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.name) + " " + c.name);
      fixtures::TempDir dir;
      const std::string disk = dir / "disk";
      fixtures::MakeDirectory(disk);
      const child_process::DiskRun run = child_process::RunOnDisk(
          disk, c.type, c.options,
          [&] {
            fixtures::WriteBytes(disk + "/3rdparty.dat", old_bytes, 0640);
            if (::link((disk + "/3rdparty.dat").c_str(), (disk + "/copy.dat").c_str()) != 0) {
              child_process::Abandon("link");
            }
          },
          [&] {
            if (c.size_limit != 0) child_process::LimitFileSize(c.size_limit);
            w.write(disk + "/3RDPARTY.DAT");
          });
      ASSERT_EQ(run.trouble, "");
      EXPECT_EQ(run.child.exit_code, 101) << run.child.out;
      ASSERT_EQ(run.entries.size(), 2u);
      for (const char* name : {"3rdparty.dat", "copy.dat"}) {
        ASSERT_EQ(run.entries.count(name), 1u) << name;
        const std::string& content = run.entries.at(name).content;
        EXPECT_TRUE(content == old_bytes) << name << ": " << content.size() << " bytes, starting \""
                                          << content.substr(0, 40) << "\"";
        EXPECT_EQ(run.entries.at(name).mode, S_IFREG | 0640) << name;
      }
    }
  }
}

TEST(Replacement, KeepsModeAndOwner) {
  struct Case {
    mode_t mode;
    uid_t owner;
    gid_t group;
  };
  const std::vector<Case> cases = {
      {0640, 0, 0}, {0600, 65534, 65534}, {0666, 0, 65534}, {0755, 65534, 0}, {02750, 0, 65534},
  };
  for (const Writer& w : kWriters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.name) + " mode " + std::to_string(c.mode) + " owner " +
                   std::to_string(c.owner));
      fixtures::TempDir dir;
      const std::string path = dir / "kelvo.cfg";
      fixtures::WriteBytes(path, "old");
      ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
      w.write(path);
      EXPECT_EQ(fixtures::ReadBytes(path), w.content());
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.mode);
      EXPECT_EQ(info.st_uid, c.owner);
      EXPECT_EQ(info.st_gid, c.group);
      EXPECT_EQ(fixtures::ListNames(dir.path()), std::vector<std::string>{"kelvo.cfg"});
    }
  }
}

TEST(Replacement, NewFileGetsTheUsualMode) {
  fixtures::TempDir dir;
  const mode_t old_mask = ::umask(022);
  WriteTextWhole(dir / "kelvo.cfg");
  ::umask(old_mask);
  EXPECT_EQ(fixtures::ModeOf(dir / "kelvo.cfg"), 0644u);
}

// A link to the file stays a link; the file it leads to gets the content.
TEST(Replacement, LinksAreFollowed) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link name, what it holds
    std::string target;  // the file that gets the content, relative to the directory
    bool target_exists;
  };
  const std::vector<Case> cases = {
      {"SameDirectory", {{"3rdparty.dat", "real.dat"}}, "real.dat", true},
      {"OtherDirectory", {{"3rdparty.dat", "lord/real.dat"}}, "lord/real.dat", true},
      {"UpAndDown", {{"3rdparty.dat", "game/../lord/real.dat"}}, "lord/real.dat", true},
      {"Absolute", {{"3rdparty.dat", "@/lord/real.dat"}}, "lord/real.dat", true},
      {"Chain", {{"3rdparty.dat", "mid.dat"}, {"mid.dat", "lord/real.dat"}}, "lord/real.dat", true},
      {"Dangling", {{"3rdparty.dat", "lord/notyet.dat"}}, "lord/notyet.dat", false},
  };
  for (const Writer& w : kWriters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.name) + " " + c.name);
      fixtures::TempDir dir;
      fixtures::MakeDirectory(dir / "lord");
      fixtures::MakeDirectory(dir / "game");
      fixtures::WriteBytes(dir / "real.dat", "old", 0604);
      fixtures::WriteBytes(dir / "lord/real.dat", "old", 0604);
      for (const auto& [name, held] : c.links) {
        const std::string value = held[0] == '@' ? dir.path() + held.substr(1) : held;
        fixtures::MakeSymlink(value, dir / name);
      }
      auto before = fixtures::Tree(dir.path());
      w.write(fixtures::DosPathOf(dir.path()) + "\\3RDPARTY.DAT");
      auto after = fixtures::Tree(dir.path());
      EXPECT_EQ(fixtures::ReadBytes(dir / c.target), w.content());
      if (c.target_exists) {
        EXPECT_EQ(fixtures::ModeOf(dir / c.target), 0604u);
      }
      // Everything else, the links included, is as it was.
      before.erase(c.target);
      after.erase(c.target);
      EXPECT_EQ(after, before);
    }
  }
}

// While the file is written, the new content lies in a file without a name
// beside the file the name leads to: nothing new shows in either directory,
// and a killed run leaves nothing behind.
TEST(Replacement, NewFileHasNoNameWhileWritten) {
  fixtures::TempDir dir;
  fixtures::MakeDirectory(dir / "lord");
  fixtures::WriteBytes(dir / "lord/3rdparty.dat", "old");
  fixtures::MakeSymlink("lord/3rdparty.dat", dir / "list.dat");
  files::NewTextFile file;
  files::CreateTextFile(file, dir / "list.dat");
  files::WriteTextLine(file, "new");
  EXPECT_TRUE(file.replacement.unnamed);
  EXPECT_EQ(fixtures::ListNames(dir.path()), (std::vector<std::string>{"list.dat", "lord"}));
  EXPECT_EQ(fixtures::ListNames(dir / "lord"), std::vector<std::string>{"3rdparty.dat"});
  struct stat target {};
  struct stat fresh {};
  ASSERT_EQ(::stat((dir / "lord/3rdparty.dat").c_str(), &target), 0);
  ASSERT_EQ(::fstat(static_cast<int>(file.replacement.file.handle), &fresh), 0);
  EXPECT_EQ(fresh.st_dev, target.st_dev);  // on the target's file system, to be renamed over it
  files::CloseTextFile(file);
  EXPECT_EQ(fixtures::ListNames(dir / "lord"), std::vector<std::string>{"3rdparty.dat"});
  EXPECT_EQ(fixtures::ReadBytes(dir / "lord/3rdparty.dat"), "new\r\n");
}

// Where a file without a name cannot get one at the end (no /proc), the new
// content lies beside the file the name leads to, under a hidden name of
// this process, until it takes the old name.
TEST(Replacement, NewFileNamedWhereItCannotBeUnnamed) {
  fixtures::TempDir dir;
  fixtures::MakeDirectory(dir / "lord");
  fixtures::WriteBytes(dir / "lord/3rdparty.dat", "old");
  fixtures::MakeSymlink("lord/3rdparty.dat", dir / "list.dat");
  const child_process::Result r = child_process::Run([&] {
    child_process::HideProc();
    files::NewTextFile file;
    files::CreateTextFile(file, dir / "list.dat");
    files::WriteTextLine(file, "new");
    std::string seen;
    for (const std::string& d : {dir.path(), dir / "lord"}) {
      for (const std::string& name : fixtures::NewFilesIn(d)) seen += name + "\n";
    }
    files::CloseTextFile(file);
    for (const std::string& name : fixtures::NewFilesIn(dir / "lord")) seen += "after: " + name;
    const std::string expected = files::TemporaryName("3rdparty.dat", 0) + "\n";
    const std::string verdict = seen == expected ? "as expected" : seen;
    (void)::write(1, verdict.data(), verdict.size());
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "as expected");
  EXPECT_EQ(fixtures::ReadBytes(dir / "lord/3rdparty.dat"), "new\r\n");
}

// When the new file cannot be moved over the name, because a directory took
// the name while the file was written, the close stops and the new file goes.
TEST(Replacement, DirectoryInTheWayAtClose) {
  const files::Where close_site;
  for (const bool records : {false, true}) {
    SCOPED_TRACE(records ? "record file" : "text file");
    fixtures::TempDir dir;
    const std::string path = dir / "kelvo.dat";
    const child_process::Result r = child_process::Run([&] {
      files::NewTextFile text;
      files::RecordFile data;
      if (records) {
        files::CreateRecordFile(data, path, 7, kOpenSite);
        files::WriteRecord(data, "\0\0\0\0\0\0", kWriteSite);
      } else {
        files::CreateTextFile(text, path, kOpenSite);
        files::WriteTextLine(text, "line", kWriteSite);
      }
      if (::mkdir(path.c_str(), 0755) != 0) child_process::Abandon("mkdir");
      fixtures::WriteBytes(path + "/inside", "x");
      if (records) {
        files::CloseRecordFile(data, close_site);
      } else {
        files::CloseTextFile(text, close_site);
      }
    });
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.out, files::RuntimeErrorMessage(5, close_site));
    EXPECT_EQ(fixtures::Tree(dir.path()),
              (std::map<std::string, std::string>{{"kelvo.dat", "dir 0755"},
                                                  {"kelvo.dat/inside", "file 0644 x"}}));
  }
}

// A hidden file left by an earlier run with the same process id is neither
// used nor touched.
TEST(Replacement, LeftoverNewFileIsPassedOver) {
  fixtures::TempDir dir;
  const std::string leftover = dir / (".kelvo.cfg.kcfg-" + std::to_string(::getpid()) + "-0");
  fixtures::WriteBytes(leftover, "leftover", 0600);
  fixtures::WriteBytes(dir / "kelvo.cfg", "old");
  WriteTextWhole(dir / "kelvo.cfg");
  EXPECT_EQ(fixtures::ReadBytes(dir / "kelvo.cfg"), TextWholeContent());
  EXPECT_EQ(fixtures::ReadBytes(leftover), "leftover");
  EXPECT_EQ(fixtures::ListNames(dir.path()).size(), 2u);
}

}  // namespace
