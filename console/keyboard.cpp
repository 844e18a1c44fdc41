// Key input: terminal bytes are decoded into the PC's key codes (a cell
// screen's keyboard gives the codes itself) and handed out one code per
// ReadKey, a key without a character code as 0 and then its scan code.
#include "console/keyboard.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "console/drawing.h"
#include "console/ending.h"
#include "console/key_decoder.h"
#include "console/terminal.h"

namespace console {

namespace {

// How long a next byte may take to arrive after a lone Escape before it
// counts as the Escape key, and after the start of a sequence (ESC [, ESC O)
// before the sequence is dropped: a slow link never turns a cursor key into
// letters.
constexpr int kEscapeWaitMs = 100;
constexpr int kSequenceWaitMs = 1000;

struct KeyboardState {
  KeyDecoder decoder;
  std::deque<Key> keys;  // decoded, not yet read
  unsigned char pending_scan = 0;
  bool last_was_scan = false;
  bool input_ended = false;  // no byte can come any more
  bool cells = false;        // the keys come from a cell screen's keyboard
};

KeyboardState keyboard;

// Keys from a terminal's bytes.
void ReadTerminalKeys(std::vector<Key>& decoded) {
  std::string bytes;
  const int timeout = !HasPartialSequence(keyboard.decoder) ? -1
                      : keyboard.decoder.pending == "\x1b"  ? kEscapeWaitMs
                                                            : kSequenceWaitMs;
  switch (ReadInputBytes(bytes, timeout)) {
    case InputResult::kInput:
      FeedKeyBytes(keyboard.decoder, bytes, decoded);
      break;
    case InputResult::kTimeout:
      FinishPartialSequence(keyboard.decoder, decoded);
      break;
    case InputResult::kInterrupt:
      EndInterrupted();
    case InputResult::kEndOfInput:
      // A sequence cut short by the end is complete now: a lone Escape
      // still counts as its key.
      FinishPartialSequence(keyboard.decoder, decoded);
      keyboard.input_ended = true;
      break;
  }
}

// Keys from a cell screen's keyboard, which gives their codes itself.
void ReadCellKeys(std::vector<Key>& decoded) {
  switch (ReadConsoleKeys(decoded)) {
    case InputResult::kInput:
    case InputResult::kTimeout:
      break;
    case InputResult::kInterrupt:
      EndInterrupted();
    case InputResult::kEndOfInput:
      keyboard.input_ended = true;
      break;
  }
}

// Waits until at least one decoded key is queued.
void FillKeyQueue() {
  std::vector<Key> decoded;
  while (keyboard.keys.empty()) {
    // The end of input ends the program the way the interrupt key does.
    if (keyboard.input_ended) EndInterrupted();
    if (keyboard.cells) {
      ReadCellKeys(decoded);
    } else {
      ReadTerminalKeys(decoded);
    }
    keyboard.keys.insert(keyboard.keys.end(), decoded.begin(), decoded.end());
    decoded.clear();
  }
}

}  // namespace

void ResetKeyboard() {
  KeyboardState fresh;
  fresh.decoder.utf8 = LocaleIsUtf8();
  fresh.decoder.stream_mode = IsStreamMode();
  fresh.cells = HasCellScreen();
  keyboard = std::move(fresh);
}

unsigned char ReadKey() {
  FlushConsole();
  InstallEndingsLeft();
  unsigned char code = 0;
  if (keyboard.pending_scan != 0) {
    code = keyboard.pending_scan;
    keyboard.pending_scan = 0;
    keyboard.last_was_scan = true;
  } else {
    FillKeyQueue();
    const Key key = keyboard.keys.front();
    keyboard.keys.pop_front();
    code = key.code;
    keyboard.pending_scan = key.code == 0 ? key.scan : 0;
    keyboard.last_was_scan = false;
  }
  EndIfInterrupted();
  return code;
}

bool LastKeyWasScanCode() {
  return keyboard.last_was_scan;
}

void DropPendingScanCode() {
  keyboard.pending_scan = 0;
}

}  // namespace console
