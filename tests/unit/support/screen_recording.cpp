/*
 * Interprets console output byte by byte and keeps two views of it: the pieces in the order sent,
 * and the grid of cells as it stands at the end. Record sets up a blank grid and hands the bytes
 * to Player::Play, which sends escape sequences to PlayCsi, handles CR, LF, backspace and bell
 * itself, and passes characters to Draw. Colours set by one sequence apply to the text after it
 * until they are changed. Input the model does not accept goes into errors and playing continues,
 * so a test should check that list as well.
 */
#include "unit/support/screen_recording.h"

#include <cstddef>

#include "support/utf8.h"

namespace screen_recording {

namespace {

// Terminal colour order (black, red, green, yellow, blue, magenta, cyan,
// white) back to the PC's (black, blue, green, cyan, red, magenta, brown, grey).
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Player {
  Recording rec;
  int columns = 0;
  int rows = 0;
  int foreground = -1;
  int background = -1;
  bool blink = false;

  void Error(std::string what) { rec.errors.push_back(std::move(what)); }

  void AddPiece(Kind kind) {
    // CR and LF arrive as separate bytes, so the CR piece already stored is turned into a line
    // end. "\r\r\n" gives one kCarriageReturn and one kLineEnd, and a lone "\n" stays a kLineFeed.
    if (kind == Kind::kLineFeed && !rec.pieces.empty() &&
        rec.pieces.back().kind == Kind::kCarriageReturn) {
      rec.pieces.back().kind = Kind::kLineEnd;
      return;
    }
    rec.pieces.push_back(Mark(kind));
  }

  void AddText(std::string_view text) {
    if (!rec.pieces.empty()) {
      Piece& last = rec.pieces.back();
      // Draw delivers one character at a time; joining equal colours here makes "abc" one piece
      // instead of three. Any piece in between, such as a backspace, starts a new text piece.
      if (last.kind == Kind::kText && last.foreground == foreground &&
          last.background == background && last.blink == blink) {
        last.text.append(text);
        return;
      }
    }
    rec.pieces.push_back(Piece{Kind::kText, std::string(text), foreground, background, blink});
  }

  void LineFeed() {
    if (rec.row + 1 < rows) {
      ++rec.row;
    } else {
      // On the bottom row the screen scrolls: the top row is lost, a blank one is added, and the
      // row number stays. The column does not change, since only CR resets it.
      rec.cells.erase(rec.cells.begin());
      rec.cells.emplace_back(static_cast<std::size_t>(columns), U' ');
    }
  }

  void Draw(char32_t cp, std::string_view bytes) {
    // Control codes that Play does not handle end up here and are reported; they reach neither the
    // pieces nor the grid.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      Error("control character " + std::to_string(static_cast<unsigned>(cp)) + " in text");
      return;
    }
    AddText(bytes);
    rec.cells[static_cast<std::size_t>(rec.row)][static_cast<std::size_t>(rec.column)] = cp;
    // In the last column the cursor stays put, so a further character overwrites that cell while
    // the text piece still grows. This matches a real terminal only with its wrap off, hence the
    // error otherwise.
    if (rec.column + 1 < columns) {
      ++rec.column;
    } else if (!rec.autowrap_off) {
      Error("last column written while the terminal's own wrap is on");
    }
  }

