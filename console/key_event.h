// A key event of the Windows console, as plain numbers, turned into the PC's
// key codes: a typed character as its code page 437 byte, a cursor, editing
// or function key as 0 and its BIOS scan code, Alt with a key as 0 and the
// key's scan code.
#pragma once

#include <vector>

#include "console/key_codes.h"

namespace console {

// What the console tells of one key press or release.
struct KeyEvent {
  bool key_down = true;
  int repeat_count = 1;        // a held key: presses told at once
  int virtual_key = 0;         // the Windows virtual-key code
  int scan_code = 0;           // the keyboard's scan code
  char16_t character = 0;      // the UTF-16 unit the key types; 0 for none
  unsigned control_state = 0;  // the control-key flags below
};

// The console's control-key flags.
inline constexpr unsigned kRightAltPressed = 0x0001;
inline constexpr unsigned kLeftAltPressed = 0x0002;
inline constexpr unsigned kRightCtrlPressed = 0x0004;
inline constexpr unsigned kLeftCtrlPressed = 0x0008;
inline constexpr unsigned kShiftPressed = 0x0010;
inline constexpr unsigned kEnhancedKey = 0x0100;  // a key outside the numeric keypad's block

// The virtual-key codes the translation looks at. Letters and digits are
// their upper-case ASCII codes.
inline constexpr int kVkTab = 0x09;
inline constexpr int kVkShift = 0x10;
inline constexpr int kVkControl = 0x11;
inline constexpr int kVkMenu = 0x12;  // Alt
inline constexpr int kVkCapital = 0x14;
inline constexpr int kVkEscape = 0x1B;
inline constexpr int kVkPrior = 0x21;  // Page Up
inline constexpr int kVkNext = 0x22;   // Page Down
inline constexpr int kVkEnd = 0x23;
inline constexpr int kVkHome = 0x24;
inline constexpr int kVkLeft = 0x25;
inline constexpr int kVkUp = 0x26;
inline constexpr int kVkRight = 0x27;
inline constexpr int kVkDown = 0x28;
inline constexpr int kVkInsert = 0x2D;
inline constexpr int kVkDelete = 0x2E;
inline constexpr int kVkLeftWindows = 0x5B;
inline constexpr int kVkRightWindows = 0x5C;
inline constexpr int kVkNumpad0 = 0x60;  // to kVkNumpad9 = 0x69
inline constexpr int kVkF1 = 0x70;       // to F12 = 0x7B
inline constexpr int kVkNumLock = 0x90;
inline constexpr int kVkScrollLock = 0x91;
inline constexpr int kVkLeftShift = 0xA0;  // to the right Alt key = 0xA5
inline constexpr int kVkRightMenu = 0xA5;

// Appends the key codes of one event: nothing for a release (except the one
// of Alt that ends a character typed by its number on the numeric keypad),
// a lone Shift, Ctrl, Alt or lock key, or a character that code page 437
// lacks; the key as often as the event's repeat count says.
void TranslateKeyEvent(const KeyEvent& event, std::vector<Key>& keys);

}  // namespace console
