// Error numbers: the mapping from host errors, and the numbers that real
// failing conditions bring, each met in a child process that the failure
// stop ends. A refusal leaves every file as it was and no new file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/appended_text.h"
#include "files/error_numbers.h"
#include "files/file_ops.h"
#include "files/host_error_posix.h"
#include "files/new_text_file.h"
#include "files/program_end.h"
#include "files/record_file.h"
#include "files/text_reader.h"
#include "unit/support/child_process.h"
#include "unit/support/error_number_cases.h"
#include "unit/support/file_fixtures.h"

namespace {

using files::FileOp;

// One errno value with the five numbers it must give, one for each kind of operation. The position
// in the braces decides which operation a number belongs to: the first is an opening, the third a
// write.
struct MappingCase {
  const char* name;
  int host_error;
  fixtures::NumbersByOperation numbers;
};

const std::vector<MappingCase> kMappingCases = {
    {"ENOENT", ENOENT, {2, 2, 2, 2, 2}},
    {"ENOTDIR", ENOTDIR, {3, 3, 3, 3, 3}},
    {"EMFILE", EMFILE, {4, 4, 4, 4, 4}},
    {"ENFILE", ENFILE, {4, 4, 4, 4, 4}},
    {"EACCES", EACCES, {5, 5, 5, 5, 5}},
    {"EPERM", EPERM, {5, 5, 5, 5, 5}},
    {"EROFS", EROFS, {5, 5, 5, 5, 5}},
    {"EISDIR", EISDIR, {5, 5, 5, 5, 5}},
    {"ETXTBSY", ETXTBSY, {5, 5, 5, 5, 5}},
    // A name longer than the system's limit: no file of that name can be.
    {"ENAMETOOLONG", ENAMETOOLONG, {5, 5, 5, 5, 5}},
    {"EIO", EIO, {162, 162, 162, 162, 162}},
    // Memory that the system cannot give: the failure stop's heap overflow.
    {"ENOMEM", ENOMEM, {203, 203, 203, 203, 203}},
    // Space and size errors count only while data is written out.
    {"ENOSPC", ENOSPC, {5, 162, 101, 101, 162}},
    {"EFBIG", EFBIG, {5, 162, 101, 101, 162}},
    {"EDQUOT", EDQUOT, {5, 162, 101, 101, 162}},
    // Anything else: 5 for an opening, 101 for a write, 162 otherwise.
    {"EINVAL", EINVAL, {5, 162, 101, 162, 162}},
    {"ELOOP", ELOOP, {5, 162, 101, 162, 162}},
    {"None", 0, {5, 162, 101, 162, 162}},
};

// From errno through the file layer's terms to the number.
TEST(ErrorNumberFor, Table) {
  for (const MappingCase& c : kMappingCases) {
    SCOPED_TRACE(c.name);
    // The errno is first reduced to the file layer's own error, and the number is chosen from that
    // together with the operation. A wrong number can therefore come from either half.
    const files::HostError error = files::HostErrorFromErrno(c.host_error);
    fixtures::ExpectNumbers(error, c.numbers);
  }
}

// The places the operations of a case are called from, so that the message
// tells which step failed.
const files::Where kOpenSite;
const files::Where kWriteSite;
const files::Where kCloseSite;

// The step that a failure is expected in. Reading a line counts as kWrite, since Read passes
// kWriteSite for it.
enum class Step { kOpen, kWrite, kClose };

files::Where SiteOf(Step step) {
  switch (step) {
    case Step::kOpen:
      return kOpenSite;
    case Step::kWrite:
      return kWriteSite;
    case Step::kClose:
      return kCloseSite;
  }
  // The cases above return for each Step. A new Step without its own case would end here and be
  // taken for an opening.
  return kOpenSite;
}

void Read(const std::string& path) {
  files::TextReader file;
  files::OpenTextForReading(file, path, kOpenSite);
  (void)files::ReadTextLine(file, kWriteSite);
  files::CloseTextFile(file);
}

void Create(const std::string& path, std::size_t line_length = 10, int lines = 1) {
  files::NewTextFile file;
  files::CreateTextFile(file, path, kOpenSite);
  for (int i = 0; i < lines; ++i)
    files::WriteTextLine(file, std::string(line_length, 'w'), kWriteSite);
  files::CloseTextFile(file, kCloseSite);
}

void Append(const std::string& path) {
  files::AppendedText file;
  files::OpenTextForAppending(file, path, kOpenSite);
  files::WriteTextLine(file, "appended", kWriteSite);
  files::CloseTextFile(file, kCloseSite);
}

// Erasing is a single call, so its failures are expected at the site of an opening.
void Erase(const std::string& path) {
  files::EraseFile(path, kOpenSite);
}

// 150 records of 7 bytes make 1050 bytes, which the limit of 1047 in FileSizeRecords is chosen to
// fall just short of. Changing the count or the record size means changing that limit too.
void Records(const std::string& path, int count = 150) {
  const char record[7] = {};
  files::RecordFile file;
  files::CreateRecordFile(file, path, sizeof record, kOpenSite);
  for (int i = 0; i < count; ++i) files::WriteRecord(file, record, kWriteSite);
  files::CloseRecordFile(file, kCloseSite);
}

// What is taken away from the child process before its operation runs. The files themselves are
// the same under each condition, as Prepare makes them beforehand.
enum class Condition { kNone, kNobody, kNoHandles, kFileSize100, kFileSize1047 };

// The number is both the expected exit code and the one in the message, and the step selects the
// site that the message must name. The operation gets the directory as an argument because each
// case runs in a new one.
struct RealCase {
  const char* name;
  Condition condition;
  std::function<void(const std::string& dir)> operation;
  int number;
  Step step;
};

// The paths rely on the names that Prepare makes. Some are spelled in capitals or with
// backslashes, as "/LOCKED.TXT" and "\nodir\x.txt", so the refusal must also hold when the host
// name has to be found from a DOS spelling.
const std::vector<RealCase> kRealCases = {
    // 2: file not found.
    {"ReadMissingFile", Condition::kNone, [](auto& d) { Read(d + "/missing.txt"); }, 2,
     Step::kOpen},
    {"AppendMissingFile", Condition::kNone, [](auto& d) { Append(d + "/missing.txt"); }, 2,
     Step::kOpen},
    {"EraseMissingFile", Condition::kNone, [](auto& d) { Erase(d + "/missing.txt"); }, 2,
     Step::kOpen},
    // 3: path not found.
    {"ReadInMissingDirectory", Condition::kNone, [](auto& d) { Read(d + "/nodir/x.txt"); }, 3,
     Step::kOpen},
    {"CreateInMissingDirectory", Condition::kNone, [](auto& d) { Create(d + "/nodir/x.txt"); }, 3,
     Step::kOpen},
    {"AppendInMissingDirectory", Condition::kNone, [](auto& d) { Append(d + "\\nodir\\x.txt"); }, 3,
     Step::kOpen},
    {"EraseInMissingDirectory", Condition::kNone, [](auto& d) { Erase(d + "/nodir/kelvo.dat"); }, 3,
     Step::kOpen},
    {"RecordsInMissingDirectory", Condition::kNone,
     [](auto& d) { Records(d + "/nodir/kelvo.dat"); }, 3, Step::kOpen},
    {"CreateBelowAFile", Condition::kNone, [](auto& d) { Create(d + "/plain.txt/x.txt"); }, 3,
     Step::kOpen},
    // 4: no file handle left.
    {"ReadWithoutHandles", Condition::kNoHandles, [](auto& d) { Read(d + "/plain.txt"); }, 4,
     Step::kOpen},
    {"CreateWithoutHandles", Condition::kNoHandles, [](auto& d) { Create(d + "/new.txt"); }, 4,
     Step::kOpen},
    {"CreateOverWithoutHandles", Condition::kNoHandles, [](auto& d) { Create(d + "/plain.txt"); },
     4, Step::kOpen},
    {"AppendWithoutHandles", Condition::kNoHandles, [](auto& d) { Append(d + "/plain.txt"); }, 4,
     Step::kOpen},
    {"RecordsWithoutHandles", Condition::kNoHandles, [](auto& d) { Records(d + "/kelvo.dat"); }, 4,
     Step::kOpen},
    // 5: a read-only file, for root too.
    {"CreateOverReadOnly", Condition::kNone, [](auto& d) { Create(d + "/locked.txt"); }, 5,
     Step::kOpen},
    {"AppendToReadOnly", Condition::kNone, [](auto& d) { Append(d + "/locked.txt"); }, 5,
     Step::kOpen},
    {"EraseReadOnly", Condition::kNone, [](auto& d) { Erase(d + "/locked.txt"); }, 5, Step::kOpen},
    {"RecordsOverReadOnly", Condition::kNone, [](auto& d) { Records(d + "/LOCKED.TXT"); }, 5,
     Step::kOpen},
    // 5: a directory in the way.
    {"CreateOverDirectory", Condition::kNone, [](auto& d) { Create(d + "/sub"); }, 5, Step::kOpen},
    {"AppendToDirectory", Condition::kNone, [](auto& d) { Append(d + "/sub"); }, 5, Step::kOpen},
    {"EraseDirectory", Condition::kNone, [](auto& d) { Erase(d + "/sub"); }, 5, Step::kOpen},
    {"RecordsOverDirectory", Condition::kNone, [](auto& d) { Records(d + "/SUB"); }, 5,
     Step::kOpen},
    {"ReadDirectory", Condition::kNone, [](auto& d) { Read(d + "/sub"); }, 5, Step::kOpen},
    // 5: a named pipe in the way, refused at once rather than waited on, and kept.
    {"ReadPipe", Condition::kNone, [](auto& d) { Read(d + "/pipe"); }, 5, Step::kOpen},
    {"CreateOverPipe", Condition::kNone, [](auto& d) { Create(d + "/pipe"); }, 5, Step::kOpen},
    {"AppendToPipe", Condition::kNone, [](auto& d) { Append(d + "/pipe"); }, 5, Step::kOpen},
    {"ErasePipe", Condition::kNone, [](auto& d) { Erase(d + "/PIPE"); }, 5, Step::kOpen},
    {"RecordsOverPipe", Condition::kNone, [](auto& d) { Records(d + "/pipe"); }, 5, Step::kOpen},
    // 5: what the user may not do.
    {"CreateInUnwritableDirectory", Condition::kNobody,
     [](auto& d) { Create(d + "/shut/new.txt"); }, 5, Step::kOpen},
    {"RecordsInUnwritableDirectory", Condition::kNobody,
     [](auto& d) { Records(d + "/shut/kelvo.dat"); }, 5, Step::kOpen},
    {"CreateOverAnothersFile", Condition::kNobody, [](auto& d) { Create(d + "/plain.txt"); }, 5,
     Step::kOpen},
    {"CreateOverAnothersFileInOpenDirectory", Condition::kNobody,
     [](auto& d) { Create(d + "/open/root.txt"); }, 5, Step::kOpen},
    {"RecordsOverAnothersFileInOpenDirectory", Condition::kNobody,
     [](auto& d) { Records(d + "/open/root.txt"); }, 5, Step::kOpen},
    {"AppendToAnothersFile", Condition::kNobody, [](auto& d) { Append(d + "/plain.txt"); }, 5,
     Step::kOpen},
    {"EraseInUnwritableDirectory", Condition::kNobody, [](auto& d) { Erase(d + "/shut/own.txt"); },
     5, Step::kOpen},
    {"ReadAnothersPrivateFile", Condition::kNobody, [](auto& d) { Read(d + "/private.txt"); }, 5,
     Step::kOpen},
    {"ReadBehindUnsearchableDirectory", Condition::kNobody,
     [](auto& d) { Read(d + "/closed/inner.txt"); }, 5, Step::kOpen},
    // 101: the file may not grow.
    {"FileSizeAtAFullBlock", Condition::kFileSize100,
     [](auto& d) { Create(d + "/new.txt", 60, 3); }, 101, Step::kWrite},
    {"FileSizeAtClose", Condition::kFileSize100, [](auto& d) { Create(d + "/new.txt", 110, 1); },
     101, Step::kClose},
    {"FileSizeOverAnOldFile", Condition::kFileSize100,
     [](auto& d) { Create(d + "/plain.txt", 200, 1); }, 101, Step::kWrite},
    // The last of the 150 records is cut short.
    {"FileSizeRecords", Condition::kFileSize1047, [](auto& d) { Records(d + "/kelvo.dat"); }, 101,
     Step::kWrite},
};

void Prepare(const fixtures::TempDir& dir) {
  fixtures::WriteBytes(dir / "plain.txt", "plain\r\n");
  // Mode 0444 has no write bit, which the operations must respect even where the host would let
  // root write.
  fixtures::WriteBytes(dir / "locked.txt", "locked\r\n\x1A", 0444);
  fixtures::WriteBytes(dir / "private.txt", "private\r\n", 0600);
  fixtures::MakeDirectory(dir / "sub");
  fixtures::WriteBytes(dir / "sub/in.txt", "in\r\n");
  // Others may enter this directory but not change its entries. Its file is writable for all, so
  // refusing to erase it depends on the directory alone.
  fixtures::MakeDirectory(dir / "shut", 0755);
  fixtures::WriteBytes(dir / "shut/own.txt", "own\r\n", 0666);
  // The reverse of "shut": others may replace entries here, but the file in it is writable for its
  // owner only. A new file could be put over the old one, so the refusal must come from the old
  // file's own mode.
  fixtures::MakeDirectory(dir / "open", 0777);
  fixtures::WriteBytes(dir / "open/root.txt", "root's\r\n", 0644);
  // Only the owner may pass through this directory. The file in it is readable for all, so reading
  // it fails on the way there, with 5 and not with 2 or 3.
  fixtures::MakeDirectory(dir / "closed", 0700);
  if (::mkfifo((dir / "pipe").c_str(), 0666) != 0) ADD_FAILURE() << "mkfifo";
  fixtures::WriteBytes(dir / "closed/inner.txt", "inner\r\n", 0666);
}

// This runs in the child, since a changed user, used up handles or a size limit applies to the
// whole process and would spoil the cases that follow.
void Impose(Condition condition) {
  switch (condition) {
    case Condition::kNone:
      break;
    case Condition::kNobody:
      child_process::BecomeNobody();
      break;
    case Condition::kNoHandles:
      child_process::UseUpFileHandles();
      break;
    case Condition::kFileSize100:
      child_process::LimitFileSize(100);
      break;
    case Condition::kFileSize1047:
      // 149 records take 1043 bytes, so 4 bytes of the last one still fit and its write comes back
      // short. That must count as a failure, although part of the data was written.
      child_process::LimitFileSize(1047);
      break;
  }
}

TEST(ErrorNumbers, FromRealConditions) {
  for (const RealCase& c : kRealCases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    Prepare(dir);
    // The snapshot is taken after Prepare and before the child starts, so the comparison at the
    // end shows any change the child made, a leftover new file included.
    const auto before = fixtures::Tree(dir.path());
    const child_process::Result r = child_process::Run([&] {
      // The condition comes before the operation, so that the opening already meets it.
      Impose(c.condition);
      c.operation(dir.path());
    });
    // Passing a file size limit raises SIGXFSZ, whose default action ends the process. The case
    // asks for a normal exit with the number instead.
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.number);
    // The whole output is compared, so the message must name the right step and nothing else may
    // be printed.
    EXPECT_EQ(r.out, files::RuntimeErrorMessage(c.number, SiteOf(c.step)));
    EXPECT_EQ(fixtures::Tree(dir.path()), before);
  }
}

