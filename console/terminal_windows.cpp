// The console on Windows: the classic console API on CONIN$ and CONOUT$ (so
// it works from Windows 7 on, without virtual-terminal mode), or standard
// input and output as byte streams, with the bytes of a POSIX stream, when
// the process has no console.
//
// The console is a cell screen. The program's screen is the window as it
// stands at the start (again after a resize), at its place in the console's
// screen buffer; glyphs go to their cells with their attribute, which is the
// PC's attribute byte (blue 1, green 2, red 4, intensity 8, the background
// in the high nibble). The console's own wrap is off: the screen's wrap rule
// is the program's. The console's modes, text attribute and code pages come
// back on every way out. The control handler that sets the break (Ctrl-C,
// Ctrl-Break, a closed window) is the ending's (ending_windows.cpp).
#include "console/terminal.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // libstdc++ defines it already
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "console/key_event.h"
#include "console/locale_name.h"

namespace console {

namespace {

// The translation of key events uses the console's own numbers.
static_assert(kRightAltPressed == RIGHT_ALT_PRESSED && kLeftAltPressed == LEFT_ALT_PRESSED &&
              kRightCtrlPressed == RIGHT_CTRL_PRESSED && kLeftCtrlPressed == LEFT_CTRL_PRESSED &&
              kShiftPressed == SHIFT_PRESSED && kEnhancedKey == ENHANCED_KEY);
static_assert(kVkTab == VK_TAB && kVkShift == VK_SHIFT && kVkControl == VK_CONTROL &&
              kVkMenu == VK_MENU && kVkCapital == VK_CAPITAL && kVkEscape == VK_ESCAPE &&
              kVkPrior == VK_PRIOR && kVkNext == VK_NEXT && kVkEnd == VK_END &&
              kVkHome == VK_HOME && kVkLeft == VK_LEFT && kVkUp == VK_UP && kVkRight == VK_RIGHT &&
              kVkDown == VK_DOWN && kVkInsert == VK_INSERT && kVkDelete == VK_DELETE &&
              kVkLeftWindows == VK_LWIN && kVkRightWindows == VK_RWIN && kVkNumpad0 == VK_NUMPAD0 &&
              kVkF1 == VK_F1 && kVkNumLock == VK_NUMLOCK && kVkScrollLock == VK_SCROLL &&
              kVkLeftShift == VK_LSHIFT && kVkRightMenu == VK_RMENU);
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// Sent to a stream when it is given back, as on POSIX: a terminal behind it
// gets its own wrap and its default colours again.
constexpr char kLeaveSequence[] = "\x1b[?7h\x1b[0m";

// The PC's code page, for the console's glyphs in a raster font and for a
// character typed with Alt and its number.
constexpr UINT kPcCodePage = 437;

// A pipe cannot be waited on: while bytes are awaited, it is looked at this
// often.
constexpr DWORD kPipePollMs = 10;

// The control handler's thread and the ending's fault handlers read and
// write this too: what they touch is set up before they are installed, or is atomic.
struct DeviceState {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  bool cells = false;  // the console API on CONIN$ and CONOUT$; else stream mode
  bool utf8 = false;
  bool opened = false;
  std::atomic<bool> ending{false};  // the last output: a break no longer stops it

  // The screen: its top left cell in the screen buffer, its size, and the
  // buffer's size.
  int top = 0;
  int left = 0;
  int columns = 80;
  int rows = 25;
  int buffer_width = 80;
  int buffer_height = 25;

  bool have_saved = false;
  DWORD saved_input_mode = 0;
  DWORD saved_output_mode = 0;
  WORD saved_attribute = 0x07;
  UINT saved_input_code_page = 0;
  UINT saved_output_code_page = 0;

