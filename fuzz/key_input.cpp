// Fuzz target: terminal bytes through the key decoder, and the keys through
// the line editor.
//
// Input: one byte that chooses where the bytes are split in two, then the
// bytes. Each input is decoded in all four modes (terminal or stream input,
// UTF-8 or 8-bit locale):
// - in one piece, in two pieces split at the chosen point and one byte at a
//   time, each followed by FinishPartialSequence: the same keys each way;
// - in two pieces with a pause (FinishPartialSequence) between them.
// Every key with code 0 has a scan code, 127 never comes out, and no key
// comes without a byte of its own. Input without an Escape byte (and, in the
// UTF-8 locale, without bytes from 128 up) is also held against the plain
// byte rules. The keys then go through the line editor as ReadLine hands them
// over: the line stays within 126 characters with no control codes, it is
// what the editing rules give, and the echo replayed as a terminal shows it
// gives the same line on the screen.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/line_editor.h"
#include "support/text_model.h"

namespace {

using console::Key;
using fuzz::Require;

constexpr std::size_t kMaxLine = 126;

console::KeyDecoder NewDecoder(bool utf8, bool stream_mode) {
  console::KeyDecoder decoder;
  decoder.utf8 = utf8;
  decoder.stream_mode = stream_mode;
  return decoder;
}

bool SameKeys(const std::vector<Key>& a, const std::vector<Key>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].code != b[i].code || a[i].scan != b[i].scan) return false;
  }
  return true;
}

void Finish(console::KeyDecoder& decoder, std::vector<Key>& keys) {
  console::FinishPartialSequence(decoder, keys);
  Require(!console::HasPartialSequence(decoder), "nothing waits after the pause");
}

void CheckKeys(const std::vector<Key>& keys, std::size_t byte_count, bool stream_mode) {
  Require(keys.size() <= byte_count, "every key takes a byte of its own");
  for (const Key& key : keys) {
    Require(key.code != 0 || key.scan != 0, "code 0 comes with a scan code");
    Require(key.code == 0 || key.scan == 0, "a scan code only with code 0");
    Require(key.code != 127, "Delete-Backspace is 8");
    Require(!(stream_mode && key.code == 10), "in stream mode an LF is Enter");
  }
}

// The keys of bytes without an Escape, by the plain rules: 127 and 8 are 8,
// 0 is Ctrl-@ (scan code 3), in stream mode an LF and a CR LF are one Enter.
std::vector<Key> PlainKeys(std::string_view bytes, bool stream_mode) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 127 || b == 8) {
      keys.push_back(Key{8, 0});
    } else if (b == 0) {
      keys.push_back(Key{0, 3});
    } else if (stream_mode && b == '\n') {
      if (i == 0 || bytes[i - 1] != '\r') keys.push_back(Key{13, 0});
    } else {
      keys.push_back(Key{b, 0});
    }
  }
  return keys;
}

bool PlainRulesApply(std::string_view bytes, bool utf8) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 27 || (utf8 && b >= 128)) return false;
  }
  return true;
}

// What the terminal shows of the echo: printable bytes drawn, "\b \b"
// taking the last one back.
void ReplayEcho(std::string_view echo, std::string& screen) {
  for (std::size_t i = 0; i < echo.size(); ++i) {
    const auto b = static_cast<unsigned char>(echo[i]);
    if (b == '\b') {
      Require(echo.substr(i, 3) == "\b \b", "backspace echoed as BS space BS");
      Require(!screen.empty(), "no erase before the start of the line");
      screen.pop_back();
      i += 2;
    } else {
      Require(b >= 32, "echo holds no control codes but the erase");
      screen.push_back(static_cast<char>(b));
    }
  }
}

// The editing rules, key by key; true for Enter.
bool ExpectedEdit(std::string& line, const std::string& previous, unsigned char code) {
  if (code >= 32) {
    if (line.size() < kMaxLine) line.push_back(static_cast<char>(code));
  } else if (code == 8 || code == 19) {
    if (!line.empty()) line.pop_back();
  } else if (code == 27 || code == 1) {
    line.clear();
  } else if (code == 4) {
    if (line.size() < previous.size() && line.size() < kMaxLine)
      line.push_back(previous[line.size()]);
  } else if (code == 6) {
    while (line.size() < previous.size() && line.size() < kMaxLine) {
      line.push_back(previous[line.size()]);
    }
  } else if (code == 13) {
    return true;
  }
  return false;
}

// As ReadLine: a pending scan code is dropped, so a key without a character
// code reaches the editor as 0; Enter completes the line and starts the next.
void CheckEditor(const std::vector<Key>& keys) {
  console::LineEditor editor;
  std::string expected;
  std::string previous;
  std::string screen;
  for (const Key& key : keys) {
    std::string echo;
    const bool done = console::ApplyEditorKey(editor, key.code, echo);
    const bool expected_done = ExpectedEdit(expected, previous, key.code);
    Require(done == expected_done, "only Enter completes the line");
    Require(editor.line.size() <= kMaxLine, "at most 126 characters");
    for (char c : editor.line) Require(static_cast<unsigned char>(c) >= 32, "no control codes");
    Require(editor.line == expected, "the line as the editing rules give it");
    ReplayEcho(echo, screen);
    Require(screen == editor.line, "the echo shows the line");
    if (done) {
      editor.previous = editor.line;
      editor.line.clear();
      previous = expected;
      expected.clear();
      screen.clear();
    }
  }
}

void CheckMode(std::string_view bytes, std::size_t split, bool utf8, bool stream_mode) {
  std::vector<Key> whole;
  console::KeyDecoder one = NewDecoder(utf8, stream_mode);
  console::FeedKeyBytes(one, bytes, whole);
  const std::vector<Key> whole_before_finish = whole;
  Finish(one, whole);

  std::vector<Key> split_keys;
  console::KeyDecoder two = NewDecoder(utf8, stream_mode);
  console::FeedKeyBytes(two, bytes.substr(0, split), split_keys);
  console::FeedKeyBytes(two, bytes.substr(split), split_keys);
  Require(SameKeys(split_keys, whole_before_finish), "split feeding gives the same keys");
  Finish(two, split_keys);
  Require(SameKeys(split_keys, whole), "split feeding gives the same keys after the pause");

  std::vector<Key> bytewise;
  console::KeyDecoder three = NewDecoder(utf8, stream_mode);
  for (char c : bytes) console::FeedKeyBytes(three, std::string_view(&c, 1), bytewise);
  Finish(three, bytewise);
  Require(SameKeys(bytewise, whole), "byte by byte gives the same keys");

  std::vector<Key> paused;
  console::KeyDecoder four = NewDecoder(utf8, stream_mode);
  console::FeedKeyBytes(four, bytes.substr(0, split), paused);
  Finish(four, paused);
  console::FeedKeyBytes(four, bytes.substr(split), paused);
  Finish(four, paused);

  CheckKeys(whole, bytes.size(), stream_mode);
  CheckKeys(paused, bytes.size(), stream_mode);
  if (PlainRulesApply(bytes, utf8)) {
    Require(SameKeys(whole, PlainKeys(bytes, stream_mode)), "plain bytes by the plain rules");
  }
  CheckEditor(whole);
  CheckEditor(paused);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = data[0] % (bytes.size() + 1);
  for (const bool utf8 : {false, true}) {
    for (const bool stream_mode : {false, true}) CheckMode(bytes, split, utf8, stream_mode);
  }
  return 0;
}
