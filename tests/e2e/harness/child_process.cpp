/*
 * Starts a child program in two halves around the fork: PrepareExec builds all strings and pointer
 * arrays beforehand, and ExecInChild applies them in the child and ends in execve. The prepared
 * data points to the caller's options and into its own strings, so both have to stay alive and
 * unchanged until then. A step that fails in the child is written to standard error and shows as
 * exit code 127, or 126 when a test's own set-up failed. Afterwards the wait status is turned into
 * an ExitStatus, from which a start that wine gave up can be told.
 */
#include "e2e/harness/child_process.h"

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "e2e/harness/windows_program.h"

namespace e2e::detail {

namespace {

constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

// Settings of the test process that the child keeps, so that a sanitizer
// build of the program reports the way the tests' own build does.
constexpr const char* kPassedThrough[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

// The name is compared with its '=', so "LANG=x" replaces "LANG=C.UTF-8" but leaves "LANGUAGE=en"
// alone. The later setting wins, in the place of the earlier one.
void SetEnv(std::vector<std::string>& env, const std::string& entry) {
  const std::size_t eq = entry.find('=');
  const std::string name = entry.substr(0, eq == std::string::npos ? entry.size() : eq + 1);
  for (std::string& existing : env) {
    if (existing.compare(0, name.size(), name) == 0) {
      existing = entry;
      return;
    }
  }
  env.push_back(entry);
}

// Reports a failed step of the child, with errno's reason, and ends it: only
// system calls, between fork and exec.
[[noreturn]] void ReportAndExit(const char* prefix, const char* step, int exit_code) {
  // Taken before the first write, which could change errno.
  const char* reason = strerror(errno);
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, prefix, std::strlen(prefix));
  n = write(STDERR_FILENO, step, std::strlen(step));
  n = write(STDERR_FILENO, ": ", 2);
  n = write(STDERR_FILENO, reason, std::strlen(reason));
  n = write(STDERR_FILENO, "\r\n", 2);
  // Unlike exit, this runs no atexit handlers inherited from the parent, among them the one that
  // deletes the copies RunnableByEveryone made.
  _exit(exit_code);
}

[[noreturn]] void Fail(const char* step) {
  ReportAndExit("e2e harness: ", step, 127);
}

void CloseOtherDescriptors() {
  // Where the kernel lacks close_range, descriptors are closed one by one up to the open-file
  // limit, or up to 1024 when that is unknown.
  if (close_range(3, ~0U, 0) == 0) return;
  const long max = sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (max > 0 ? max : 1024); ++fd) close(static_cast<int>(fd));
}

void DefaultSignals() {
  // A blocked signal and an ignored one both stay so across execve, so the program would inherit
  // them from the test process.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU,
                  SIGXFSZ, SIGALRM}) {
    (void)signal(sig, SIG_DFL);
  }
}

// The user nobody may not reach the binary where the build put it (a build
// tree under a private directory): it runs a copy that everyone may run,
// made once per binary in a directory of its own.
std::string RunnableByEveryone(const std::string& program) {
  static std::map<std::string, std::string> copies;
  auto found = copies.find(program);
  if (found != copies.end()) return found->second;
  char dir[] = "/tmp/kcfg-bin.XXXXXX";
  if (mkdtemp(dir) == nullptr || chmod(dir, 0755) != 0) return program;
  const std::string copy = std::string(dir) + "/" + program.substr(program.find_last_of('/') + 1);
  {
    // The inner block closes the copy before anyone runs it: Linux refuses to execute a file that
    // is still open for writing.
    std::ifstream in(program, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
    if (!in || !out) return program;
  }
  if (chmod(copy.c_str(), 0755) != 0) return program;
  // Registered once, with the first copy. The static map was constructed before this registration,
  // so it is destroyed only after the handler has run.
  if (copies.empty()) {
    std::atexit([] {
      for (const auto& [original, made] : copies) {
        std::remove(made.c_str());
        rmdir(made.substr(0, made.find_last_of('/')).c_str());
      }
    });
  }
  copies[program] = copy;
  return copy;
}

// `path` cut at its separators into pieces of whole components, each of at
// most about 1 KiB where its components allow, the first from "/" when the
// path is: to change directory piece by piece.
std::vector<std::string> StepsTo(const std::string& path) {
  // Linux refuses a single path of 4096 bytes or more, while a deeper directory can still be
  // reached in relative steps.
  constexpr std::size_t kStep = 1024;
  std::vector<std::string> steps;
  std::size_t begin = 0;
  while (begin < path.size()) {
    const auto end_of_component = [&](std::size_t from) {
      const std::size_t slash = path.find('/', from + 1);
      return slash == std::string::npos ? path.size() : slash;
    };
    // The first component is taken whatever its length, so the loop always moves on. For "/a/bb"
    // the end goes from 2 to 5, and the whole path is one step.
    std::size_t end = end_of_component(begin);
    while (end < path.size() && end_of_component(end) - begin <= kStep) {
      end = end_of_component(end);
    }
    steps.push_back(path.substr(begin, end - begin));
    // The slashes between steps are skipped, since a later step that began with one would start
    // again from the root.
    begin = end;
    while (begin < path.size() && path[begin] == '/') ++begin;
  }
  return steps;
}

}  // namespace

