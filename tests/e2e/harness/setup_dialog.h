// What Configure shows and makes, for the tests that go through its setup
// screens: the dialog's questions, the summary's closing advice, the bytes of
// the game data file, and the waits and looks at those screens.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "e2e/harness/pty_session.h"
#include "e2e/harness/virtual_screen.h"

namespace e2e {

// How kcfg clears the screen: the cursor home, then the whole screen.
inline const std::string kClearScreen = "\x1b[H\x1b[2J";

// The dialog's four questions, in the order it asks them.
inline const std::string kSysOpPrompt = "Input SysOp Name, Case is critical!";
inline const std::string kBbsPrompt = "Input BBS Name, Case is critical!";
inline const std::string kLordPrompt = "Input L.O.R.D. Directory";
inline const std::string kKelvoPrompt = "Input Directory KELVO Files is located in";

// The two lines of advice that end the summary of an existing KELVO.CFG.
inline const std::string kAdvice1 = "If this information is incorrect, delete KELVO.CFG and run";
inline const std::string kAdvice2 = "KCFG again...";

// 150 records of 7 bytes, as Configure creates the game data file KELVO.DAT.
inline const std::string kGameData(1050, '\0');

// How often the program has cleared the screen so far: behind a console of
// its own, how often the screen went blank.
std::size_t ScreenClears(const PtySession& s);

// Waits until `text` stands in the row above the cursor and the cursor at the
// start of its row: for a prompt, the program then reads the answer.
bool AwaitCursorBelow(PtySession& s, const std::string& text,
                      std::chrono::milliseconds deadline = std::chrono::seconds(5));

// The screen as it stood right before the program cleared it for the
// (count + 1)-th time, rebuilt from `raw`, everything the program wrote; the
// whole output when it did not clear it that often.
std::unique_ptr<VirtualScreen> ScreenBeforeClear(const std::string& raw, std::size_t count);

// The same for the program in `s`; behind a console of its own, the screen
// right before it went blank for the (count + 1)-th time.
std::unique_ptr<VirtualScreen> ScreenBeforeClear(const PtySession& s, std::size_t count);

}  // namespace e2e
