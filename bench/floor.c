// floor: the least that an Install or an Uninstall of LORD's list can do,
// driven in a terminal by the keys that drive kcfg, so that both are timed
// the same way: from the key to the text on the screen.
//
//   floor [LIST]          (default 3RDPARTY.DAT in the current directory)
//
// It draws ":)" CR LF CR LF as its menu. Key i: Install, then "Installed!"
// and "[Y/N]"; key n: "<MORE>"; a space: the menu again; key u: Uninstall,
// then "Uninstalled!" and "<MORE>"; key q ends it.
//
// Both edits read the list once through the program's memory, in blocks of
// 1 MiB on a page: a search for the marker "KELVO" (its first letter found
// with memchr) and a walk over the CRs for those that no LF follows, many
// bytes at a time (an edit must read every line to find the marker and to
// mend line ends that are not CR LF). Install stops at a marker and then
// writes nothing. Otherwise the list is replaced safely: an unnamed new file
// in its directory (O_TMPFILE), the old bytes copied inside the system
// (copy_file_range, one call for each range), only the stretch from the
// first line that does not end in CR LF to the last read again and written
// with CR LF ends, the entry appended (Install) or the last marker line and
// the line after it left out (Uninstall), fsync, a name (linkat), rename over
// the list, fsync of the directory. Nothing more: no end-of-file mark is
// looked for, no line counted or cut, no file locked, no name looked up.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define BLOCK (1 << 20)
#define NONE UINT64_MAX

static const char kEntry[] = "KELVO * \r\n`@The castle of the `$Kelvothar\r\n";
static const char kMarker[] = "KELVO";
static char g_block[BLOCK] __attribute__((aligned(4096)));
static char g_held[2 * BLOCK + 64] __attribute__((aligned(4096)));
static size_t g_held_size;

static void Die(const char* what) {
  fprintf(stderr, "floor: %s: %s\n", what, strerror(errno));
  exit(1);
}

static void Say(const char* text) {
  size_t n = strlen(text);
  if (write(1, text, n) != (ssize_t)n) Die("write to the terminal");
}

// What the reading found, as offsets in the list.
struct Facts {
  uint64_t size;
  uint64_t marker;     // the first (Install) or last (Uninstall) marker, else NONE
  uint64_t first_odd;  // the first and the last CR that no LF follows, else NONE
  uint64_t last_odd;
  uint64_t last_cr;  // the last CR of the list, else NONE
};

// The first CR in data[from, end) that no LF follows, taking `after` for
// the byte behind `end`. 64 bytes at a time without a branch, then byte by
// byte in the stretch that holds one.
static size_t FindOddCr(const char* data, size_t from, size_t end, int after) {
  size_t at = from;
  while (at + 64 < end) {
    unsigned char any = 0;
    for (size_t i = 0; i < 64; ++i) any |= (data[at + i] == '\r') & (data[at + i + 1] != '\n');
    if (any) break;
    at += 64;
  }
  for (; at < end; ++at) {
    if (data[at] != '\r') continue;
    int next = at + 1 < end ? (unsigned char)data[at + 1] : after;
    if (next != '\n') return at;
  }
  return end;
}

static void NoteOdd(struct Facts* f, uint64_t at) {
  if (f->first_odd == NONE) f->first_odd = at;
  f->last_odd = at;
}

