/*
 * Forks a child with its standard output turned into a pipe, and gathers what it wrote and how it
 * ended. A disk run nests two of these: the first child mounts the file system in its own mount
 * namespace and prepares it, and a grandchild runs the body, which may end its process at any
 * point. The first child outlives it, packs the inner result and the directory's entries into a
 * report on its own standard output, and the parent parses that. A step that fails inside a child
 * ends it through Abandon.
 */
#include "unit/support/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

namespace child_process {

namespace {

// Exit codes kept apart from those the tests expect of the program, such as 5 and 101.
constexpr int kAbandoned = 121;
constexpr int kThrew = 122;

// On a pipe the end comes only when every copy of the write end is closed. An interrupted read is
// tried again; any other error ends the loop with what has come so far.
std::string ReadAll(int fd) {
  std::string all;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  return all;
}

// A write to a pipe may take only part of the data, so the rest is offered again until none is
// left.
void WriteAllTo(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The report of a tiny-disk run travels as fields "<length>:<bytes>".
void PutField(std::string& out, std::string_view field) {
  // "ok" becomes "2:ok". As the length goes ahead, the bytes may hold colons, line ends or zeros.
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Takes one field off the front of `in`. When it returns false, `in` is left as it was.
bool GetField(std::string_view& in, std::string& field) {
  const auto colon = in.find(':');
  if (colon == std::string_view::npos) return false;
  const std::size_t size = std::stoul(std::string(in.substr(0, colon)));
  // For "5:ab" the colon is at 1, so 7 bytes are needed and only 4 are there.
  if (in.size() < colon + 1 + size) return false;
  field.assign(in.substr(colon + 1, size));
  in.remove_prefix(colon + 1 + size);
  return true;
}

std::string ReadFileInChild(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Abandon("cannot read " + path);
  std::string content = ReadAll(fd);
  ::close(fd);
  return content;
}

// Runs in the first child, while the disk is still mounted there and after the body's process has
// ended.
std::string Snapshot(const std::string& dir, const Result& inner) {
  std::string report;
  PutField(report, "ok");
  PutField(report, inner.exited ? "1" : "0");
  PutField(report, std::to_string(inner.exit_code));
  PutField(report, std::to_string(inner.signal));
  PutField(report, inner.out);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) Abandon("cannot list " + dir);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // Other names with a leading dot are kept, so a hidden file left behind shows among the
    // entries.
    if (name == "." || name == "..") continue;
    std::string path = dir;
    path += "/";
    path += name;
    struct stat info {};
    // lstat, so that a link is reported as a link and not as the file it leads to.
    if (::lstat(path.c_str(), &info) != 0) Abandon("cannot stat " + path);
    PutField(report, name);
    PutField(report, std::to_string(info.st_mode));
    // Entries that are not regular files get an empty field, because the parser expects three
    // fields for each entry.
    PutField(report, S_ISREG(info.st_mode) ? ReadFileInChild(path) : std::string());
  }
  ::closedir(d);
  return report;
}

DiskRun ParseDiskRun(const Result& outer) {
  DiskRun run;
  std::string_view in = outer.out;
  std::string tag;
  // The tag tells a finished report from whatever else a child may have written.
  if (!outer.exited || outer.exit_code != 0 || !GetField(in, tag) || tag != "ok") {
    run.trouble = "disk child failed (exit " + std::to_string(outer.exit_code) + ", signal " +
                  std::to_string(outer.signal) + "): " + outer.out;
    return run;
  }
  std::string exited, code, sig;
  if (!GetField(in, exited) || !GetField(in, code) || !GetField(in, sig) ||
      !GetField(in, run.child.out)) {
    run.trouble = "short report";
    return run;
  }
  run.child.exited = exited == "1";
  run.child.exit_code = std::stoi(code);
  run.child.signal = std::stoi(sig);
  std::string name, mode, content;
  while (!in.empty()) {
    if (!GetField(in, name) || !GetField(in, mode) || !GetField(in, content)) {
      run.trouble = "short entry";
      return run;
    }
    run.entries[name] = Entry{static_cast<mode_t>(std::stoul(mode)), content};
  }
  return run;
}

}  // namespace

// If the pipe or the fork fails, the result is the default one: not exited, code -1, signal 0.
Result Run(const std::function<void()>& body) {
  // Nothing buffered may reach the child's copy of the streams.
  std::cout.flush();
  (void)std::fflush(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Result{};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return Result{};
  }
  if (pid == 0) {
    ::close(fds[0]);
    // The copy at descriptor 1 does not inherit the close-on-exec flag.
    if (::dup2(fds[1], 1) < 0) ::_exit(kAbandoned);
    ::close(fds[1]);
    // An exception must not get out of here, or the child would unwind into its copy of the test
    // runner and carry on with the tests.
    try {
      body();
    } catch (...) {
      ::_exit(kThrew);
    }
    (void)std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(fds[1]);
  Result result;
  // Read before waiting: a child that fills the pipe would block, and waiting for it first would
  // never end. The parent's own write end has to be closed by now, or the read would not see the
  // end.
  result.out = ReadAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

namespace {

// Set in a child that hides /proc: LeakSanitizer (in a sanitizer build)
// lists the process's threads there at exit, and without it fails the run.
bool leak_check_off = false;

}  // namespace

void HideProc() {
  leak_check_off = true;
  if (::unshare(CLONE_NEWNS) != 0) Abandon("unshare: " + std::string(std::strerror(errno)));
  // Mounts in a new namespace may still be shared with the old one. Without this step, taking
  // /proc away here could take it away outside as well.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    Abandon("making / private: " + std::string(std::strerror(errno)));
  }
  // Detaching works even while /proc is in use.
  if (::umount2("/proc", MNT_DETACH) != 0) {
    Abandon("umount /proc: " + std::string(std::strerror(errno)));
  }
}

DiskRun RunOnTinyDisk(const std::string& dir, std::size_t size_bytes,
                      const std::function<void()>& setup, const std::function<void()>& body) {
  return RunOnDisk(dir, "tmpfs", "size=" + std::to_string(size_bytes) + ",mode=0755", setup, body);
}

DiskRun RunOnDisk(const std::string& dir, const std::string& type, const std::string& options,
                  const std::function<void()>& setup, const std::function<void()>& body) {
  // The order matters: the mount must be private before the disk is mounted, and `setup` must
  // write nothing to standard output, since that would land in front of the report.
  const Result outer = Run([&] {
    if (::unshare(CLONE_NEWNS) != 0) Abandon("unshare: " + std::string(std::strerror(errno)));
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      Abandon("making / private: " + std::string(std::strerror(errno)));
    }
    if (::mount("none", dir.c_str(), type.c_str(), 0, options.c_str()) != 0) {
      Abandon("mounting " + type + ": " + std::string(std::strerror(errno)));
    }
    setup();
    // A failure stop in `body` ends only the grandchild, so the snapshot is still taken.
    const Result inner = Run(body);
    WriteAllTo(1, Snapshot(dir, inner));
  });
  return ParseDiskRun(outer);
}

void BecomeNobody() {
  // The user id goes last, because once it is given up the process may no longer change its
  // groups.
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
    Abandon("cannot become nobody: " + std::string(std::strerror(errno)));
  }
}

