/*
 * Plays the console's device from one shared state, so that a test scripts the input and inspects
 * the output in memory. A test starts with Reset, fills the queues and settings through Get, and
 * then runs console code, whose device calls read and change that same state. SentOutput and
 * CellRow flush the console before they look, so that held output is counted. On a cell screen
 * OpenTerminal has to come before any drawing, because it gives the grid its rows.
 */
#include "unit/support/fake_terminal.h"

#include <cstddef>
#include <cstdio>

#include "console/ending.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "support/utf8.h"

namespace fake_terminal {

namespace {
State g_state;

// The place's cells in the grid, or false (with an error) when it is off it.
bool OnScreen(int row, int column, std::size_t count) {
  const auto& s = g_state;
  // The sign of the column is tested before the cast, which would turn a negative one into a huge
  // number. With 80 columns, 2 cells at column 78 fit (80 <= 80), but 3 do not (81).
  if (row >= 0 && row < s.rows && column >= 0 &&
      static_cast<std::size_t>(column) + count <= static_cast<std::size_t>(s.columns)) {
    return true;
  }
  g_state.errors.push_back("off the screen: row " + std::to_string(row) + ", column " +
                           std::to_string(column) + ", " + std::to_string(count) + " cells");
  return false;
}

// The attribute is an int so that -1, for a row not drawn on, differs from every unsigned char a
// draw can pass.
void BlankRow(int row, int attribute) {
  const auto r = static_cast<std::size_t>(row);
  g_state.glyphs[r].assign(static_cast<std::size_t>(g_state.columns), u' ');
  g_state.attributes[r].assign(static_cast<std::size_t>(g_state.columns), attribute);
}

}  // namespace

void Reset() {
  g_state = State{};
}

// The reference is to the live state: later writes show in it, and Reset empties it.
const std::string& SentOutput() {
  console::FlushConsole();
  return g_state.output;
}

std::string CellRow(int row) {
  console::FlushConsole();
  // at() throws for a row outside the grid, and for every row before OpenTerminal has built it.
  const std::u16string& glyphs = g_state.glyphs.at(static_cast<std::size_t>(row));
  std::string text;
  for (char16_t g : glyphs) text += test_support::Utf8(g);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

State& Get() {
  return g_state;
}

}  // namespace fake_terminal

namespace console {

// A cell screen starts with a grid that nothing has drawn on (attribute -1).
void OpenTerminal() {
  auto& s = fake_terminal::Get();
  if (!s.cells) return;
  s.glyphs.assign(static_cast<std::size_t>(s.rows), {});
  s.attributes.assign(static_cast<std::size_t>(s.rows), {});
  for (int r = 0; r < s.rows; ++r) fake_terminal::BlankRow(r, -1);
}
bool IsStreamMode() {
  return fake_terminal::Get().stream_mode;
}
bool LocaleIsUtf8() {
  return fake_terminal::Get().utf8;
}
int TerminalColumns() {
  return fake_terminal::Get().columns;
}
int TerminalRows() {
  return fake_terminal::Get().rows;
}

// An empty chunk stands for a pause: the wait for more bytes times out.
InputResult ReadInputBytes(std::string& out, int timeout_ms) {
  // The timeout is recorded before anything else, so interrupted reads are logged too. A pending
  // break wins over queued input and stays until ClearBreak.
  auto& s = fake_terminal::Get();
  s.timeouts.push_back(timeout_ms);
  if (s.break_pending) return InputResult::kInterrupt;
  if (s.input.empty()) return InputResult::kEndOfInput;
  std::string chunk = s.input.front();
  s.input.pop_front();
  // A wait without limit cannot time out, so it goes on to the next chunk: "" then "a" with -1
  // gives "a" and logs -1 twice.
  if (chunk.empty())
    return timeout_ms >= 0 ? InputResult::kTimeout : ReadInputBytes(out, timeout_ms);
  out += chunk;
  return InputResult::kInput;
}

void WriteOutputBytes(std::string_view bytes) {
  auto& s = fake_terminal::Get();
  s.output.append(bytes);
  ++s.writes;
}

void DiscardTypeAhead() {
  fake_terminal::Get().input.clear();
  fake_terminal::Get().keys.clear();
}
bool StandardOutputIsConsole() {
  return true;
}
void SetBreak() {
  fake_terminal::Get().break_pending = true;
}
bool BreakPending() {
  return fake_terminal::Get().break_pending;
}
void ClearBreak() {
  fake_terminal::Get().break_pending = false;
}
// The scripted terminal is never stopped.
void LendTerminal() {}
void RestoreTerminal() {
  fake_terminal::Get().restored = true;
}
void BeginLastOutput() {}
bool TerminalRetakenSinceAsked() {
  return false;
}
// The failure message goes to the process's real standard output, where the
// tests read it.
void WriteToStandardOutput(std::string_view bytes) {
  (void)std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  (void)std::fflush(stdout);
}
// No handlers of the system's: a test process keeps its own.
void InstallSystemEndings() {}
void HoldStops() {}
void InstallLaterSystemEndings() {}

bool HasCellScreen() {
  return fake_terminal::Get().cells;
}

void DrawCells(int row, int column, std::u16string_view glyphs, unsigned char attribute) {
  auto& s = fake_terminal::Get();
  // Counted before the check, so a draw off the screen counts as well.
  ++s.draws;
  if (!fake_terminal::OnScreen(row, column, glyphs.size())) return;
  const auto r = static_cast<std::size_t>(row);
  const auto c = static_cast<std::size_t>(column);
  s.glyphs[r].replace(c, glyphs.size(), glyphs);
  for (std::size_t i = 0; i < glyphs.size(); ++i) s.attributes[r][c + i] = attribute;
}

void ScrollCellsUp(unsigned char attribute) {
  auto& s = fake_terminal::Get();
  // Going from the top down, each row is copied up before it is overwritten; of 25 rows, 0 to 23
  // are filled this way and 24 is blanked.
  for (int r = 0; r + 1 < s.rows; ++r) {
    s.glyphs[static_cast<std::size_t>(r)] = s.glyphs[static_cast<std::size_t>(r) + 1];
    s.attributes[static_cast<std::size_t>(r)] = s.attributes[static_cast<std::size_t>(r) + 1];
  }
  fake_terminal::BlankRow(s.rows - 1, attribute);
}

void BlankCells(unsigned char attribute) {
  for (int r = 0; r < fake_terminal::Get().rows; ++r) fake_terminal::BlankRow(r, attribute);
}

void PlaceCursor(int row, int column) {
  auto& s = fake_terminal::Get();
  ++s.placements;
  // A refused place leaves the cursor where it was.
  if (!fake_terminal::OnScreen(row, column, 1)) return;
  s.cursor_row = row;
  s.cursor_column = column;
}

void SoundBell() {
  ++fake_terminal::Get().bells;
}

// An empty batch stands for a read that gave no key (a release, a resize).
InputResult ReadConsoleKeys(std::vector<Key>& keys) {
  auto& s = fake_terminal::Get();
  if (s.break_pending) return InputResult::kInterrupt;
  if (s.keys.empty()) return InputResult::kEndOfInput;
  // Keys go after those the caller already holds.
  keys.insert(keys.end(), s.keys.front().begin(), s.keys.front().end());
  s.keys.pop_front();
  return InputResult::kInput;
}

}  // namespace console