PreparedExec PrepareExec(const Options& options) {
  PreparedExec p;
  p.options = &options;
  p.program =
      options.program.empty() ? e2e::ProgramUnderTest("KCFG_BINARY", KCFG_BINARY) : options.program;
  std::vector<std::string> emulator = options.emulator;
  if (emulator.empty() && IsWindowsProgram(p.program)) {
    emulator = WineCommandFor(p.program);
    p.console_of_its_own = true;
  }
  // Has to come before the emulator takes over p.program below, so that the copy is of the program
  // under test and not of the emulator.
  if (options.as_unprivileged_user) p.program = RunnableByEveryone(p.program);
  p.cwd_steps = StepsTo(options.cwd);
  p.arg_strings = emulator;
  p.arg_strings.push_back(p.program);
  p.arg_strings.insert(p.arg_strings.end(), options.args.begin(), options.args.end());
  // The emulator becomes the file to execute, with the program as its argument. execve does not
  // search PATH, so this has to be a path.
  if (!emulator.empty()) p.program = emulator.front();

  p.env_strings = {
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "HOME=" + (options.cwd.empty() ? std::string("/") : options.cwd),
      "TERM=xterm-256color",
      "LANG=C.UTF-8",
  };
  for (const char* name : kPassedThrough) {
    if (const char* value = std::getenv(name))
      SetEnv(p.env_strings, std::string(name) + "=" + value);
  }
  // Applied last, so a test's own entries override both the defaults and the sanitizer settings.
  for (const std::string& entry : options.env) SetEnv(p.env_strings, entry);

  // Pointers are taken only once both lists are complete, because growing a vector may move its
  // strings. A copy of the result would still point into the original's strings.
  for (std::string& s : p.arg_strings) p.argv.push_back(s.data());
  p.argv.push_back(nullptr);
  for (std::string& s : p.env_strings) p.envp.push_back(s.data());
  p.envp.push_back(nullptr);
  return p;
}

void ExecInChild(const PreparedExec& prepared) {
  const Options& options = *prepared.options;
  // Runs before the limits are set: a lowered RLIMIT_NOFILE would shorten the range the fallback
  // loop covers.
  CloseOtherDescriptors();
  DefaultSignals();
  for (const std::string& step : prepared.cwd_steps) {
    if (chdir(step.c_str()) != 0) Fail("chdir");
  }
  for (const ResourceLimit& limit : options.limits) {
    // Soft and hard limit are the same, so an unprivileged program cannot raise it again.
    const rlimit value{limit.value, limit.value};
    if (setrlimit(limit.resource, &value) != 0) Fail("setrlimit");
  }
  // Runs while the child still has the rights it was started with, which mounting needs.
  if (options.child_setup) options.child_setup();
  if (options.as_unprivileged_user) {
    // Groups go first and the user last, since after setuid the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0) Fail("setgroups");
    if (setgid(kNobodyGid) != 0) Fail("setgid");
    if (setuid(kNobodyUid) != 0) Fail("setuid");
  }
  execve(prepared.program.c_str(), prepared.argv.data(), prepared.envp.data());
  Fail("execve");
}

// On Linux a wait status of 256 is exit code 1, and 9 is death by signal 9. A status that is
// neither leaves the defaults.
ExitStatus StatusFromWait(int wait_status) {
  ExitStatus status;
  if (WIFEXITED(wait_status)) {
    status.exited = true;
    status.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    status.signal = WTERMSIG(wait_status);
  }
  return status;
}

// Holds only where PrepareExec chose wine itself; an emulator named in the options, or death by a
// signal, does not count.
bool WineEndedItBeforeItBegan(const PreparedExec& prepared, const ExitStatus& status,
                              bool wrote_nothing) {
  return prepared.console_of_its_own && status.exited && status.code != 0 && wrote_nothing;
}

}  // namespace e2e::detail

namespace e2e {

void ChildSetupFailed(const char* step) {
  detail::ReportAndExit("child set-up failed: ", step, 126);
}

void EnterPrivateMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0) ChildSetupFailed("unshare");
  // A new namespace may still share mount events with the old one. Making the whole tree private
  // keeps later mounts from showing up outside.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    ChildSetupFailed("private /");
  }
}

}  // namespace e2e