static struct Facts ReadList(int fd, int for_install) {
  struct Facts f = {0, NONE, NONE, NONE, NONE};
  uint64_t base = 0;
  char tail[sizeof kMarker - 2] = {0};  // the last bytes of the block before
  int pending_cr = 0;                   // the block before ended in a CR
  for (;;) {
    ssize_t n = read(fd, g_block, BLOCK);
    if (n < 0) Die("read");
    if (n == 0) break;
    const size_t got = (size_t)n;
    const char* end = g_block + got;
    if (pending_cr && g_block[0] != '\n') NoteOdd(&f, base - 1);
    // A marker across the edge of the blocks.
    if (base > 0) {
      char joint[2 * sizeof tail];
      memcpy(joint, tail, sizeof tail);
      size_t taken = got < sizeof tail ? got : sizeof tail;
      memcpy(joint + sizeof tail, g_block, taken);
      const char* hit = memmem(joint, sizeof tail + taken, kMarker, sizeof kMarker - 1);
      if (hit && hit < joint + sizeof tail) {
        f.marker = base - sizeof tail + (uint64_t)(hit - joint);
        if (for_install) return f;
      }
    }
    for (const char* k = g_block; (k = memchr(k, 'K', (size_t)(end - k))) != NULL; ++k) {
      if ((size_t)(end - k) >= sizeof kMarker - 1 && memcmp(k, kMarker, sizeof kMarker - 1) == 0) {
        f.marker = base + (uint64_t)(k - g_block);
        if (for_install) return f;
      }
    }
    for (size_t from = 0;;) {
      // A CR as the block's last byte is decided by the next block's first
      // (pending_cr).
      const size_t odd = FindOddCr(g_block, from, got, '\n');
      if (odd == got) break;
      NoteOdd(&f, base + odd);
      from = odd + 1;
    }
    const char* cr = memrchr(g_block, '\r', got);
    if (cr) f.last_cr = base + (uint64_t)(cr - g_block);
    pending_cr = end[-1] == '\r';
    if (got >= sizeof tail) memcpy(tail, end - sizeof tail, sizeof tail);
    base += got;
  }
  if (pending_cr) NoteOdd(&f, base - 1);
  f.size = base;
  return f;
}

// Where the line starts that holds the byte at `at`: behind the last CR
// before it (and its LF).
static uint64_t LineStart(int fd, uint64_t at) {
  char piece[4096];
  uint64_t end = at;
  while (end > 0) {
    uint64_t from = end > sizeof piece ? end - sizeof piece : 0;
    if (pread(fd, piece, end - from, (off_t)from) != (ssize_t)(end - from)) Die("pread");
    for (uint64_t i = end - from; i > 0; --i) {
      if (piece[i - 1] == '\r') return from + i;
      if (piece[i - 1] == '\n' && i >= 2 && piece[i - 2] == '\r') return from + i;
      if (piece[i - 1] == '\n' && i == 1 && from > 0) {
        char before;
        if (pread(fd, &before, 1, (off_t)from - 1) != 1) Die("pread");
        if (before == '\r') return from + i;
      }
    }
    end = from;
  }
  return 0;
}

// Where the line after the one that holds `at` starts (the list's size
// where it has no line end).
static uint64_t NextLine(int fd, uint64_t at, uint64_t size) {
  char piece[4096];
  for (uint64_t from = at; from < size;) {
    ssize_t n = pread(fd, piece, sizeof piece, (off_t)from);
    if (n <= 0) Die("pread");
    const char* cr = memchr(piece, '\r', (size_t)n);
    if (cr) {
      uint64_t c = from + (uint64_t)(cr - piece);
      char next;
      if (c + 1 < size && pread(fd, &next, 1, (off_t)c + 1) == 1 && next == '\n') return c + 2;
      return c + 1;
    }
    from += (uint64_t)n;
  }
  return size;
}

static int g_out;

static void Flush(void) {
  for (size_t done = 0; done < g_held_size;) {
    ssize_t n = write(g_out, g_held + done, g_held_size - done);
    if (n <= 0) Die("write");
    done += (size_t)n;
  }
  g_held_size = 0;
}

static void Hold(const char* bytes, size_t n) {
  if (g_held_size + n > sizeof g_held) Flush();
  memcpy(g_held + g_held_size, bytes, n);
  g_held_size += n;
}

static void CopyInside(int in, uint64_t from, uint64_t to) {
  if (from >= to) return;
  Flush();
  off_t at = (off_t)from;
  while ((uint64_t)at < to) {
    ssize_t n = copy_file_range(in, &at, g_out, NULL, (size_t)(to - (uint64_t)at), 0);
    if (n <= 0) Die("copy_file_range");
  }
}

