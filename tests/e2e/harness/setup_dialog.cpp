#include "e2e/harness/setup_dialog.h"

#include <string_view>

namespace e2e {

std::size_t ScreenClears(const PtySession& s) {
  return s.CountInOutput(kClearScreen);
}

bool AwaitCursorBelow(PtySession& s, const std::string& text) {
  return s.WaitUntil([&] {
    const CursorPos c = s.Cursor();
    return c.col == 0 && c.row > 0 && s.RowText(c.row - 1) == text;
  });
}

std::unique_ptr<VirtualScreen> ScreenBeforeClear(const std::string& raw, std::size_t count) {
  std::size_t cut = raw.find(kClearScreen);
  for (std::size_t i = 0; i < count && cut != std::string::npos; ++i) {
    cut = raw.find(kClearScreen, cut + kClearScreen.size());
  }
  auto screen = std::make_unique<VirtualScreen>(25, 80);
  screen->Feed(std::string_view(raw).substr(0, cut == std::string::npos ? raw.size() : cut));
  return screen;
}

}  // namespace e2e
