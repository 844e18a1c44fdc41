// Key input: terminal bytes are decoded into the PC's key codes and handed
// out one code per ReadKey, a key without a character code as 0 and then its
// scan code.
#include <deque>
#include <vector>

#include "console/console.h"
#include "console/key_decoder.h"
#include "console/keyboard_internal.h"
#include "console/terminal.h"
#include "files/program_end.h"

namespace console {

namespace {

// How long the rest of an escape sequence may take to arrive before a lone
// Escape counts as the Escape key.
constexpr int kSequenceWaitMs = 50;

KeyDecoder g_decoder;
std::deque<Key> g_keys;
unsigned char g_pending_scan = 0;
bool g_last_was_scan = false;

bool g_input_ended = false;  // no byte can come any more

// Waits until at least one decoded key is queued.
void FillKeyQueue() {
  std::vector<Key> decoded;
  while (g_keys.empty()) {
    // The end of input ends the program the way the interrupt key does.
    if (g_input_ended) ActOnBreak();
    std::string bytes;
    const int timeout = HasPartialSequence(g_decoder) ? kSequenceWaitMs : -1;
    switch (ReadInputBytes(bytes, timeout)) {
      case InputResult::kBytes:
        FeedKeyBytes(g_decoder, bytes, decoded);
        break;
      case InputResult::kTimeout:
        FinishPartialSequence(g_decoder, decoded);
        break;
      case InputResult::kInterrupt:
        ActOnBreak();
      case InputResult::kEndOfInput:
        // A sequence cut short by the end is complete now: a lone Escape
        // still counts as its key.
        FinishPartialSequence(g_decoder, decoded);
        g_input_ended = true;
        break;
    }
    g_keys.insert(g_keys.end(), decoded.begin(), decoded.end());
    decoded.clear();
  }
}

}  // namespace

void ResetKeyboard() {
  g_decoder = KeyDecoder{};
  g_decoder.utf8 = LocaleIsUtf8();
  g_decoder.stream_mode = IsStreamMode();
  g_keys.clear();
  g_pending_scan = 0;
  g_last_was_scan = false;
  g_input_ended = false;
}

unsigned char ReadKey() {
  FlushConsole();
  unsigned char code = 0;
  if (g_pending_scan != 0) {
    code = g_pending_scan;
    g_pending_scan = 0;
    g_last_was_scan = true;
  } else {
    FillKeyQueue();
    const Key key = g_keys.front();
    g_keys.pop_front();
    code = key.code;
    g_pending_scan = key.code == 0 ? key.scan : 0;
    g_last_was_scan = false;
  }
  if (BreakPending()) ActOnBreak();
  return code;
}

bool LastKeyWasScanCode() {
  return g_last_was_scan;
}

void DropPendingScanCode() {
  g_pending_scan = 0;
}

void ActOnBreak() {
  static bool acting = false;
  if (!acting) {
    acting = true;
    ClearBreak();
    DiscardTypeAhead();
    g_keys.clear();
    g_pending_scan = 0;
    WriteText("^C");
    WriteLineEnd();
  }
  files::EndProgram(files::kExitInterrupted);
}

}  // namespace console
