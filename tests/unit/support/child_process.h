// Running a piece of test code in a child process: the failure stop ends the
// process it runs in, so operations that must fail run in a fork, and the test
// looks at the exit code and at what the child wrote on its standard output.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace child_process {

struct Result {
  bool exited = false;  // ended by exit; otherwise by a signal
  int exit_code = -1;
  int signal = 0;
  std::string out;  // everything the child wrote on its standard output
};

// Runs `body` in a forked child whose standard output is a pipe to us. A body
// that returns ends the child with exit code 0.
Result Run(const std::function<void()>& body);

// An entry of a directory as a child saw it.
struct Entry {
  mode_t mode = 0;      // type and permission bits (lstat)
  std::string content;  // regular files only
};

// The size of disk the tests use: four pages, filled in no time.
inline constexpr std::size_t kTinyDisk = 16384;

struct DiskRun {
  Result child;                          // the run of `body`
  std::map<std::string, Entry> entries;  // the disk's entries afterwards
  std::string trouble;                   // empty, or why the disk could not be set up
};

// Mounts a tmpfs of `size_bytes` on the existing directory `dir` in a private
// mount namespace of a child, runs `setup` there, then `body` in a grandchild,
// and reports what the disk holds after the grandchild has ended. The tmpfs
// is gone afterwards; nothing outside the child ever sees it.
DiskRun RunOnTinyDisk(const std::string& dir, std::size_t size_bytes,
                      const std::function<void()>& setup, const std::function<void()>& body);

// The same with a file system of the given type and mount options, such as
// ramfs, which cannot set room aside for a file (no fallocate).
DiskRun RunOnDisk(const std::string& dir, const std::string& type, const std::string& options,
                  const std::function<void()>& setup, const std::function<void()>& body);

// For use inside a child: become the user `nobody` (uid and gid 65534). Ends
// the child with exit code 120 when that fails.
void BecomeNobody();

// For use inside a child: no file descriptor is left, the next open fails
// with EMFILE. They come back when the child exits.
void UseUpFileHandles();

// For use inside a child: files may grow to `bytes` at most; writing beyond
// gives EFBIG (SIGXFSZ is ignored, as the program does).
void LimitFileSize(std::size_t bytes);

// For use inside a child: a private mount namespace in which /proc is no
// longer mounted, as in a bare chroot. Ends the child with code 121 when
// that fails.
void HideProc();

// For use inside a child: ends it at once with code 121 and `why` on stderr.
[[noreturn]] void Abandon(const std::string& why);

}  // namespace child_process