  std::atomic<bool> break_pending{false};
  std::atomic<bool> given_back{false};
  HANDLE wake = nullptr;  // set by the control handler: a wait ends
};

DeviceState device;

void WriteRaw(const char* bytes, DWORD size) {
  DWORD written = 0;
  while (size > 0 && WriteFile(device.output, bytes, size, &written, nullptr) && written > 0) {
    bytes += written;
    size -= written;
  }
}

// The console as it was before the program: its modes, text attribute and
// code pages; a stream gets the leave sequence. Once only, from whichever
// thread comes first.
void GiveConsoleBack() {
  if (!device.opened || device.given_back.exchange(true)) return;
  if (!device.cells) {
    WriteRaw(kLeaveSequence, sizeof kLeaveSequence - 1);
    return;
  }
  if (!device.have_saved) return;
  SetConsoleMode(device.input, device.saved_input_mode);
  SetConsoleMode(device.output, device.saved_output_mode);
  SetConsoleTextAttribute(device.output, device.saved_attribute);
  SetConsoleCP(device.saved_input_code_page);
  SetConsoleOutputCP(device.saved_output_code_page);
}

// UTF-8 as the locale's name says (as on POSIX), else as the system's code
// page is.
bool LocaleIsUtf8ByName() {
  const char* name = CharacterTypeLocaleName();
  if (name[0] != '\0') {
    switch (CodeSetOfLocaleName(name)) {
      case NamedCodeSet::kUtf8:
        return true;
      case NamedCodeSet::kOther:
        return false;
      case NamedCodeSet::kUnnamed:
        break;
    }
  }
  return GetACP() == CP_UTF8;
}

bool OpenConsoleHandles() {
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE in = CreateFileW(L"CONIN$", kAccess, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(L"CONOUT$", kAccess, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode) &&
      GetConsoleMode(out, &mode)) {
    device.input = in;
    device.output = out;
    return true;
  }
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  return false;
}

// The screen's size from the window; its place too at the start and when
// the size changed. The window scrolled by hand leaves the screen where it is.
void ReadScreenSize(bool keep_place) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(device.output, &info)) return;
  const int columns = std::max(1, info.srWindow.Right - info.srWindow.Left + 1);
  const int rows = std::max(1, info.srWindow.Bottom - info.srWindow.Top + 1);
  device.buffer_width = std::max(1, static_cast<int>(info.dwSize.X));
  device.buffer_height = std::max(1, static_cast<int>(info.dwSize.Y));
  if (!keep_place || columns != device.columns || rows != device.rows) {
    device.top = info.srWindow.Top;
    device.left = info.srWindow.Left;
  }
  device.columns = std::min(columns, device.buffer_width);
  device.rows = std::min(rows, device.buffer_height);
  device.left = std::clamp(device.left, 0, device.buffer_width - device.columns);
  device.top = std::clamp(device.top, 0, device.buffer_height - device.rows);
}

void EnterProgramMode() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleMode(device.input, &device.saved_input_mode) ||
      !GetConsoleMode(device.output, &device.saved_output_mode) ||
      !GetConsoleScreenBufferInfo(device.output, &info)) {
    return;
  }
  device.saved_attribute = info.wAttributes;
  device.saved_input_code_page = GetConsoleCP();
  device.saved_output_code_page = GetConsoleOutputCP();
  device.have_saved = true;
  ReadScreenSize(false);

  // Ctrl-C stays the interrupt key (processed input); keys come one by one,
  // as key events, with resizes among them.
  DWORD input_mode = device.saved_input_mode | ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
  input_mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                    ENABLE_VIRTUAL_TERMINAL_INPUT);
  SetConsoleMode(device.input, input_mode);
  // A look at the input, which takes nothing: wine's console in a terminal
  // puts the terminal into raw mode only at the first call for input, and
  // until then the terminal echoes what is typed over the screen.
  INPUT_RECORD record;
  DWORD seen = 0;
  PeekConsoleInputW(device.input, &record, 1, &seen);
  // No wrap at the right edge and no escape sequences; only the bell acts.
  SetConsoleMode(device.output, ENABLE_PROCESSED_OUTPUT);
  SetConsoleOutputCP(kPcCodePage);
  SetConsoleCP(kPcCodePage);
}

SHORT Coordinate(int value) {
  return static_cast<SHORT>(value);
}

// A cell of the screen in the buffer.
COORD CellPlace(int row, int column) {
  row = std::clamp(row, 0, device.rows - 1);
  column = std::clamp(column, 0, device.columns - 1);
  return COORD{Coordinate(device.left + column), Coordinate(device.top + row)};
}

// The console has no blink: its bit 7 would brighten the background.
WORD ConsoleAttribute(unsigned char attribute) {
  return static_cast<WORD>(attribute & 0x7F);
}

