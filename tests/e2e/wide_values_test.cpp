// Sizes and times that do not fit in 32 bits, on every architecture: a daily
// log past 4 GiB (sparse, so it takes no room on the disk) and files and a
// directory dated after 2038. A 32-bit build without 64-bit file offsets and
// times cannot even look at them: its calls give EOVERFLOW.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

constexpr off_t kBeyond4GiB = (off_t{1} << 32) + 4096;
constexpr std::time_t k2040 = 2208988800;  // 2040-01-01 00:00 UTC
const std::string kLogBefore = "Day one\r\n";

void DateIn2040(const std::string& path) {
  const timespec times[2] = {{k2040, 0}, {k2040, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A file of `size` bytes that holds `tail` at its end and nothing but a hole
// before it.
void PutSparseFile(const std::string& path, off_t size, const std::string& tail) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  const off_t at = size - static_cast<off_t>(tail.size());
  EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), at), static_cast<ssize_t>(tail.size()));
  ::close(fd);
}

// The last `count` bytes of the file at `path`, and its size.
std::string FileTail(const std::string& path, std::size_t count, off_t& size) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "(no file)";
  size = info.st_size;
  std::string tail(count, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t n = ::pread(fd, tail.data(), count, info.st_size - static_cast<off_t>(count));
  ::close(fd);
  tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return tail;
}

TEST(BeyondThirtyTwoBits, InstallAndUninstallWithALogPast4GiBAndFilesFrom2040) {
  TempDir dir;
  const std::string list = dir / "3RDPARTY.DAT";
  const std::string log = dir / "lognow.txt";  // found by its name in any case
  PutFile(list, "ONE\r\n");
  DateIn2040(list);
  PutSparseFile(log, kBeyond4GiB, kLogBefore);
  DateIn2040(log);
  DateIn2040(dir.path());

  KcfgRun run(dir.path());
  ASSERT_TRUE(run.AwaitMenu());
  ASSERT_TRUE(run.InstallToQuestion()) << run.session().ScreenText();
  EXPECT_EQ(run.session().RowText(11), "Installed!");
  ASSERT_TRUE(run.AnswerAndContinue("y")) << run.session().ScreenText();
  EXPECT_EQ(ReadFileBytes(list), "ONE\r\nKELVO * \r\n" + kTitleLine + "\r\n");
  off_t size = 0;
  const std::string appended = kLogBefore + kNotice;
  EXPECT_EQ(FileTail(log, appended.size(), size), appended);
  EXPECT_EQ(size, kBeyond4GiB + static_cast<off_t>(kNotice.size()));

  DateIn2040(list);
  ASSERT_TRUE(run.UninstallAndContinue()) << run.session().ScreenText();
  EXPECT_EQ(ReadFileBytes(list), "ONE\r\n");
  EXPECT_EQ(run.Quit(), 0);
}

}  // namespace
}  // namespace e2e
