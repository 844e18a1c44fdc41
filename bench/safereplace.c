// safereplace: the least a safe replace of a file costs, the way kcfg
// replaces LORD's list: the new content in a new file beside the old one
// (unnamed, O_TMPFILE, where the file system allows it, else a hidden named
// one), copied in the kernel (copy_file_range, read and write where that is
// refused), flushed (fsync), given a name (linkat) and renamed over the old
// one, then the directory flushed. The new content is the old file's.
//
//   safereplace FILE
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void Die(const char* what) {
  fprintf(stderr, "safereplace: %s: %s\n", what, strerror(errno));
  exit(1);
}

// Copies `size` bytes from `in` to `out`, in the kernel where it may.
static void Copy(int in, int out, off_t size) {
  off_t done = 0;
  while (done < size) {
    ssize_t n = copy_file_range(in, NULL, out, NULL, (size_t)(size - done), 0);
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      static char block[1 << 20];
      n = read(in, block, sizeof block);
      if (n > 0 && write(out, block, (size_t)n) != n) Die("write");
    }
    if (n < 0) Die("copy");
    if (n == 0) break;
    done += n;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: safereplace FILE\n");
    return 2;
  }
  const char* target = argv[1];
  char dir_buf[4096], base_buf[4096];
  snprintf(dir_buf, sizeof dir_buf, "%s", target);
  snprintf(base_buf, sizeof base_buf, "%s", target);
  const char* dir = dirname(dir_buf);
  const char* base = basename(base_buf);
  char temporary[8192];
  snprintf(temporary, sizeof temporary, "%s/.%s.safe-%ld", dir, base, (long)getpid());

  int in = open(target, O_RDONLY | O_CLOEXEC);
  if (in < 0) Die("open");
  struct stat st;
  if (fstat(in, &st) != 0) Die("fstat");
  int unnamed = 1;
  int out = open(dir, O_WRONLY | O_TMPFILE | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    unnamed = 0;
    out = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) Die("create");
  }
  Copy(in, out, st.st_size);
  if (fsync(out) != 0) Die("fsync");
  if (unnamed) {
    char fd_path[64];
    snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", out);
    if (linkat(AT_FDCWD, fd_path, AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) != 0) Die("linkat");
  }
  if (close(out) != 0) Die("close");
  close(in);
  if (rename(temporary, target) != 0) Die("rename");
  int d = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0 || fsync(d) != 0) Die("fsync of the directory");
  close(d);
  return 0;
}
