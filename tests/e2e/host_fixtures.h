// Shared pieces of the Install and Uninstall end-to-end tests: the texts the
// program writes to LORD's files, list fixtures as exact bytes, and a small
// driver that runs kcfg in a directory and steps through its menu and prompts.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness/pty_session.h"

namespace e2e::fixtures {

using namespace std::string_literals;

// --- What kcfg writes to LORD's files -------------------------------------

inline const std::string kTitleLine = "`@The castle of the `$Kelvothar";

inline const std::string kNotice =
    "`@  There was talk of the `$Kelvothars `@castle being found today!\r\n"
    "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";

// The two entry lines with their line ends, for the given directory texts.
inline std::string Entry(const std::string& game_dir = "", const std::string& lord_dir = "") {
  return game_dir + "KELVO * " + lord_dir + "\r\n" + kTitleLine + "\r\n";
}

// `count` distinct counted lines of other add-ons, each with CR LF.
inline std::string CountedLines(int count, const std::string& stem = "UTIL") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += stem + std::to_string(i) + ".EXE * C:\\LORD\\\r\n";
  return text;
}

// `count` comment lines, each with CR LF.
inline std::string CommentLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "; remark " + std::to_string(i) + "\r\n";
  return text;
}

// --- Screen ------------------------------------------------------------------

inline constexpr int kBelowMenuRow = 10;  // where a command starts writing
inline const std::string kMenuTopRow =
    "Welcome to The castle of the Kelvothar configuration program";
inline const std::string kMenuQuitRow = "Q)uit       <--- Do last... :)";
inline const std::regex kRuntimeError(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.)");

inline std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// True when the menu is on the screen and nothing below it, with the cursor
// where the menu leaves it.
inline bool MenuOnScreen(const PtySession& s) {
  if (s.RowText(0) != kMenuTopRow || s.RowText(8) != kMenuQuitRow) return false;
  for (int row = 9; row < 25; ++row) {
    if (!s.RowText(row).empty()) return false;
  }
  const CursorPos cursor = s.Cursor();
  return cursor.row == kBelowMenuRow && cursor.col == 0;
}

// Each character of `text` at (row, col) onwards, and each in colour `fg`.
inline ::testing::AssertionResult ShowsInColour(const PtySession& s, int row, int col,
                                                const std::string& text, int fg) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Cell cell = s.CellAt(row, col + static_cast<int>(i));
    if (cell.ch != static_cast<char32_t>(static_cast<unsigned char>(text[i])) || cell.fg != fg) {
      return ::testing::AssertionFailure()
             << "row " << row << " col " << col + static_cast<int>(i) << ": want '" << text[i]
             << "' in " << fg << ", got U+" << std::hex << static_cast<unsigned>(cell.ch)
             << std::dec << " in " << cell.fg << " (row text: \"" << s.RowText(row) << "\")";
    }
  }
  return ::testing::AssertionSuccess();
}

// The failure message as the screen shows it: the first row that holds it,
// its error number, and on how many rows it stands (once, when the program's
// standard output is the terminal itself).
struct RuntimeErrorShown {
  int row = -1;
  int number = -1;
  int rows = 0;
};
inline std::optional<RuntimeErrorShown> FindRuntimeError(const PtySession& s) {
  std::optional<RuntimeErrorShown> found;
  for (int row = 0; row < 25; ++row) {
    std::smatch match;
    const std::string text = s.RowText(row);
    if (!std::regex_match(text, match, kRuntimeError)) continue;
    if (!found) found = RuntimeErrorShown{row, std::stoi(match[1].str()), 0};
    ++found->rows;
  }
  return found;
}

// --- Files -------------------------------------------------------------------

// A file's bytes and the marks of a rewrite: its inode, mode and change times.
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  mode_t mode = 0;
  timespec mtime{};
  bool operator==(const FileState& o) const {
    return bytes == o.bytes && inode == o.inode && mode == o.mode &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

inline std::ostream& operator<<(std::ostream& os, const FileState& f) {
  return os << "{" << f.bytes.size() << " bytes, inode " << f.inode << ", mode 0" << std::oct
            << f.mode << std::dec << ", mtime " << f.mtime.tv_sec << "." << f.mtime.tv_nsec << "}";
}

inline FileState StateOf(const std::string& path) {
  FileState state;
  state.bytes = ReadFileBytes(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    state.inode = info.st_ino;
    state.mode = info.st_mode & 07777;
    state.mtime = info.st_mtim;
  }
  return state;
}

// Sets a file's modification time well into the past, so that a rewrite
// within the same clock tick cannot go unseen.
inline void BackdateFile(const std::string& path) {
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Writes a fixture file with an old modification time.
inline void PutFile(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, bytes);
  BackdateFile(path);
}

inline void MakeDirectory(const std::string& path) {
  ::mkdir(path.c_str(), 0777);
}

// The four lines of a hand-made KELVO.CFG.
inline std::string ConfigFile(const std::string& lord_dir, const std::string& game_dir) {
  return "Sysop\r\nBBS\r\n" + lord_dir + "\r\n" + game_dir + "\r\n";
}

// --- Driving kcfg ------------------------------------------------------------

// kcfg running in `cwd`, stepped through menu and prompts. Every step waits
// for what the screen must show, with the harness's deadline.
class KcfgRun {
 public:
  explicit KcfgRun(const std::string& cwd) : session_(MakeOptions(cwd)) {}

  PtySession& session() { return session_; }

  // Waits until the menu has been drawn once more than when last awaited,
  // completely, and nothing shows below it.
  bool AwaitMenu() {
    const bool drawn =
        session_.WaitUntil([&] { return MenuDraws() > menus_seen_ && MenuOnScreen(session_); });
    menus_seen_ = MenuDraws();
    return drawn;
  }

  std::size_t MenuDraws() const {
    return Occurrences(session_.RawOutput(), "configuration program");
  }

  void Press(const std::string& keys) { session_.Send(keys); }

  // I at the menu, up to the advertising question.
  bool InstallToQuestion() {
    Press("i");
    return session_.WaitForRowText(14, "[Y/N]");
  }

  // The answer to the question, then the MORE prompt dismissed with
  // `more_key`, and the menu back.
  bool AnswerAndContinue(const std::string& answer, const std::string& more_key = " ") {
    Press(answer);
    if (!session_.WaitForRowText(15, "<MORE>")) return false;
    Press(more_key);
    return AwaitMenu();
  }

  // U at the menu, through "Uninstalled!" and the MORE prompt, to the menu.
  bool UninstallAndContinue(const std::string& more_key = " ") {
    Press("u");
    if (!session_.WaitForRowText(kBelowMenuRow + 1, "<MORE>")) return false;
    Press(more_key);
    return AwaitMenu();
  }

  // C at the menu with a KELVO.CFG in place: the summary, a key, the menu.
  bool ConfigureFromFile() {
    Press("c");
    if (!session_.WaitForText("KCFG again...")) return false;
    Press(" ");
    return AwaitMenu();
  }

  // The exit code, or -1 when the program did not end by exit() in time.
  int ExitCode() {
    const std::optional<ExitStatus> status = session_.WaitForExit();
    return status && status->exited ? status->code : -1;
  }

  // Q at the menu; the exit code.
  int Quit() {
    Press("q");
    return ExitCode();
  }

 private:
  static Options MakeOptions(const std::string& cwd) {
    Options options;
    options.cwd = cwd;
    return options;
  }

  PtySession session_;
  std::size_t menus_seen_ = 0;
};

}  // namespace e2e::fixtures
