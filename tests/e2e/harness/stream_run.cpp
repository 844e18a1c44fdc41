// The program without any terminal: pipes for its standard streams, and no
// controlling terminal, so that it falls back to stream mode.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "e2e/harness/child_process.h"
#include "e2e/harness/pty_session.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The time one poll may take, from 0 to 20 ms: 5 s left gives 20, 7 ms left gives 7. The cap
// brings the loop back to waitpid regularly, and the floor keeps a negative value from poll, which
// would wait without end on it.
int MillisecondsUntil(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 20));
}

// Close-on-exec keeps the original pipe ends out of the program; if it held the write end of its
// own standard input, it would never see end of file there. The copies that dup2 makes do not
// carry the flag.
void MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
}

// The -1 makes a second call harmless, and poll skips a negative descriptor.
void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

StreamRun RunOnce(const detail::PreparedExec& prepared, const std::string& stdin_bytes,
                  std::chrono::milliseconds deadline) {
  int in[2];
  int out[2];
  MakePipe(in);
  try {
    MakePipe(out);
  } catch (...) {
    close(in[0]);
    close(in[1]);
    throw;
  }

  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    if (setsid() < 0) _exit(127);  // a session without a controlling terminal
    if (dup2(in[0], STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
        dup2(out[1], STDERR_FILENO) < 0) {
      _exit(127);
    }
    detail::ExecInChild(prepared);
  }
  // While the parent held out[1] itself, reading out[0] would never come to end of file.
  close(in[0]);
  close(out[1]);
  int to_child = in[1];
  int from_child = out[0];
  // Neither end may block: a write larger than the room in the pipe would hold up the loop past
  // its deadline, while the child may be waiting for its output to be read.
  fcntl(to_child, F_SETFL, fcntl(to_child, F_GETFL) | O_NONBLOCK);
  fcntl(from_child, F_SETFL, fcntl(from_child, F_GETFL) | O_NONBLOCK);

  StreamRun run;
  std::size_t written = 0;
  if (stdin_bytes.empty()) CloseIfOpen(to_child);
  const auto end = Clock::now() + deadline;
  std::optional<int> wait_status;
  // Both are needed: output can still be in the pipe when the child has ended, and the child can
  // close its output and run on.
  while (!(from_child < 0 && wait_status)) {
    if (Clock::now() >= end) {
      run.timed_out = true;
      break;
    }
    pollfd fds[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
    poll(fds, 2, MillisecondsUntil(end));
    // Any event leads to a read, not just POLLIN, because a hang-up is reported as POLLHUP and the
    // read of 0 bytes is what closes this end.
    if (from_child >= 0 && fds[0].revents != 0) {
      char buffer[4096];
      const ssize_t n = read(from_child, buffer, sizeof buffer);
      if (n > 0) {
        run.output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        CloseIfOpen(from_child);
      }
    }
    if (to_child >= 0 && fds[1].revents != 0) {
      const ssize_t n = write(to_child, stdin_bytes.data() + written, stdin_bytes.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == stdin_bytes.size()) {
        CloseIfOpen(to_child);
      }
    }
    // Once reaped, the child must not be waited for again, so the first status is kept.
    if (!wait_status) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) wait_status = status;
    }
  }
  CloseIfOpen(to_child);
  CloseIfOpen(from_child);
  // Reached only after a timeout. A child already reaped is not signalled, as its pid may belong
  // to another process by now.
  if (!wait_status) {
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    wait_status = status;
  }
  run.status = detail::StatusFromWait(*wait_status);
  return run;
}

}  // namespace

StreamRun RunWithoutTerminal(const Options& options, const std::string& stdin_bytes,
                             std::chrono::milliseconds deadline) {
  // The program may end before it has read all its input; the write must
  // then fail with EPIPE instead of ending the tests.
  (void)signal(SIGPIPE, SIG_IGN);

  const detail::PreparedExec prepared = detail::PrepareExec(options);
  // (a run that wine ended before the program began is made again: see
  // WineEndedItBeforeItBegan)
  StreamRun run;
  // Each start gets new pipes, the whole input and the full deadline again; if the last start
  // fails the same way, its result is returned as it is.
  for (int start = 1; start <= detail::kStartsOfAWindowsProgram; ++start) {
    run = RunOnce(prepared, stdin_bytes, deadline);
    if (run.timed_out ||
        !detail::WineEndedItBeforeItBegan(prepared, run.status, run.output.empty())) {
      break;
    }
  }
  return run;
}

StreamRun RunWithoutTerminal(const std::string& cwd, const std::string& stdin_bytes,
                             std::chrono::milliseconds deadline) {
  return RunWithoutTerminal(OptionsIn(cwd), stdin_bytes, deadline);
}

}  // namespace e2e
