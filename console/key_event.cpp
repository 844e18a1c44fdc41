#include "console/key_event.h"

#include <optional>

#include "console/cp437.h"

namespace console {

namespace {

constexpr unsigned kAltPressed = kRightAltPressed | kLeftAltPressed;
constexpr unsigned kCtrlPressed = kRightCtrlPressed | kLeftCtrlPressed;

// The PC's Shift-Tab: 0 and this scan code.
constexpr unsigned char kScanBackTab = 15;
// Alt with the keys 1 to 0, - and = of the top row (scan codes 2 to 13)
// gives 0 and 120 to 131.
constexpr int kScanTopRowFirst = 2;
constexpr int kScanTopRowLast = 13;
constexpr int kScanAltTopRowOffset = 118;

bool IsModifierKey(int vk) {
  return vk == kVkShift || vk == kVkControl || vk == kVkMenu || vk == kVkCapital ||
         vk == kVkLeftWindows || vk == kVkRightWindows || vk == kVkNumLock || vk == kVkScrollLock ||
         (vk >= kVkLeftShift && vk <= kVkRightMenu);
}

bool IsLetterOrDigitKey(int vk) {
  return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9');
}

// The scan code of a cursor, editing or function key, which types no
// character; the modified forms (Ctrl-Left, Shift-F1) give the plain key's.
std::optional<unsigned char> ScanOfKeyWithoutCharacter(int vk) {
  switch (vk) {
    case kVkUp:
      return kScanUp;
    case kVkDown:
      return kScanDown;
    case kVkLeft:
      return kScanLeft;
    case kVkRight:
      return kScanRight;
    case kVkHome:
      return kScanHome;
    case kVkEnd:
      return kScanEnd;
    case kVkPrior:
      return kScanPageUp;
    case kVkNext:
      return kScanPageDown;
    case kVkInsert:
      return kScanInsert;
    case kVkDelete:
      return kScanDelete;
    case kVkF1 + 10:
      return kScanF11;
    case kVkF1 + 11:
      return kScanF12;
    default:
      if (vk >= kVkF1 && vk < kVkF1 + 10) return static_cast<unsigned char>(kScanF1 + (vk - kVkF1));
      return std::nullopt;
  }
}

// A key of the numeric keypad's block: its digits, and without Num Lock
// its cursor and editing keys (those of the separate block are enhanced).
bool IsKeypadKey(int vk, bool enhanced) {
  if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9) return true;
  if (enhanced) return false;
  switch (vk) {
    case kVkUp:
    case kVkDown:
    case kVkLeft:
    case kVkRight:
    case kVkHome:
    case kVkEnd:
    case kVkPrior:
    case kVkNext:
    case kVkInsert:
      return true;
    default:
      return false;
  }
}

// A typed character: ASCII and the control codes as they are (Ctrl-Backspace's
// 127 as Backspace, the code terminals send for it too), others as their code
// page 437 byte. A character below 32 or 127 in code page 437 (a typed ☺ or ⌂)
// would act as an editing key and has no byte here.
std::optional<Key> CharacterKey(char16_t character) {
  if (character == 0x7F) return Key{kBackspace, 0};
  if (character < 0x80) return Key{static_cast<unsigned char>(character), 0};
  const int byte = UpperByteForCodePoint(character);
  if (byte < 0) return std::nullopt;
  return Key{static_cast<unsigned char>(byte), 0};
}

std::optional<Key> KeyOfEvent(const KeyEvent& event) {
  const int vk = event.virtual_key;
  if (!event.key_down) {
    // A character typed by its number (Alt held, digits on the numeric
    // keypad) comes with the release of Alt.
    if (vk == kVkMenu && event.character != 0) return CharacterKey(event.character);
    return std::nullopt;
  }
  if (IsModifierKey(vk)) return std::nullopt;
  // Alt alone, not AltGr (which Windows reports as right Alt with left Ctrl).
  const bool alt =
      (event.control_state & kAltPressed) != 0 && (event.control_state & kCtrlPressed) == 0;
  const bool shift = (event.control_state & kShiftPressed) != 0;
  const bool ctrl = (event.control_state & kCtrlPressed) != 0;
  // Alt and the numeric keypad's keys make a character's number: nothing yet.
  if (alt && IsKeypadKey(vk, (event.control_state & kEnhancedKey) != 0)) return std::nullopt;
  if (const auto scan = ScanOfKeyWithoutCharacter(vk)) return Key{0, *scan};
  if (alt) {
    if ((event.character == 0 && !IsLetterOrDigitKey(vk)) || event.scan_code <= 0 ||
        event.scan_code > 0xFF) {
      return std::nullopt;
    }
    const bool top_row = event.scan_code >= kScanTopRowFirst && event.scan_code <= kScanTopRowLast;
    return Key{0,
               static_cast<unsigned char>(event.scan_code + (top_row ? kScanAltTopRowOffset : 0))};
  }
  if (vk == kVkTab && shift) return Key{0, kScanBackTab};
  if (event.character != 0) return CharacterKey(event.character);
  if (vk == kVkEscape) return Key{kEscape, 0};  // some consoles (wine) leave its character out
  if (ctrl && vk == '2') return Key{0, kScanCtrlAt};  // Ctrl-@
  return std::nullopt;
}

}  // namespace

void TranslateKeyEvent(const KeyEvent& event, std::vector<Key>& keys) {
  const std::optional<Key> key = KeyOfEvent(event);
  if (!key) return;
  const int count = event.repeat_count > 0 ? event.repeat_count : 1;
  keys.insert(keys.end(), static_cast<std::size_t>(count), *key);
}

}  // namespace console