namespace {

// Global because an exit handler takes no arguments.
rlimit g_open_files_before{};

// The exit handlers and destructors that run after the failure stop's
// message may need a descriptor (the sanitizers' runtime does).
void GiveFileHandlesBack() {
  (void)::setrlimit(RLIMIT_NOFILE, &g_open_files_before);
}

}  // namespace

void UseUpFileHandles() {
  // open returns the lowest free descriptor. If that is 5, then 0 to 4 are in use, and a limit of
  // 5 leaves no number to hand out.
  const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (lowest_free < 0) Abandon("cannot open /dev/null");
  ::close(lowest_free);
  if (::getrlimit(RLIMIT_NOFILE, &g_open_files_before) != 0) Abandon("getrlimit");
  if (std::atexit(GiveFileHandlesBack) != 0) Abandon("atexit");
  rlimit limit = g_open_files_before;
  // Only the soft limit is lowered, so the exit handler can raise it again without privileges.
  limit.rlim_cur = static_cast<rlim_t>(lowest_free);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) Abandon("cannot lower RLIMIT_NOFILE");
}

void LimitFileSize(std::size_t bytes) {
  (void)std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) Abandon("cannot lower RLIMIT_FSIZE");
}

// Writes straight to the descriptor and leaves by _exit, so neither stream buffers nor exit
// handlers inherited from the test process run here.
void Abandon(const std::string& why) {
  const std::string line = "child: " + why + "\n";
  WriteAllTo(2, line);
  ::_exit(kAbandoned);
}

}  // namespace child_process

// LeakSanitizer asks this before its check at exit; elsewhere it is never
// called.
extern "C" int __lsan_is_turned_off() {
  return child_process::leak_check_off ? 1 : 0;
}