  // Items take effect from left to right: "0;5;94" resets, turns blinking on and sets foreground 8
  // + kAnsiToPc[4] = 9. An empty item counts as 0, so ESC [ m is a full reset.
  void ApplySgr(std::string_view params) {
    ++rec.sgr_count;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = params.find(';', start);
      const std::string_view item = params.substr(start, end - start);
      int value = 0;
      for (char c : item) value = value * 10 + (c - '0');
      if (value == 0) {
        foreground = -1;
        background = -1;
        blink = false;
      } else if (value == 5) {
        blink = true;
      } else if (value == 25) {
        blink = false;
      } else if (value >= 30 && value <= 37) {
        foreground = kAnsiToPc[value - 30];
      } else if (value >= 90 && value <= 97) {
        // The bright colours are the upper eight of the PC's sixteen: 91 gives 8 + 4 = 12.
        foreground = 8 + kAnsiToPc[value - 90];
      } else if (value >= 40 && value <= 47) {
        background = kAnsiToPc[value - 40];
      } else if (value == 39) {
        foreground = -1;
      } else if (value == 49) {
        background = -1;
      } else {
        Error("colour parameter " + std::string(item));
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  // Plays a CSI sequence at `p` (ESC [ ...); returns its length.
  std::size_t PlayCsi(std::string_view p) {
    // Starts past ESC and "[", then runs over parameter and intermediate bytes up to the final
    // byte.
    std::size_t i = 2;
    while (i < p.size() && p[i] >= 0x20 && p[i] <= 0x3F) ++i;
    if (i == p.size()) {
      Error("unfinished sequence");
      // Without a final byte the rest of the output belongs to this sequence, so all of it is
      // consumed and playing ends.
      return p.size();
    }
    const std::string_view params = p.substr(2, i - 2);
    const char final_byte = p[i];
    const std::string sequence(p.substr(0, i + 1));
    // ApplySgr subtracts '0' from each character, so it may be given nothing but digits and
    // semicolons.
    if (final_byte == 'm' && params.find_first_not_of("0123456789;") == std::string_view::npos) {
      ApplySgr(params);
    } else if (sequence == "\x1b[H") {
      rec.row = 0;
      rec.column = 0;
      AddPiece(Kind::kHome);
    } else if (sequence == "\x1b[2J") {
      // Clearing blanks the cells but leaves the cursor where it is; only ESC [ H moves it to the
      // corner.
      for (auto& line : rec.cells) line.assign(static_cast<std::size_t>(columns), U' ');
      AddPiece(Kind::kClear);
    } else if (sequence == "\x1b[?7l") {
      rec.autowrap_off = true;
    } else if (sequence == "\x1b[?7h") {
      rec.autowrap_off = false;
    } else {
      Error("unknown sequence ESC" + sequence.substr(1));
    }
    return i + 1;
  }

  // Reads one UTF-8 character at `p`; returns its length, 0 when broken.
  static std::size_t DecodeUtf8(std::string_view p, char32_t& cp) {
    const auto lead = static_cast<unsigned char>(p[0]);
    std::size_t length = 0;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 lie past U+10FFFF.
    // For E2 82 AC the lead leaves 0x02, the next byte makes 0x82 and the last 0x20AC.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
    } else {
      return 0;
    }
    // A character cut off by the end of the output counts as broken, which also keeps the loop
    // below inside the view.
    if (p.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
      const auto b = static_cast<unsigned char>(p[i]);
      if ((b & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b & 0x3F);
    }
    return length;
  }

  void Play(std::string_view out) {
    std::size_t pos = 0;
    while (pos < out.size()) {
      const std::string_view p = out.substr(pos);
      const auto b = static_cast<unsigned char>(p[0]);
      if (b == 0x1B) {
        if (p.size() >= 2 && p[1] == '[') {
          pos += PlayCsi(p);
        } else {
          Error("escape sequence not understood");
          // Only the ESC is skipped, so the byte after it is played as ordinary output.
          ++pos;
        }
        continue;
      }
      ++pos;
      switch (b) {
        case '\r':
          rec.column = 0;
          AddPiece(Kind::kCarriageReturn);
          continue;
        case '\n':
          LineFeed();
          AddPiece(Kind::kLineFeed);
          continue;
        case '\b':
          // Backspace moves the cursor without erasing the cell. At column 0 it stays there,
          // though the piece is still recorded.
          if (rec.column > 0) --rec.column;
          AddPiece(Kind::kBackspace);
          continue;
        case '\a':
          ++rec.bells;
          AddPiece(Kind::kBell);
          continue;
        default:
          break;
      }
      if (!rec.utf8 || b < 0x80) {
        Draw(b, p.substr(0, 1));
        continue;
      }
      char32_t cp = 0;
      const std::size_t length = DecodeUtf8(p, cp);
      if (length == 0) {
        Error("broken UTF-8");
        // Just the first byte has been passed, so decoding tries again at the very next one.
        continue;
      }
      Draw(cp, p.substr(0, length));
      // The first byte was counted before the switch, so only the remaining ones are added.
      pos += length - 1;
    }
  }
};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kText:
      return "Text";
    case Kind::kLineEnd:
      return "LineEnd";
    case Kind::kCarriageReturn:
      return "CR";
    case Kind::kLineFeed:
      return "LF";
    case Kind::kBackspace:
      return "BS";
    case Kind::kBell:
      return "Bell";
    case Kind::kHome:
      return "Home";
    case Kind::kClear:
      return "Clear";
  }
  return "?";
}

}  // namespace

Piece Text(std::string text, int foreground) {
  // Background 0 is an explicit black. It differs from the default -1, so text sent without a
  // background colour does not compare equal.
  return Piece{Kind::kText, std::move(text), foreground, 0, false};
}

Piece LineEnd() {
  return Mark(Kind::kLineEnd);
}

Piece Mark(Kind kind) {
  // AddPiece builds its pieces here too; equality compares all fields, so expected and recorded
  // marks must share these values.
  return Piece{kind, "", -1, -1, false};
}

Recording Record(std::string_view output, int columns, int rows, bool utf8) {
  Player player;
  player.columns = columns;
  player.rows = rows;
  player.rec.utf8 = utf8;
  // Both sizes must be at least 1, because Draw stores into the grid without checking that the
  // cell exists.
  player.rec.cells.assign(static_cast<std::size_t>(rows),
                          std::u32string(static_cast<std::size_t>(columns), U' '));
  player.Play(output);
  return player.rec;
}

std::string RowText(const Recording& recording, int row) {
  std::u32string cells = recording.cells.at(static_cast<std::size_t>(row));
  while (!cells.empty() && cells.back() == U' ') cells.pop_back();
  std::string text;
  for (char32_t cp : cells) {
    if (recording.utf8) {
      text += test_support::Utf8(cp);
    } else {
      // In byte mode a cell holds the byte's own value, so the cast gives back what was sent.
      text.push_back(static_cast<char>(cp));
    }
  }
  return text;
}

std::string AllText(const Recording& recording) {
  std::string text;
  for (const Piece& piece : recording.pieces) {
    if (piece.kind == Kind::kText) text += piece.text;
  }
  return text;
}

// GoogleTest finds this function by the argument's namespace and uses it to show pieces in failure
// messages.
void PrintTo(const Piece& piece, std::ostream* os) {
  *os << KindName(piece.kind);
  if (piece.kind == Kind::kText) {
    *os << "(\"" << piece.text << "\", fg " << piece.foreground << ", bg " << piece.background
        << (piece.blink ? ", blink" : "") << ")";
  }
}

}  // namespace screen_recording
