/*
 * Finds where a program cleared its screen and rebuilds the screen as it stood just before, by
 * feeding a fresh VirtualScreen the output up to that point. On a plain terminal the clears are
 * kClearScreen in the raw bytes; behind a console of its own they are blank moments, whose
 * neighbours' output_length tells where to cut.
 */
#include "e2e/harness/setup_dialog.h"

#include <string_view>
#include <vector>

namespace e2e {

namespace {

// ScreenText trims each row and joins the rows with newlines, so a blank screen is newlines only.
bool Blank(const std::string& screen_text) {
  return screen_text.find_first_not_of('\n') == std::string::npos;
}

// Behind a console of its own, which writes a clear out as blanks: where
// each clear began, as the first of the moments with a blank screen that
// follow one that was not (or the start).
std::vector<std::size_t> ClearsAmong(const std::vector<ScreenMoment>& moments) {
  std::vector<std::size_t> clears;
  bool blank_before = false;
  for (std::size_t i = 0; i < moments.size(); ++i) {
    const bool blank = Blank(moments[i].text);
    // Only the change to blank counts: blank, blank, text, blank gives clears at 0 and 3.
    if (blank && !blank_before) clears.push_back(i);
    blank_before = blank;
  }
  return clears;
}

}  // namespace

std::size_t ScreenClears(const PtySession& s) {
  if (s.ConsoleOfItsOwn()) return ClearsAmong(s.Moments()).size();
  return s.CountInOutput(kClearScreen);
}

std::unique_ptr<VirtualScreen> ScreenBeforeClear(const PtySession& s, std::size_t count) {
  if (!s.ConsoleOfItsOwn()) return ScreenBeforeClear(s.RawOutput(), count);
  const std::vector<ScreenMoment>& moments = s.Moments();
  const std::vector<std::size_t> clears = ClearsAmong(moments);
  std::size_t length = s.RawOutput().size();
  // The cut comes from the moment before the clear, as the clear's own moment already includes the
  // blanks.
  if (count < clears.size())
    length = clears[count] > 0 ? moments[clears[count] - 1].output_length : 0;
  auto screen = std::make_unique<VirtualScreen>(25, 80);
  screen->SetDefaultColors(kGrey, kBlack);
  screen->Feed(std::string_view(s.RawOutput()).substr(0, length));
  return screen;
}

// RowText drops trailing blanks, so `text` must be the whole row without any.
bool AwaitCursorBelow(PtySession& s, const std::string& text, std::chrono::milliseconds deadline) {
  return s.WaitUntil(
      [&] {
        const CursorPos c = s.Cursor();
        return c.col == 0 && c.row > 0 && s.RowText(c.row - 1) == text;
      },
      deadline);
}

std::unique_ptr<VirtualScreen> ScreenBeforeClear(const std::string& raw, std::size_t count) {
  std::size_t cut = raw.find(kClearScreen);
  // Each turn moves one clear on: count 0 keeps the first, count 2 reaches the third.
  for (std::size_t i = 0; i < count && cut != std::string::npos; ++i) {
    cut = raw.find(kClearScreen, cut + kClearScreen.size());
  }
  auto screen = std::make_unique<VirtualScreen>(25, 80);
  screen->Feed(std::string_view(raw).substr(0, cut == std::string::npos ? raw.size() : cut));
  return screen;
}

}  // namespace e2e
