// The PC's key codes: the character codes the program acts on, and the BIOS
// scan codes that a key without a character code gives after its 0.
#pragma once

namespace console {

// One key as ReadKey hands it out: its character code, or 0 and a scan code.
struct Key {
  unsigned char code = 0;  // the character code; 0 for a key without one
  unsigned char scan = 0;  // with code 0: the scan code that the next read gives
};

// Character codes.
inline constexpr unsigned char kCtrlA = 1;
inline constexpr unsigned char kCtrlD = 4;
inline constexpr unsigned char kCtrlF = 6;
inline constexpr unsigned char kBackspace = 8;
inline constexpr unsigned char kEnter = 13;
inline constexpr unsigned char kCtrlS = 19;
inline constexpr unsigned char kEscape = 27;

// Scan codes.
inline constexpr unsigned char kScanCtrlAt = 3;  // Ctrl-@ gives code 0 with this scan code
inline constexpr unsigned char kScanF1 = 59;     // F1 to F5 are 59 to 63
inline constexpr unsigned char kScanF6 = 64;     // F6 to F10 are 64 to 68
inline constexpr unsigned char kScanHome = 71;
inline constexpr unsigned char kScanUp = 72;
inline constexpr unsigned char kScanPageUp = 73;
inline constexpr unsigned char kScanLeft = 75;
inline constexpr unsigned char kScanRight = 77;
inline constexpr unsigned char kScanEnd = 79;
inline constexpr unsigned char kScanDown = 80;
inline constexpr unsigned char kScanPageDown = 81;
inline constexpr unsigned char kScanInsert = 82;
inline constexpr unsigned char kScanDelete = 83;
inline constexpr unsigned char kScanF11 = 133;
inline constexpr unsigned char kScanF12 = 134;

}  // namespace console
