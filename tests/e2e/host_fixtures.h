// Shared pieces of the end-to-end tests that run kcfg's commands on LORD's
// files: the texts the program writes to them, list fixtures as exact bytes,
// cases of a file's bytes before and after, and a small driver that runs kcfg
// in a directory and steps through its menu and prompts.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness/failure_message.h"
#include "e2e/harness/file_state.h"
#include "e2e/harness/pty_session.h"
#include "e2e/harness/setup_dialog.h"
#include "e2e/harness/virtual_screen.h"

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

// A named case of a file's bytes before a command and after it (unused where
// the file must stay as it was).
struct BytesCase {
  const char* name;
  std::string before;
  std::string after;
};

inline void PrintTo(const BytesCase& c, std::ostream* os) {
  *os << c.name;
}

inline std::string CaseName(const ::testing::TestParamInfo<BytesCase>& info) {
  return info.param.name;
}

// --- Screen ------------------------------------------------------------------

inline constexpr int kBelowMenuRow = 10;  // where a command starts writing
inline const std::string kMenuTopRow =
    "Welcome to The castle of the Kelvothar configuration program";
inline const std::string kMenuQuitRow = "Q)uit       <--- Do last... :)";

// How often the program has begun to draw the menu so far: behind a
// console of its own, how often the menu's first row came to the screen.
inline std::size_t MenuDraws(const PtySession& s) {
  if (!s.ConsoleOfItsOwn()) return s.CountInOutput("configuration program");
  std::size_t draws = 0;
  bool shown = false;
  for (const ScreenMoment& moment : s.Moments()) {
    const bool now = moment.text.compare(0, kMenuTopRow.size() + 1, kMenuTopRow + '\n') == 0;
    if (now && !shown) ++draws;
    shown = now;
  }
  return draws;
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

// The failure stop's message on the screen, on one row only, with error
// `number`, and on `row` when one is given.
inline ::testing::AssertionResult ShowsRuntimeErrorOnce(const PtySession& s, int number,
                                                        std::optional<int> row = std::nullopt) {
  const std::optional<RuntimeErrorShown> error = FindRuntimeError(s);
  if (!error) return ::testing::AssertionFailure() << "no failure message:\n" << s.ScreenText();
  if (error->number != number || error->rows != 1 || (row && error->row != *row)) {
    return ::testing::AssertionFailure()
           << "error " << error->number << " on " << error->rows << " row(s) from row "
           << error->row << ", want error " << number << " on one row"
           << (row ? " at row " + std::to_string(*row) : "") << ":\n"
           << s.ScreenText();
  }
  return ::testing::AssertionSuccess();
}

// --- Files -------------------------------------------------------------------

// Writes a fixture file with an old modification time.
inline void PutFile(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, bytes);
  BackdateFile(path);
}

inline void MakeDirectory(const std::string& path) {
  ::mkdir(path.c_str(), 0777);
}

// The count file of the faulty build (KCFG_FAULT_COUNT_FILE): the number of
// calls it counted, then the name of each call, a line each.
struct CallTrace {
  unsigned long count = 0;
  std::vector<std::string> names;
};
inline CallTrace ReadCallTrace(const std::string& path) {
  std::istringstream in(ReadFileBytes(path));
  CallTrace trace;
  in >> trace.count;
  std::string name;
  std::getline(in, name);  // the rest of the count's line
  while (std::getline(in, name)) trace.names.push_back(name);
  return trace;
}

// The four lines of a hand-made KELVO.CFG.
inline std::string ConfigFile(const std::string& lord_dir, const std::string& game_dir) {
  return "Sysop\r\nBBS\r\n" + lord_dir + "\r\n" + game_dir + "\r\n";
}

// A LORD directory with its list and daily log, and the add-on's directory
// with its program, in `dir`: the tree a whole run configures, installs
// into and uninstalls from.
struct BbsTree {
  std::string lord;
  std::string game;
  std::string list_before = "; LORD add-ons\r\nC:\\LORD\\UTIL.EXE\r\n`2Some util\r\n";
  std::string log_before = "Day one\r\n";
  std::vector<std::string> lord_files{"3RDPARTY.DAT", "LOGNOW.TXT"};
};

// A LORD directory with its list and log, and the add-on's directory with
// its program, at the host paths given.
inline BbsTree MakeBbsTree(const std::string& lord, const std::string& game) {
  BbsTree tree;
  tree.lord = lord;
  tree.game = game;
  MakeDirectory(tree.lord);
  MakeDirectory(tree.game);
  PutFile(tree.lord + "/3RDPARTY.DAT", tree.list_before);
  PutFile(tree.lord + "/LOGNOW.TXT", tree.log_before);
  PutFile(tree.game + "/KELVO.EXE", "MZ");
  return tree;
}

inline BbsTree MakeBbsTree(const TempDir& dir) {
  return MakeBbsTree(dir / "lord", dir / "game");
}

// --- Driving kcfg ------------------------------------------------------------

// kcfg running in `cwd`, stepped through menu and prompts. Every step waits
// for what the screen must show, with the harness's deadline.
class KcfgRun {
 public:
  explicit KcfgRun(const std::string& cwd) : KcfgRun(OptionsIn(cwd)) {}
  explicit KcfgRun(const Options& options) : session_(options) {}

  PtySession& session() { return session_; }

  // Waits until the menu has been drawn once more than when last awaited,
  // completely, and nothing shows below it.
  bool AwaitMenu() {
    const bool drawn = session_.WaitUntil(
        [&] { return MenuDraws(session_) > menus_seen_ && MenuOnScreen(session_); });
    menus_seen_ = MenuDraws(session_);
    return drawn;
  }

  void Press(const std::string& keys) { session_.Send(keys); }

  // Types `line` and Enter once `prompt` shows on the screen for the
  // `occurrence`-th time (a question asked again after INVALID shows twice).
  ::testing::AssertionResult Answer(const std::string& prompt, const std::string& line,
                                    std::size_t occurrence = 1) {
    const bool shown =
        session_.WaitUntil([&] { return CountOf(session_.ScreenText(), prompt) >= occurrence; });
    if (!shown) {
      return ::testing::AssertionFailure() << "no \"" << prompt << "\":\n" << session_.ScreenText();
    }
    Press(line + "\r");
    return ::testing::AssertionSuccess();
  }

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
    if (!session_.WaitForText(kAdvice2)) return false;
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
  PtySession session_;
  std::size_t menus_seen_ = 0;
};

}  // namespace e2e::fixtures