// The window shows the screen again, where it was scrolled away.
void ShowScreen() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(device.output, &info)) return;
  if (info.srWindow.Top == device.top && info.srWindow.Left == device.left) return;
  const int width = info.srWindow.Right - info.srWindow.Left;
  const int height = info.srWindow.Bottom - info.srWindow.Top;
  const SMALL_RECT window{Coordinate(device.left), Coordinate(device.top),
                          Coordinate(device.left + width), Coordinate(device.top + height)};
  SetConsoleWindowInfo(device.output, TRUE, &window);
}

void BlankLines(int first_row, int count, unsigned char attribute) {
  const COORD at{0, Coordinate(device.top + first_row)};
  const DWORD length = static_cast<DWORD>(device.buffer_width) * static_cast<DWORD>(count);
  DWORD done = 0;
  FillConsoleOutputCharacterW(device.output, L' ', length, at, &done);
  FillConsoleOutputAttribute(device.output, ConsoleAttribute(attribute), length, at, &done);
}

// Reads what there is, or waits for it; nothing more is the end.
InputResult ReadSomeBytes(std::string& out, DWORD most) {
  char buffer[256];
  DWORD n = 0;
  if (!ReadFile(device.input, buffer, std::min<DWORD>(most, sizeof buffer), &n, nullptr) ||
      n == 0) {
    return InputResult::kEndOfInput;
  }
  out.append(buffer, n);
  return InputResult::kInput;
}

// Bytes of a pipe, waiting as long as the timeout allows (< 0: without
// limit) or until the break comes.
InputResult ReadPipeBytes(std::string& out, int timeout_ms) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (device.break_pending) return InputResult::kInterrupt;
    DWORD available = 0;
    if (!PeekNamedPipe(device.input, nullptr, 0, nullptr, &available, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return InputResult::kEndOfInput;
      // A pipe that cannot be looked into (wine's): a read waits for bytes.
      return ReadSomeBytes(out, 256);
    }
    if (available > 0) return ReadSomeBytes(out, available);
    if (timeout_ms >= 0 && GetTickCount64() - start >= static_cast<ULONGLONG>(timeout_ms)) {
      return InputResult::kTimeout;
    }
    if (device.wake != nullptr) {
      WaitForSingleObject(device.wake, kPipePollMs);
    } else {
      Sleep(kPipePollMs);
    }
  }
}

}  // namespace

void SetBreak() {
  device.break_pending = true;
  if (device.wake != nullptr) SetEvent(device.wake);
}

void OpenTerminal() {
  device.utf8 = LocaleIsUtf8ByName();
  device.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  device.cells = OpenConsoleHandles();
  if (!device.cells) {
    device.input = GetStdHandle(STD_INPUT_HANDLE);
    device.output = GetStdHandle(STD_OUTPUT_HANDLE);
  }
  device.opened = true;
  if (device.cells) EnterProgramMode();
}

bool IsStreamMode() {
  return !device.cells;
}
bool LocaleIsUtf8() {
  return device.utf8;
}
int TerminalColumns() {
  return device.columns;
}
int TerminalRows() {
  return device.rows;
}

bool TerminalRetakenSinceAsked() {
  return false;
}

InputResult ReadInputBytes(std::string& out, int timeout_ms) {
  if (device.break_pending) return InputResult::kInterrupt;
  if (GetFileType(device.input) == FILE_TYPE_PIPE) return ReadPipeBytes(out, timeout_ms);
  // A file, or a device such as NUL: a read does not wait for long.
  return ReadSomeBytes(out, 256);
}

void WriteOutputBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    // A break is acted on first; the output waits no more for it.
    if (device.break_pending && !device.ending) return;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
    DWORD written = 0;
    if (!WriteFile(device.output, bytes.data(), piece, &written, nullptr) || written == 0) {
      // Output gone for good (a closed pipe) ends the program as the
      // interrupt key does.
      device.ending = true;
      device.break_pending = true;
      return;
    }
    bytes.remove_prefix(written);
  }
}

