// spawntime: runs commands one after another and prints the nanoseconds from
// the first fork to the end of the last command, and the largest peak memory
// (wait4) among them. Commands are separated by ";" words:
//   spawntime cp A B ";" sync B
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int64_t Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

int main(int argc, char** argv) {
  long maxrss = 0;
  const int64_t start = Now();
  for (int first = 1; first < argc;) {
    int end = first;
    while (end < argc && strcmp(argv[end], ";") != 0) ++end;
    argv[end < argc ? end : argc] = NULL;
    pid_t child = fork();
    if (child == 0) {
      execvp(argv[first], argv + first);
      _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (child < 0 || wait4(child, &status, 0, &usage) < 0) return 2;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "spawntime: %s failed\n", argv[first]);
      return 1;
    }
    if (usage.ru_maxrss > maxrss) maxrss = usage.ru_maxrss;
    first = end + 1;
  }
  printf("elapsed_ns %lld\nmaxrss_kb %ld\n", (long long)(Now() - start), maxrss);
  return 0;
}
