#include "console/line_editor.h"

#include "console/console.h"

namespace console {

namespace {

constexpr unsigned char kCtrlA = 1;
constexpr unsigned char kCtrlD = 4;
constexpr unsigned char kCtrlF = 6;
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kEnter = 13;
constexpr unsigned char kCtrlS = 19;
constexpr unsigned char kEscape = 27;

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
        Append(editor, editor.previous[editor.line.size()], echo);
      }
      return false;
    case kCtrlF:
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
LineEditor g_editor;
}  // namespace

ShortString ReadLine() {
  g_editor.line.clear();
  for (;;) {
    DropPendingScanCode();
    const unsigned char code = ReadKey();
    std::string echo;
    const bool done = ApplyEditorKey(g_editor, code, echo);
    if (!echo.empty()) WriteText(echo);
    if (done) break;
  }
  WriteLineEnd();
  g_editor.previous = g_editor.line;
  return g_editor.line;
}

}  // namespace console