void WriteToStandardOutput(std::string_view bytes) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
    DWORD written = 0;
    if (!WriteFile(output, bytes.data(), piece, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

void DiscardTypeAhead() {
  if (device.cells) FlushConsoleInputBuffer(device.input);
}

bool StandardOutputIsConsole() {
  if (!device.cells) return true;
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool BreakPending() {
  return device.break_pending;
}

void ClearBreak() {
  device.break_pending = false;
  if (device.wake != nullptr) ResetEvent(device.wake);
}

void BeginLastOutput() {
  device.ending = true;
}

// Nothing stops a Windows program from outside.
void LendTerminal() {}

void RestoreTerminal() {
  device.ending = true;
  GiveConsoleBack();
}

bool HasCellScreen() {
  return device.cells;
}

void DrawCells(int row, int column, std::u16string_view glyphs, unsigned char attribute) {
  if (!device.cells || glyphs.empty()) return;
  const COORD at = CellPlace(row, column);
  const auto room = static_cast<std::size_t>(std::max(0, device.columns - (at.X - device.left)));
  glyphs = glyphs.substr(0, room);
  // Glyphs and attribute in one call: a console that shows each change (wine's
  // in a terminal) never shows the text in the colour of what was there.
  constexpr std::size_t kPiece = 128;
  CHAR_INFO cells[kPiece];
  for (SHORT x = at.X; !glyphs.empty(); glyphs.remove_prefix(std::min(glyphs.size(), kPiece))) {
    const std::size_t count = std::min(glyphs.size(), kPiece);
    for (std::size_t i = 0; i < count; ++i) {
      cells[i].Char.UnicodeChar = static_cast<wchar_t>(glyphs[i]);
      cells[i].Attributes = ConsoleAttribute(attribute);
    }
    const SHORT width = Coordinate(static_cast<int>(count));
    SMALL_RECT region{x, at.Y, Coordinate(x + width - 1), at.Y};
    WriteConsoleOutputW(device.output, cells, COORD{width, 1}, COORD{0, 0}, &region);
    x = Coordinate(x + width);
  }
}

void ScrollCellsUp(unsigned char attribute) {
  if (!device.cells) return;
  if (device.top + device.rows < device.buffer_height) {
    // Room below: the screen moves down a line, as under the console's own
    // output, and its top line stays above it in the console's history.
    ++device.top;
    BlankLines(device.rows - 1, 1, attribute);
    ShowScreen();
    return;
  }
  // At the buffer's end its lines move up; the oldest one is gone.
  const SMALL_RECT lines{0, 1, Coordinate(device.buffer_width - 1),
                         Coordinate(device.buffer_height - 1)};
  CHAR_INFO fill;
  fill.Char.UnicodeChar = L' ';
  fill.Attributes = ConsoleAttribute(attribute);
  ScrollConsoleScreenBufferW(device.output, &lines, nullptr, COORD{0, 0}, &fill);
}

void BlankCells(unsigned char attribute) {
  if (device.cells) BlankLines(0, device.rows, attribute);
}

void PlaceCursor(int row, int column) {
  if (!device.cells) return;
  SetConsoleCursorPosition(device.output, CellPlace(row, column));
  ShowScreen();
}

void SoundBell() {
  DWORD done = 0;
  if (device.cells) WriteConsoleW(device.output, L"\a", 1, &done, nullptr);
}

InputResult ReadConsoleKeys(std::vector<Key>& keys) {
  const std::size_t before = keys.size();
  for (;;) {
    if (device.break_pending) return InputResult::kInterrupt;
    ReadScreenSize(true);
    HANDLE waits[2] = {device.input, device.wake};
    const DWORD ready =
        WaitForMultipleObjects(device.wake != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    if (device.break_pending) return InputResult::kInterrupt;
    if (ready != WAIT_OBJECT_0) {
      if (ready == WAIT_FAILED) return InputResult::kEndOfInput;
      continue;
    }
    DWORD available = 0;
    if (!GetNumberOfConsoleInputEvents(device.input, &available)) return InputResult::kEndOfInput;
    if (available == 0) continue;
    // Many at once: a paste of thousands of keys comes in few calls, each a
    // round trip to the console (to another process, under wine).
    constexpr DWORD kRecordsAtOnce = 512;
    INPUT_RECORD records[kRecordsAtOnce];
    DWORD count = 0;
    if (!ReadConsoleInputW(device.input, records, kRecordsAtOnce, &count)) {
      return InputResult::kEndOfInput;
    }
    for (DWORD i = 0; i < count; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;  // a resize is read before the next wait
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      TranslateKeyEvent(KeyEvent{key.bKeyDown != FALSE, key.wRepeatCount, key.wVirtualKeyCode,
                                 key.wVirtualScanCode, static_cast<char16_t>(key.uChar.UnicodeChar),
                                 key.dwControlKeyState},
                        keys);
    }
    if (keys.size() > before) return InputResult::kInput;
  }
}

}  // namespace console
