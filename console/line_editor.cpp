/*
 * Edits an input line key by key: each key changes the line and yields the bytes that make the
 * screen match, which ReadLine writes before it waits for the next key. The finished line becomes
 * the one that Ctrl-D and Ctrl-F copy from in the next call.
 */
#include "console/line_editor.h"

#include "console/key_codes.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace console {

namespace {

void RemoveLast(LineEditor& editor, std::string& echo) {
  if (editor.line.empty()) return;
  editor.line.pop_back();
  echo += "\b \b";
}

void Append(LineEditor& editor, char c, std::string& echo) {
  if (editor.line.size() >= kMaxLineLength) return;
  editor.line.push_back(c);
  echo.push_back(c);
}

}  // namespace

bool ApplyEditorKey(LineEditor& editor, unsigned char code, std::string& echo) {
  switch (code) {
    case kBackspace:
    case kCtrlS:
      RemoveLast(editor, echo);
      return false;
    case kEscape:
    case kCtrlA:
      while (!editor.line.empty()) RemoveLast(editor, echo);
      return false;
    case kCtrlD:
      if (editor.line.size() < editor.previous.size()) {
        // The line's length is also the index of the next character to copy: with "abcd" before
        // and "xy" typed, this adds "c".
        Append(editor, editor.previous[editor.line.size()], echo);
      }
      return false;
    case kCtrlF:
      // Append leaves a full line unchanged, so without the second test a previous line over the
      // limit would loop forever.
      while (editor.line.size() < editor.previous.size() && editor.line.size() < kMaxLineLength) {
        Append(editor, editor.previous[editor.line.size()], echo);
      }
      return false;
    case kEnter:
      return true;
    default:
      if (code >= 32) Append(editor, static_cast<char>(code), echo);
      return false;  // Ctrl-Z and the other control codes do nothing
  }
}

namespace {
LineEditor reader;  // ReadLine's editor: its previous line lasts from one line to the next
}  // namespace

ShortString ReadLine() {
  reader.line.clear();
  for (;;) {
    // An arrow key comes as 0, which the editor ignores, and then its scan code; left pending,
    // that of Up (72) would be typed as "H".
    DropPendingScanCode();
    const unsigned char code = ReadKey();
    std::string echo;
    const bool done = ApplyEditorKey(reader, code, echo);
    if (!echo.empty()) WriteText(echo);
    if (done) break;
  }
  WriteLineEnd();
  reader.previous = reader.line;
  return reader.line;
}

}  // namespace console
