// minframe: the least a program can do to show kcfg's menu. It writes the
// first frame's bytes (captured from kcfg, compiled in from frame.h) to its
// terminal in one write, then the redrawn frame's bytes in one write for every
// key it reads, and ends at "q" or when the terminal closes.
#include <unistd.h>

#include "frame.h"  // kFirstFrame, kRedrawFrame

int main(void) {
  if (write(1, kFirstFrame, sizeof kFirstFrame) < 0) return 1;
  for (;;) {
    char key;
    if (read(0, &key, 1) != 1 || key == 'q') return 0;
    if (write(1, kRedrawFrame, sizeof kRedrawFrame) < 0) return 1;
  }
}