// The read-only attribute is a mode with no write bit at all: a write bit of
// the group or of others alone leaves the file writable, for root as for its
// owner. Each operation that changes a file is tried on each mode.
TEST(ErrorNumbers, ReadOnlyIsNoWriteBitAtAll) {
  struct Case {
    mode_t mode;
    bool read_only;
  };
  // A file is read-only when its mode and 0222 have no bit in common. 0555 has none, while 0464
  // keeps 020 for the group and so counts as writable.
  const std::vector<Case> cases = {
      {0444, true},  {0555, true},  {0400, true},  {0000, true},
      {0644, false}, {0464, false}, {0446, false}, {0200, false},
  };
  // The lambdas are needed because Create and Records have default arguments, which a plain
  // function pointer would not carry.
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> operations = {
      {"Create", [](const std::string& p) { Create(p); }},
      {"Append", [](const std::string& p) { Append(p); }},
      {"Erase", [](const std::string& p) { Erase(p); }},
      {"Records", [](const std::string& p) { Records(p); }},
  };
  for (const Case& c : cases) {
    for (const auto& [name, operation] : operations) {
      // The mode is spelled out in octal, a digit for each three bits: 0464 gives 4, 6 and 4. This
      // holds for modes without bits above 0777.
      SCOPED_TRACE(std::string(name) + " on mode 0" + std::to_string(c.mode >> 6) +
                   std::to_string((c.mode >> 3) & 7) + std::to_string(c.mode & 7));
      // A new directory for each pair keeps an operation from meeting a file that the one before
      // it changed or erased.
      fixtures::TempDir dir;
      const std::string path = dir / "file.txt";
      fixtures::WriteBytes(path, "old\r\n", c.mode);
      const child_process::Result r = child_process::Run([&] { operation(path); });
      // Exit code 0 means that the operation came through all its steps without a failure stop.
      EXPECT_EQ(r.exit_code, c.read_only ? 5 : 0) << r.out;
      if (c.read_only) {
        EXPECT_EQ(fixtures::ReadBytes(path), "old\r\n");
      } else if (std::string(name) != "Erase") {
        EXPECT_NE(fixtures::ReadBytes(path), "old\r\n");
        EXPECT_EQ(fixtures::ModeOf(path), c.mode);  // the mode stays with the new content
      } else {
        EXPECT_FALSE(fixtures::EntryExists(path));
      }
    }
  }
}

