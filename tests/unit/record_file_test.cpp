// The record file: fixed-size records one after the other, the whole file in
// place only at close; on a full disk the failure stop and no file at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/program_end.h"
#include "files/record_file.h"
#include "unit/support/child_process.h"
#include "unit/support/file_fixtures.h"

namespace {

using namespace std::string_literals;

// Writes fixed-size records through CreateRecordFile, WriteRecord and CloseRecordFile and checks
// the bytes on disk before and after the close. The table drives one test over plain and binary
// records, with and without an older file under the same name; another uses a DOS path. The last
// runs on a disk already full, in a child process, because the failure ends the program.
struct RecordCase {
  const char* name;
  std::size_t record_size;
  std::vector<std::string> records;  // each of record_size bytes
  std::string old_bytes;             // what the file held before, if anything
};

std::vector<std::string> Zeroed(int count, std::size_t size) {
  return std::vector<std::string>(static_cast<std::size_t>(count), std::string(size, '\0'));
}

// The suffix s keeps the zero bytes, at which a plain literal would be cut off. Over the 5000 old
// bytes the result must be exactly 150 * 7 = 1050 long, with no tail left.
const std::vector<RecordCase> kCases = {
    {"GameData", 7, Zeroed(150, 7), ""},
    {"GameDataOverLongerFile", 7, Zeroed(150, 7), std::string(5000, 'L')},
    {"NoRecords", 7, {}, "old"},
    {"Contents", 3, {"abc", "\x00\x01\x02"s, "\xFF\x1A\r"s}, ""},
    {"OneByte", 1, {"x", "y"}, ""},
};

class RecordFileTest : public ::testing::Test {
 protected:
  fixtures::TempDir dir_;
};

TEST_F(RecordFileTest, RecordsFollowEachOther) {
  const std::string path = dir_ / "kelvo.dat";
  // The cases share one path, so the file the last case left is removed first; empty old_bytes
  // means there is none before.
  for (const RecordCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ::unlink(path.c_str());
    if (!c.old_bytes.empty()) fixtures::WriteBytes(path, c.old_bytes);
    files::RecordFile file;
    files::CreateRecordFile(file, path, c.record_size);
    std::string expected;
    for (const std::string& record : c.records) {
      // WriteRecord gets only a pointer, so a shorter record would be read past its end.
      ASSERT_EQ(record.size(), c.record_size);
      files::WriteRecord(file, record.data());
      expected += record;
    }
    // Until the close the name holds what it held.
    if (c.old_bytes.empty()) {
      EXPECT_FALSE(fixtures::EntryExists(path));
    } else {
      EXPECT_EQ(fixtures::ReadBytes(path), c.old_bytes);
    }
    files::CloseRecordFile(file);
    EXPECT_FALSE(file.open);
    EXPECT_EQ(fixtures::ReadBytes(path), expected);
    EXPECT_EQ(fixtures::NewFilesIn(dir_.path()), std::vector<std::string>{});
  }
}

TEST_F(RecordFileTest, GameDataIs1050ZeroBytes) {
  const std::string path = dir_ / "kelvo.dat";
  const char record[7] = {};
  files::RecordFile file;
  files::CreateRecordFile(file, fixtures::DosPathOf(dir_.path()) + "\\kelvo.dat", sizeof record);
  for (int i = 0; i < 150; ++i) files::WriteRecord(file, record);
  files::CloseRecordFile(file);
  EXPECT_EQ(fixtures::ReadBytes(path), std::string(1050, '\0'));
}

TEST_F(RecordFileTest, FullDiskStopsWith101AndLeavesNoFile) {
  const std::string disk = dir_ / "disk";
  fixtures::MakeDirectory(disk);
  const files::Where open_site;
  const files::Where write_site;
  const child_process::DiskRun run = child_process::RunOnTinyDisk(
      disk, child_process::kTinyDisk,
      [&] { fixtures::WriteBytes(disk + "/filler", std::string(child_process::kTinyDisk, 'f')); },
      [&] {
        const char record[7] = {};
        files::RecordFile file;
        files::CreateRecordFile(file, disk + "/kelvo.dat", sizeof record, open_site);
        for (int i = 0; i < 150; ++i) files::WriteRecord(file, record, write_site);
        files::CloseRecordFile(file);
      });
  ASSERT_EQ(run.trouble, "");
  EXPECT_EQ(run.child.exit_code, 101);
  // Built from write_site, so the stop has to be reported for the write and not for the creation
  // of the file.
  EXPECT_EQ(run.child.out, files::RuntimeErrorMessage(101, write_site));
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_EQ(run.entries.begin()->first, "filler");
}

}  // namespace
