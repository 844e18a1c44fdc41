/*
 * Feeds terminal output to libvterm and reads the resulting screen back as cells, text and cursor.
 * One Impl holds the libvterm handle, the screen and state layers obtained from it, and the size
 * and default colours used in reading. Feed changes the screen and may call the reply handler on
 * the way; the readers then show it as it stands.
 */
#include "e2e/harness/virtual_screen.h"

#include <vterm.h>

#include <stdexcept>

namespace e2e {

namespace {

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to the PC's (black, blue, green, cyan, red, magenta, brown, grey).
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bit 3 means bright in both orders, so only the low three bits are mapped: ANSI 9, bright red,
// gives 8 + 4 = 12.
int PcFromAnsi(int ansi) {
  return (ansi & 8) + kAnsiToPc[ansi & 7];
}

bool SameRgb(const VTermColor& a, const VTermColor& b) {
  return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

}  // namespace

struct VirtualScreen::Impl {
  int rows = 0;
  int cols = 0;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  std::function<void(std::string_view)> reply;
  int default_fg = -1;
  int default_bg = -1;

  // A C callback cannot be a member function, so `user` brings the Impl back.
  static void OnOutput(const char* s, size_t len, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->reply) self->reply(std::string_view(s, len));
  }

  // The default test comes first, since a default colour also carries a concrete value that would
  // otherwise pass for one the program chose.
  int PcColor(const VTermColor& color, bool foreground) const {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
      return foreground ? default_fg : default_bg;
    }
    if (VTERM_COLOR_IS_INDEXED(&color)) {
      return color.indexed.idx < 16 ? PcFromAnsi(color.indexed.idx) : kOtherColor;
    }
    // An RGB colour: one of the 16 when it equals a palette entry.
    for (int ansi = 0; ansi < 16; ++ansi) {
      VTermColor entry;
      // The entry is brought to RGB because SameRgb reads the rgb fields of both colours. When two
      // entries are equal, the lower index wins.
      vterm_state_get_palette_color(state, ansi, &entry);
      vterm_state_convert_color_to_rgb(state, &entry);
      if (SameRgb(entry, color)) return PcFromAnsi(ansi);
    }
    return kOtherColor;
  }
};

VirtualScreen::VirtualScreen(int rows, int cols) : impl_(std::make_unique<Impl>()) {
  impl_->rows = rows;
  impl_->cols = cols;
  impl_->vt = vterm_new(rows, cols);
  if (impl_->vt == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(impl_->vt, 1);
  // libvterm keeps this pointer, so the Impl must stay at one address while vt lives; the
  // unique_ptr sees to that.
  vterm_output_set_callback(impl_->vt, &Impl::OnOutput, impl_.get());
  impl_->screen = vterm_obtain_screen(impl_->vt);
  impl_->state = vterm_obtain_state(impl_->vt);
  vterm_screen_reset(impl_->screen, 1);
}

VirtualScreen::~VirtualScreen() {
  vterm_free(impl_->vt);
}

void VirtualScreen::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t n = vterm_input_write(impl_->vt, bytes.data(), bytes.size());
    // Taking nothing would leave `bytes` as it is and the loop without end.
    if (n == 0) break;
    bytes.remove_prefix(n);
  }
  vterm_screen_flush_damage(impl_->screen);
}

void VirtualScreen::SetDefaultColors(int fg, int bg) {
  impl_->default_fg = fg;
  impl_->default_bg = bg;
}

void VirtualScreen::SetReplyHandler(std::function<void(std::string_view)> reply) {
  impl_->reply = std::move(reply);
}

int VirtualScreen::Rows() const {
  return impl_->rows;
}
int VirtualScreen::Cols() const {
  return impl_->cols;
}

Cell VirtualScreen::CellAt(int row, int col) const {
  Cell cell;
  // Checked against the size that Resize keeps in step with libvterm's.
  if (row < 0 || row >= impl_->rows || col < 0 || col >= impl_->cols) return cell;
  VTermScreenCell sc{};
  if (!vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &sc)) return cell;
  // A first character of 0 is an empty cell and -1 the right half of a wide glyph; both read as a
  // blank.
  cell.ch =
      sc.chars[0] == 0 || sc.chars[0] == static_cast<uint32_t>(-1) ? U' ' : char32_t{sc.chars[0]};
  cell.fg = impl_->PcColor(sc.fg, true);
  cell.bg = impl_->PcColor(sc.bg, false);
  return cell;
}

// Blanks are appended as they come but `kept` moves only at a non-blank cell, so "a b" followed by
// 77 blanks grows to 80 bytes and is cut back to 3. `kept` counts bytes, not columns, as one cell
// can give several bytes of UTF-8.
std::string VirtualScreen::RowText(int row) const {
  std::string text;
  std::size_t kept = 0;  // length of `text` up to its last non-blank cell
  for (int col = 0; col < impl_->cols; ++col) {
    VTermScreenCell sc{};
    if (!vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &sc)) break;
    if (sc.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
    if (sc.chars[0] == 0) {
      text += ' ';
      continue;
    }
    // A cell can hold a base character and combining marks after it; the list ends at the first 0
    // or when the cell is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && sc.chars[i] != 0; ++i) {
      text += Utf8(sc.chars[i]);
    }
    if (sc.chars[0] != U' ') kept = text.size();
    // Skips the other columns of a wide glyph; the loop's own step accounts for the first.
    if (sc.width > 1) col += sc.width - 1;
  }
  text.resize(kept);
  return text;
}

void VirtualScreen::Resize(int rows, int cols) {
  impl_->rows = rows;
  impl_->cols = cols;
  vterm_set_size(impl_->vt, rows, cols);
}

std::string VirtualScreen::ScreenText() const {
  std::string text;
  for (int row = 0; row < impl_->rows; ++row) {
    if (row > 0) text += '\n';
    text += RowText(row);
  }
  return text;
}

CursorPos VirtualScreen::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(impl_->state, &pos);
  return CursorPos{pos.row, pos.col};
}

std::size_t CountOf(std::string_view text, std::string_view part) {
  // An empty part would be found at the same place again and again, as the search moves on by its
  // length. With "aa" in "aaaa" the search goes from 0 to 2 and counts 2.
  if (part.empty()) throw std::invalid_argument("CountOf: empty part");
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace e2e