// The bytes [from, to) read again and held with every line end CR LF; a
// last line without a line end (to is the list's end) gets one.
static void CopyMended(int in, uint64_t from, uint64_t to, uint64_t size) {
  for (uint64_t at = from; at < to;) {
    size_t want = to - at < BLOCK ? (size_t)(to - at) : BLOCK;
    ssize_t n = pread(in, g_block, want, (off_t)at);
    if (n <= 0) Die("pread");
    for (ssize_t i = 0; i < n; ++i) {
      if (g_held_size + 2 > sizeof g_held) Flush();
      g_held[g_held_size++] = g_block[i];
      if (g_block[i] == '\r') {
        char next = '\n';
        if (i + 1 < n)
          next = g_block[i + 1];
        else if (at + (uint64_t)n < size && pread(in, &next, 1, (off_t)(at + (uint64_t)n)) != 1)
          Die("pread");
        else if (at + (uint64_t)n == size)
          next = 0;
        if (next != '\n') g_held[g_held_size++] = '\n';
      }
    }
    at += (uint64_t)n;
  }
  if (to == size && size > 0) {
    char last[2] = {0, 0};
    size_t k = size >= 2 ? 2 : 1;
    if (pread(in, last + 2 - k, k, (off_t)(size - k)) != (ssize_t)k) Die("pread");
    if (last[1] != '\r' && !(last[1] == '\n' && last[0] == '\r')) Hold("\r\n", 2);
  }
}

// [from, to) of the old list into the new one, mended in [odd_from, odd_to).
static void CopyRange(int in, uint64_t from, uint64_t to, uint64_t odd_from, uint64_t odd_to,
                      uint64_t size) {
  if (from >= to) return;
  uint64_t a = odd_from > from ? odd_from : from;
  uint64_t b = odd_to < to ? odd_to : to;
  if (odd_from == NONE || a >= b) {
    CopyInside(in, from, to);
    return;
  }
  CopyInside(in, from, a);
  CopyMended(in, a, b, size);
  CopyInside(in, b, to);
}

static void Edit(const char* list, int install) {
  char dir_buf[4096], temporary[4200];
  snprintf(dir_buf, sizeof dir_buf, "%s", list);
  const char* dir = dirname(dir_buf);
  snprintf(temporary, sizeof temporary, "%s/.floor-new", dir);
  int in = open(list, O_RDONLY | O_CLOEXEC);
  if (in < 0) Die("open");
  struct Facts f = ReadList(in, install);
  if (install && f.marker != NONE) {
    close(in);
    return;
  }
  if (!install && f.marker == NONE) {
    close(in);
    return;
  }
  // The stretch to mend: from the start of the first line that does not
  // end in CR LF to the start of the line after the last one.
  uint64_t odd_from = NONE, odd_to = NONE;
  if (f.first_odd != NONE) {
    odd_from = LineStart(in, f.first_odd);
    odd_to = f.last_odd + 1;
  }
  const uint64_t last_line = f.last_cr == NONE ? 0 : NextLine(in, f.last_cr, f.size);
  if (last_line < f.size) {  // the last line has no line end
    if (odd_from == NONE) odd_from = last_line;
    odd_to = f.size;
  }
  g_out = open(dir, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
  if (g_out < 0) Die("O_TMPFILE");
  if (install) {
    CopyRange(in, 0, f.size, odd_from, odd_to, f.size);
    Hold(kEntry, sizeof kEntry - 1);
  } else {
    const uint64_t start = LineStart(in, f.marker);
    const uint64_t end = NextLine(in, NextLine(in, f.marker, f.size), f.size);
    CopyRange(in, 0, start, odd_from, odd_to, f.size);
    CopyRange(in, end, f.size, odd_from, odd_to, f.size);
  }
  Flush();
  if (fsync(g_out) != 0) Die("fsync");
  char fd_path[64];
  snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", g_out);
  if (linkat(AT_FDCWD, fd_path, AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) != 0) Die("linkat");
  close(g_out);
  if (rename(temporary, list) != 0) Die("rename");
  int d = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0 || fsync(d) != 0) Die("fsync of the directory");
  close(d);
  close(in);  // the old list's last holder: its pages and blocks are freed here
}

int main(int argc, char** argv) {
  const char* list = argc > 1 ? argv[1] : "./3RDPARTY.DAT";
  Say(":)\r\n\r\n");
  for (;;) {
    char key;
    if (read(0, &key, 1) != 1 || key == 'q') return 0;
    if (key == 'i') {
      Edit(list, 1);
      Say("\r\nInstalled!\r\n\r\n[Y/N]\r\n");
    } else if (key == 'u') {
      Edit(list, 0);
      Say("\r\nUninstalled!\r\n\r\n<MORE>\r\n");
    } else if (key == 'n') {
      Say("<MORE>\r\n");
    } else {
      Say(":)\r\n\r\n");
    }
  }
}
