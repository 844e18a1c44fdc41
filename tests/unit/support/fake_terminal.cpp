#include "unit/support/fake_terminal.h"

#include "console/screen.h"
#include "console/terminal.h"

namespace fake_terminal {

namespace {
State g_state;
}  // namespace

void Reset() {
  g_state = State{};
}

const std::string& SentOutput() {
  console::FlushConsole();
  return g_state.output;
}
State& Get() {
  return g_state;
}

}  // namespace fake_terminal

namespace console {

void OpenTerminal() {}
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
  auto& s = fake_terminal::Get();
  s.timeouts.push_back(timeout_ms);
  if (s.break_pending) return InputResult::kInterrupt;
  if (s.input.empty()) return InputResult::kEndOfInput;
  std::string chunk = s.input.front();
  s.input.pop_front();
  if (chunk.empty())
    return timeout_ms >= 0 ? InputResult::kTimeout : ReadInputBytes(out, timeout_ms);
  out += chunk;
  return InputResult::kBytes;
}

void WriteOutputBytes(std::string_view bytes) {
  auto& s = fake_terminal::Get();
  s.output.append(bytes);
  ++s.writes;
}

void DiscardTypeAhead() {
  fake_terminal::Get().input.clear();
}
bool StandardOutputIsConsole() {
  return true;
}
bool BreakPending() {
  return fake_terminal::Get().break_pending;
}
void ClearBreak() {
  fake_terminal::Get().break_pending = false;
}
void RestoreTerminal() {
  fake_terminal::Get().restored = true;
}
void BeginEnding() {}
bool TerminalRetakenSinceAsked() {
  return false;
}
void SetFatalSignalCleanup(void (*)()) {}

}  // namespace console
