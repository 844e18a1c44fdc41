// Fixture files for the file-access tests: fresh temporary directories and
// files written and read back as exact bytes.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes. It is open to every user (0755), so a child
// running as `nobody` can reach what lies in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The host path of `name` inside the directory.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// Writes a file with exactly these bytes and then gives it `mode`.
void WriteBytes(const std::string& path, std::string_view bytes, mode_t mode = 0644);

// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> ReadBytes(const std::string& path);

void MakeDirectory(const std::string& path, mode_t mode = 0755);
void MakeSymlink(const std::string& target, const std::string& link);

// True when lstat finds the entry.
bool EntryExists(const std::string& path);

// Permission bits (07777) and owner, following links.
mode_t ModeOf(const std::string& path);
uid_t OwnerOf(const std::string& path);
ino_t InodeOf(const std::string& path);

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListNames(const std::string& dir);

// The hidden new files that whole-or-nothing writing leaves in `dir` while a
// file is being written: names that start with "." and hold ".kcfg-".
std::vector<std::string> NewFilesIn(const std::string& dir);

// Every entry under `dir`, by its path relative to it, described by type,
// permission bits and content ("file 0644 <bytes>", "dir 0755",
// "link <target>"): two trees compare equal when nothing in them changed.
std::map<std::string, std::string> Tree(const std::string& dir);

// "C:" and the path with every "/" turned into "\": the same place as a DOS
// path with a drive letter.
std::string DosPathOf(const std::string& host_path);

// The path with the letters a-z and A-Z of every component swapped in case.
std::string SwapCase(std::string_view text);

}  // namespace fixtures
