/*
 * Gives one process a directory of its own and whole-file access within it. The path sits in one
 * shared string, filled on first use and read again by listing and cleanup. EnterScratchDir must
 * run before bare file names are used, as they resolve against the current directory.
 */
#include "support/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

// Empty until ScratchDir has made the directory.
std::string g_dir;

// A base directory that takes files: the one the run scripts name, else a
// memory file system.
std::string BaseDir() {
  const char* const candidates[] = {std::getenv("KCFG_FUZZ_SCRATCH"), "/dev/shm",
                                    std::getenv("TMPDIR"), "/tmp"};
  for (const char* candidate : candidates) {
    // Making an entry in a directory takes both write and search permission; an unset or empty
    // variable is passed over.
    if (candidate != nullptr && *candidate != '\0' && access(candidate, W_OK | X_OK) == 0) {
      return candidate;
    }
  }
  return ".";
}

void RemoveScratchDir() {
  // Without this test, ScratchEntries would call ScratchDir and make a new directory during exit.
  if (g_dir.empty()) return;
  for (const std::string& name : ScratchEntries()) (void)unlink((g_dir + "/" + name).c_str());
  (void)rmdir(g_dir.c_str());
}

}  // namespace

const std::string& ScratchDir() {
  if (g_dir.empty()) {
    std::string pattern = BaseDir() + "/kcfg-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      __builtin_trap();
    }
    g_dir = pattern;
    std::atexit(RemoveScratchDir);
    // The targets work in this directory: run by hand without
    // -artifact_prefix, libFuzzer writes a crashing input here.
    std::fprintf(stderr, "fuzz: scratch directory %s\n", g_dir.c_str());
  }
  return g_dir;
}

void EnterScratchDir() {
  if (chdir(ScratchDir().c_str()) != 0) __builtin_trap();
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) __builtin_trap();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked: if 6 of 10 go out, the next call starts at byte 6 and
    // asks for 4.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) __builtin_trap();
}

std::string ReadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) __builtin_trap();
  std::string bytes;
  char block[4096];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0) __builtin_trap();
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

std::vector<std::string> ScratchEntries() {
  std::vector<std::string> names;
  DIR* dir = opendir(ScratchDir().c_str());
  if (dir == nullptr) __builtin_trap();
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fuzz