// Every space error of a write comes out as 101, at the step that wrote.
TEST(ErrorNumbers, DiskFull) {
  struct Case {
    const char* name;
    std::size_t line_length;
    int lines;
    Step step;
  };
  // The first case outgrows the disk while lines are still being written. In the second, a single
  // line of 60 characters is held back until the closing, so the opening and the writing must
  // succeed even on a full disk.
  const std::vector<Case> cases = {
      {"ManyLines", 100, 300, Step::kWrite},
      {"AtClose", 60, 1, Step::kClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const std::string disk = dir / "disk";
    fixtures::MakeDirectory(disk);
    // The first function fills the disk beforehand where needed, and the second is the operation
    // whose exit and output are checked.
    const child_process::DiskRun run = child_process::RunOnTinyDisk(
        disk, child_process::kTinyDisk,
        [&] {
          // For the short case the disk is full before the file is begun.
          if (c.lines == 1)
            fixtures::WriteBytes(disk + "/filler", std::string(child_process::kTinyDisk, 'f'));
        },
        [&] { Create(disk + "/kelvo.cfg", c.line_length, c.lines); });
    // If the disk could not be set up, the results below would mean nothing, so this ends the
    // test, the remaining case included.
    ASSERT_EQ(run.trouble, "");
    EXPECT_EQ(run.child.exit_code, 101);
    EXPECT_EQ(run.child.out, files::RuntimeErrorMessage(101, SiteOf(c.step)));
    // The entries are those found on the small disk after the run. The unfinished file must be
    // gone from it, although the failure came in the middle of the writing or at the closing.
    EXPECT_EQ(run.entries.count("kelvo.cfg"), 0u);
    EXPECT_EQ(run.entries.size(), c.lines == 1 ? 1u : 0u);  // the filler alone
  }
}

}  // namespace
