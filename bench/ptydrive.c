// ptydrive: runs one program in an 80x25 pseudo-terminal and follows a
// script of steps, printing when each awaited text arrived.
//
//   ptydrive [-d DIR] [-o FILE] [-t SECONDS] [-l KIB] STEP... -- PROGRAM [ARG...]
//
// Steps (each a word and its argument):
//   send TEXT   write TEXT to the terminal; later times count from here
//   wait TEXT   read the output until TEXT arrives after the last match
//   time LABEL  print "LABEL NS": from the start (or the last send) to the
//               read that completed the last match
//   mark LABEL  print "LABEL OFFSET": the output offset just after the last
//               match (where the next screen's bytes begin)
// TEXT takes the escapes \r \n \e \\ and \xHH. The start is taken right
// before the fork. After the last step the output is read until the terminal
// closes; then "status N" and "maxrss_kb N" (wait4) are printed. -o writes
// every output byte to FILE; -d runs the program in DIR; -l limits the
// program's address space (RLIMIT_AS) to KIB kibibytes, so that a program
// that would take memory without bound stops instead of taking the machine's.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static char* g_out;
static size_t g_len, g_cap;
static int g_master = -1;
static int g_closed;
static int64_t g_last_read_ns;
static int g_deadline_s = 60;
static long g_address_space_kib = 0;

static int64_t Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static void Die(const char* what) {
  fprintf(stderr, "ptydrive: %s\n", what);
  exit(2);
}

static size_t Unescape(const char* in, char* out) {
  size_t n = 0;
  while (*in) {
    if (*in != '\\' || !in[1]) {
      out[n++] = *in++;
      continue;
    }
    ++in;
    switch (*in) {
      case 'r':
        out[n++] = '\r';
        ++in;
        break;
      case 'n':
        out[n++] = '\n';
        ++in;
        break;
      case 'e':
        out[n++] = 27;
        ++in;
        break;
      case 'x': {
        char hex[3] = {in[1], in[1] ? in[2] : 0, 0};
        out[n++] = (char)strtol(hex, NULL, 16);
        in += 3;
        break;
      }
      default:
        out[n++] = *in++;
        break;
    }
  }
  return n;
}

// One read of whatever the terminal has; returns 0 once it is closed.
static int ReadSome(int64_t deadline) {
  if (g_closed) return 0;
  for (;;) {
    int64_t left_ms = (deadline - Now()) / 1000000;
    if (left_ms < 0) return -1;
    struct pollfd p = {g_master, POLLIN, 0};
    int r = poll(&p, 1, (int)left_ms + 1);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    if (g_cap - g_len < 65536) {
      g_cap = g_cap * 2 + 65536;
      g_out = realloc(g_out, g_cap);
      if (!g_out) Die("out of memory");
    }
    ssize_t n = read(g_master, g_out + g_len, g_cap - g_len);
    g_last_read_ns = Now();
    if (n > 0) {
      g_len += (size_t)n;
      return 1;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    g_closed = 1;  // EIO: every holder of the terminal's other side is gone
    return 0;
  }
}

int main(int argc, char** argv) {
  const char* dir = NULL;
  const char* dump = NULL;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && strcmp(argv[i], "--") != 0; i += 2) {
    if (i + 1 >= argc) Die("option without value");
    if (strcmp(argv[i], "-d") == 0)
      dir = argv[i + 1];
    else if (strcmp(argv[i], "-o") == 0)
      dump = argv[i + 1];
    else if (strcmp(argv[i], "-t") == 0)
      g_deadline_s = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "-l") == 0)
      g_address_space_kib = atol(argv[i + 1]);
    else
      Die("unknown option");
  }
  int steps = i;
  int program = steps;
  while (program < argc && strcmp(argv[program], "--") != 0) ++program;
  if (program + 1 >= argc) Die("no program after --");
  ++program;

  struct termios mode;
  memset(&mode, 0, sizeof mode);
  cfmakeraw(&mode);
  mode.c_cc[VMIN] = 1;
  cfsetispeed(&mode, B38400);
  cfsetospeed(&mode, B38400);
  struct winsize size = {25, 80, 0, 0};

  const int64_t start = Now();
  pid_t child = forkpty(&g_master, NULL, &mode, &size);
  if (child < 0) Die("forkpty failed");
  if (child == 0) {
    if (dir && chdir(dir) != 0) _exit(126);
    if (g_address_space_kib > 0) {
      struct rlimit limit = {(rlim_t)g_address_space_kib * 1024, (rlim_t)g_address_space_kib * 1024};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    clearenv();
    setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("TERM", "xterm-256color", 1);
    execv(argv[program], argv + program);
    _exit(127);
  }

  int64_t mark = start;
  int64_t matched_at = 0;
  size_t search_from = 0;
  for (int s = steps; s + 1 < program - 1; s += 2) {
    const char* word = argv[s];
    const char* arg = argv[s + 1];
    char* text = malloc(strlen(arg) + 1);
    if (!text) Die("out of memory");
    if (strcmp(word, "send") == 0) {
      size_t n = Unescape(arg, text);
      mark = Now();
      if (write(g_master, text, n) != (ssize_t)n) Die("write to the terminal failed");
    } else if (strcmp(word, "wait") == 0) {
      size_t n = Unescape(arg, text);
      const int64_t deadline = Now() + (int64_t)g_deadline_s * 1000000000;
      for (;;) {
        if (g_len >= search_from + n) {
          char* hit = memmem(g_out + search_from, g_len - search_from, text, n);
          if (hit) {
            search_from = (size_t)(hit - g_out) + n;
            matched_at = g_last_read_ns;
            break;
          }
          search_from = g_len - n + 1;
        }
        int r = ReadSome(deadline);
        if (r <= 0) {
          fprintf(stderr, "ptydrive: %s while waiting for \"%s\"\n",
                  r < 0 ? "timed out" : "terminal closed", arg);
          kill(child, SIGKILL);
          if (dump) {
            FILE* f = fopen(dump, "wb");
            if (f) fwrite(g_out, 1, g_len, f), fclose(f);
          }
          return 3;
        }
      }
    } else if (strcmp(word, "time") == 0) {
      printf("%s %lld\n", arg, (long long)(matched_at - mark));
    } else if (strcmp(word, "mark") == 0) {
      printf("%s %zu\n", arg, search_from);
    } else {
      Die("unknown step");
    }
    free(text);
  }

  const int64_t deadline = Now() + (int64_t)g_deadline_s * 1000000000;
  int r;
  while ((r = ReadSome(deadline)) > 0) {
  }
  if (r < 0) kill(child, SIGKILL);
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  printf("status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  printf("maxrss_kb %ld\n", usage.ru_maxrss);
  if (dump) {
    FILE* f = fopen(dump, "wb");
    if (!f) Die("cannot write the output file");
    fwrite(g_out, 1, g_len, f);
    fclose(f);
  }
  return r < 0 ? 3 : 0;
}
