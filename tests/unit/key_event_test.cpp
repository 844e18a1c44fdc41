// Windows console key events to PC key codes. Each case feeds its events in
// order; the expected codes list a key without a character code as 0 and its
// scan code. The events are those the console reports for the keys of a US
// keyboard (a German one for AltGr), in the console's own numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_event.h"

namespace {

// Virtual-key codes, scan codes and control-key flags as Windows defines them.
constexpr int kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10, kVkControl = 0x11;
constexpr int kVkMenu = 0x12, kVkCapital = 0x14, kVkEscape = 0x1B, kVkPrior = 0x21, kVkNext = 0x22;
constexpr int kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27;
constexpr int kVkDown = 0x28, kVkInsert = 0x2D, kVkDelete = 0x2E, kVkLeftWindows = 0x5B;
// The rows also count from these: kVkNumpad1 - 1 is the keypad's 0 key and kVkF1 + 4 is F5, since
// Windows numbers both groups consecutively.
constexpr int kVkNumpad1 = 0x61, kVkNumpad3 = 0x63, kVkNumpad5 = 0x65, kVkF1 = 0x70;
constexpr int kVkF10 = 0x79, kVkF11 = 0x7A, kVkF12 = 0x7B, kVkNumLock = 0x90;
// Shift and Alt have codes for one side besides the general 0x10 and 0x12, and both kinds must be
// recognised as bare modifiers.
constexpr int kVkLeftShift = 0xA0, kVkRightMenu = 0xA5, kVkOem102 = 0xE2;
// The flags are single bits, joined with |. AltGr arrives as right Alt together with left Ctrl,
// 0x0001 | 0x0008 = 0x0009.
constexpr unsigned kRightAlt = 0x0001, kLeftAlt = 0x0002, kLeftCtrl = 0x0008, kShift = 0x0010;
// kEnhanced tells the separate cursor keys from those of the keypad, which send the same
// virtual-key and scan codes without it.
constexpr unsigned kNumLock = 0x0020, kEnhanced = 0x0100;

// PC scan codes.
constexpr int kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79;
constexpr int kPgUp = 73, kPgDn = 81, kIns = 82, kDel = 83;
// F1 to F10 have the console's own scan codes (0x3B is 59), but F11 arrives as 0x57, which is 87,
// and must come out as 133.
constexpr int kF1 = 59, kF10 = 68, kF11 = 133, kF12 = 134;

// Builds a key-down event. The fields are filled by position, and vk and scan are both int, so
// swapped arguments would compile. state comes before repeat: a row with a repeat count must give
// the state too, as RepeatCount does with 0, 3.
console::KeyEvent Press(int vk, int scan, char16_t character, unsigned state = 0, int repeat = 1) {
  return console::KeyEvent{true, repeat, vk, scan, character, state};
}
// The character matters even for a release: letting go of Alt delivers the character composed on
// the keypad.
console::KeyEvent Release(int vk, int scan, char16_t character, unsigned state = 0) {
  return console::KeyEvent{false, 1, vk, scan, character, state};
}

struct EventCase {
  const char* name;
  std::vector<console::KeyEvent> events;
  std::vector<int> codes;
};

// Lets GoogleTest print the row's name in failures; it is found through the namespace of
// EventCase.
void PrintTo(const EventCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyEventTranslation : public testing::TestWithParam<EventCase> {};

TEST_P(KeyEventTranslation, GivesTheKeyCodes) {
  const EventCase& c = GetParam();
  std::vector<console::Key> keys;
  // The call gets only the event and the list, so a row must put held modifiers into the state of
  // each event. An earlier press of Shift does not stand in for kShift on the letter.
  for (const console::KeyEvent& event : c.events) console::TranslateKeyEvent(event, keys);
  std::vector<int> codes;
  for (const console::Key& key : keys) {
    codes.push_back(key.code);
    // Behind a 0 comes the scan code, so Shift+Tab appears as 0, 15.
    if (key.code == 0) codes.push_back(key.scan);
  }
  EXPECT_EQ(codes, c.codes);
}

// Ctrl with a letter gives the control code, but right Alt with left Ctrl is AltGr and types its
// character, here '@'. Other characters turn into their code page 437 byte, so U+00E9 gives 130.
// U+263A and U+2302 have glyphs there at 1 and 127, but those numbers would read as Ctrl+A and
// Delete, so they give no key. Neither does half of a surrogate pair.
const EventCase kCharacters[] = {
    {"Letter", {Press('A', 0x1E, u'a')}, {'a'}},
    {"ShiftedLetter", {Press('C', 0x2E, u'C', kShift)}, {'C'}},
    {"LetterWithCapsLockAndNumLock", {Press('Q', 0x10, u'Q', 0x80 | kNumLock)}, {'Q'}},
    {"Digit", {Press('7', 0x08, u'7')}, {'7'}},
    {"KeypadDigitWithNumLock", {Press(kVkNumpad5, 0x4C, u'5', kNumLock)}, {'5'}},
    {"Space", {Press(' ', 0x39, u' ')}, {' '}},
    {"Enter", {Press(kVkReturn, 0x1C, u'\r')}, {13}},
    {"KeypadEnter", {Press(kVkReturn, 0x1C, u'\r', kEnhanced)}, {13}},
    {"Escape", {Press(kVkEscape, 0x01, u'\x1b')}, {27}},
    {"EscapeWithoutItsCharacter", {Press(kVkEscape, 0x01, 0)}, {27}},
    {"Backspace", {Press(kVkBack, 0x0E, u'\b')}, {8}},
    {"CtrlBackspaceIsBackspace", {Press(kVkBack, 0x0E, u'\x7f', kLeftCtrl)}, {8}},
    {"Tab", {Press(kVkTab, 0x0F, u'\t')}, {9}},
    {"ShiftTab", {Press(kVkTab, 0x0F, u'\t', kShift)}, {0, 15}},
    {"CtrlLetters",
     {Press('A', 0x1E, u'\x01', kLeftCtrl), Press('S', 0x1F, u'\x13', kLeftCtrl),
      Press('Z', 0x2C, u'\x1a', kLeftCtrl)},
     {1, 19, 26}},
    {"CtrlAt", {Press('2', 0x03, 0, kLeftCtrl)}, {0, 3}},
    {"AltGrTypesItsCharacter", {Press('Q', 0x10, u'@', kRightAlt | kLeftCtrl)}, {'@'}},
    {"AltGrBackslash", {Press(kVkOem102, 0x56, u'\\', kRightAlt | kLeftCtrl)}, {'\\'}},
    {"EAcuteIsItsCodePageByte", {Press(0xDE, 0x28, u'\u00e9')}, {130}},
    {"SharpSIsItsCodePageByte", {Press(0xDB, 0x0C, u'\u00df')}, {225}},
    {"BoxGlyph", {Press(0, 0, u'\u2550')}, {0xCD}},
    {"EuroHasNoByte",
     {Press('E', 0x12, u'\u20ac', kRightAlt | kLeftCtrl), Press('A', 0x1E, u'a')},
     {'a'}},
    {"LowerHalfGlyphHasNoByte", {Press(0, 0, u'\u263a'), Press(0, 0, u'\u2302')}, {}},
    {"SurrogateHalvesHaveNoByte", {Press(0, 0, u'\xd83d'), Press(0, 0, u'\xde00')}, {}},
};
INSTANTIATE_TEST_SUITE_P(Characters, KeyEventTranslation, testing::ValuesIn(kCharacters),
                         [](const auto& info) { return std::string(info.param.name); });

// Alt takes away a key's character and leaves its scan code: Alt+C gives 0, 0x2E even though the
// event carries 'c'. The top row is moved up by 118, so 1 with scan code 2 gives 120, 0 with 11
// gives 129 and = with 13 gives 131. Shift, Ctrl and Alt do not change the cursor and function
// keys shown here.
const EventCase kKeysWithoutCharacter[] = {
    {"Up", {Press(kVkUp, 0x48, 0, kEnhanced)}, {0, kUp}},
    {"Down", {Press(kVkDown, 0x50, 0, kEnhanced)}, {0, kDown}},
    {"Left", {Press(kVkLeft, 0x4B, 0, kEnhanced)}, {0, kLeft}},
    {"Right", {Press(kVkRight, 0x4D, 0, kEnhanced)}, {0, kRight}},
    {"Home", {Press(kVkHome, 0x47, 0, kEnhanced)}, {0, kHome}},
    {"End", {Press(kVkEnd, 0x4F, 0, kEnhanced)}, {0, kEnd}},
    {"PageUp", {Press(kVkPrior, 0x49, 0, kEnhanced)}, {0, kPgUp}},
    {"PageDown", {Press(kVkNext, 0x51, 0, kEnhanced)}, {0, kPgDn}},
    {"Insert", {Press(kVkInsert, 0x52, 0, kEnhanced)}, {0, kIns}},
    {"Delete", {Press(kVkDelete, 0x53, 0, kEnhanced)}, {0, kDel}},
    {"KeypadUpWithoutNumLock", {Press(kVkUp, 0x48, 0)}, {0, kUp}},
    {"KeypadPageDownWithoutNumLock", {Press(kVkNext, 0x51, 0)}, {0, kPgDn}},
    {"F1", {Press(kVkF1, 0x3B, 0)}, {0, kF1}},
    {"F5", {Press(kVkF1 + 4, 0x3F, 0)}, {0, kF1 + 4}},
    {"F10", {Press(kVkF10, 0x44, 0)}, {0, kF10}},
    {"F11", {Press(kVkF11, 0x57, 0)}, {0, kF11}},
    {"F12", {Press(kVkF12, 0x58, 0)}, {0, kF12}},
    {"CtrlLeftIsLeft", {Press(kVkLeft, 0x4B, 0, kLeftCtrl | kEnhanced)}, {0, kLeft}},
    {"ShiftF1IsF1", {Press(kVkF1, 0x3B, 0, kShift)}, {0, kF1}},
    {"AltEndIsEnd", {Press(kVkEnd, 0x4F, 0, kLeftAlt | kEnhanced)}, {0, kEnd}},
    {"AltLetter", {Press('C', 0x2E, u'c', kLeftAlt)}, {0, 0x2E}},
    {"AltLetterWithoutCharacter", {Press('Q', 0x10, 0, kLeftAlt)}, {0, 0x10}},
    {"RightAltLetter", {Press('I', 0x17, u'i', kRightAlt)}, {0, 0x17}},
    {"AltDigitsOfTheTopRow",
     {Press('1', 0x02, u'1', kLeftAlt), Press('0', 0x0B, u'0', kLeftAlt),
      Press(0xBB, 0x0D, u'=', kLeftAlt)},
     {0, 120, 0, 129, 0, 131}},
    {"AltOtherKey", {Press(0xDB, 0x1A, u'[', kLeftAlt)}, {0, 0x1A}},
};
// The same row name may appear in another table, because the first argument here becomes a prefix
// of the test's name.
INSTANTIATE_TEST_SUITE_P(KeysWithoutCharacter, KeyEventTranslation,
                         testing::ValuesIn(kKeysWithoutCharacter),
                         [](const auto& info) { return std::string(info.param.name); });

// While Alt is held, keypad digits only build up a number and give no keys; the character comes
// with the release of Alt, the one release here that yields a key. Keypad 1, 3, 0 thus ends in
// U+00E9, byte 130. Without NumLock the digits arrive as End or Page Down, and only the absent
// kEnhanced flag marks them as digits: AltEndIsEnd has the flag and gives 0, 79. A repeat count of
// 3 gives the key three times.
const EventCase kIgnoredAndRepeated[] = {
    {"ReleaseIgnored", {Press('A', 0x1E, u'a'), Release('A', 0x1E, u'a')}, {'a'}},
    {"ReleaseOfCursorKeyIgnored", {Release(kVkUp, 0x48, 0, kEnhanced)}, {}},
    {"BareModifiersIgnored",
     {Press(kVkShift, 0x2A, 0, kShift), Press(kVkControl, 0x1D, 0, kLeftCtrl),
      Press(kVkMenu, 0x38, 0, kLeftAlt), Press(kVkCapital, 0x3A, 0),
      Press(kVkNumLock, 0x45, 0, kEnhanced), Press(kVkLeftWindows, 0x5B, 0, kEnhanced),
      Press(kVkLeftShift, 0x2A, 0, kShift), Press(kVkRightMenu, 0x38, 0, kRightAlt | kEnhanced)},
     {}},
    {"ModifierThenKey",
     {Press(kVkShift, 0x2A, 0, kShift), Press('K', 0x25, u'K', kShift), Release(kVkShift, 0x2A, 0)},
     {'K'}},
    {"AltHeldWithShiftIgnored", {Press(kVkShift, 0x2A, 0, kLeftAlt | kShift)}, {}},
    {"RepeatCount", {Press('X', 0x2D, u'x', 0, 3)}, {'x', 'x', 'x'}},
    {"RepeatedCursorKey", {Press(kVkRight, 0x4D, 0, kEnhanced, 2)}, {0, kRight, 0, kRight}},
    {"AltKeypadNumberTypesItsCharacter",
     {Press(kVkMenu, 0x38, 0, kLeftAlt), Press(kVkNumpad1, 0x4F, 0, kLeftAlt | kNumLock),
      Release(kVkNumpad1, 0x4F, 0, kLeftAlt | kNumLock),
      Press(kVkNumpad3, 0x51, 0, kLeftAlt | kNumLock),
      Release(kVkNumpad3, 0x51, 0, kLeftAlt | kNumLock), Press(kVkNumpad1 - 1, 0x52, 0, kLeftAlt),
      Release(kVkNumpad1 - 1, 0x52, 0, kLeftAlt), Release(kVkMenu, 0x38, u'\u00e9')},
     {130}},
    {"AltKeypadNumberWithoutNumLock",
     {Press(kVkEnd, 0x4F, 0, kLeftAlt), Press(kVkNext, 0x51, 0, kLeftAlt),
      Release(kVkMenu, 0x38, u'\u2592')},
     {0xB1}},
    {"KeyWithoutCodeIgnored", {Press(0xAD, 0, 0)}, {}},
};
INSTANTIATE_TEST_SUITE_P(IgnoredAndRepeated, KeyEventTranslation,
                         testing::ValuesIn(kIgnoredAndRepeated),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
