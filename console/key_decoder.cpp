#include "console/key_decoder.h"

#include <cstddef>
#include <optional>

#include "console/cp437.h"
#include "console/key_codes.h"

namespace console {

namespace {

// The outcome of looking at the bytes from the start of the pending text.
struct Step {
  bool need_more = false;    // the bytes so far may be the start of a longer sequence
  std::size_t consumed = 0;  // bytes used up
  std::optional<Key> key;    // the key they make, if any
};

Step NeedMore() {
  return Step{true, 0, std::nullopt};
}
Step Drop(std::size_t n) {
  return Step{false, n, std::nullopt};
}
Step Give(std::size_t n, Key key) {
  return Step{false, n, key};
}
Step GiveScan(std::size_t n, unsigned char scan) {
  return Give(n, Key{0, scan});
}
Step GiveCode(std::size_t n, unsigned char code) {
  return Give(n, Key{code, 0});
}

bool IsParameterByte(unsigned char b) {
  return b >= 0x30 && b <= 0x3F;
}
bool IsIntermediateByte(unsigned char b) {
  return b >= 0x20 && b <= 0x2F;
}
bool IsFinalByte(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

// The first number among the parameters, or 1 when there is none.
int FirstParameter(std::string_view params) {
  int value = 0;
  bool any = false;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    any = true;
    value = value * 10 + (c - '0');
    if (value > 1000) break;
  }
  return any ? value : 1;
}

std::optional<unsigned char> ScanForLetterKey(unsigned char final_byte) {
  switch (final_byte) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return std::nullopt;
  }
}

std::optional<unsigned char> ScanForTildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<unsigned char>(kScanF1 + (number - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<unsigned char>(kScanF6 + (number - 17));
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      return std::nullopt;
  }
}

// CSI: ESC [ parameters intermediates final. The Linux console also sends
// ESC [ [ A to E for F1 to F5.
Step ParseCsi(std::string_view p) {
  if (p.size() < 3) return NeedMore();
  if (p[2] == '[') {
    if (p.size() < 4) return NeedMore();
    const auto f = static_cast<unsigned char>(p[3]);
    if (f >= 'A' && f <= 'E') return GiveScan(4, static_cast<unsigned char>(kScanF1 + (f - 'A')));
    return Drop(4);
  }
  std::size_t i = 2;
  while (i < p.size() && IsParameterByte(static_cast<unsigned char>(p[i]))) ++i;
  const std::string_view params = p.substr(2, i - 2);
  const std::size_t intermediates_start = i;
  while (i < p.size() && IsIntermediateByte(static_cast<unsigned char>(p[i]))) ++i;
  if (i == p.size()) return NeedMore();
  const auto f = static_cast<unsigned char>(p[i]);
  if (!IsFinalByte(f)) return Drop(i);  // broken off: drop what came, look at this byte anew
  const std::size_t length = i + 1;
  const bool plain =
      intermediates_start == i && (params.empty() || (params[0] >= '0' && params[0] <= ';'));
  if (!plain) return Drop(length);
  if (f == '~') {
    if (auto scan = ScanForTildeKey(FirstParameter(params))) return GiveScan(length, *scan);
    return Drop(length);
  }
  if (auto scan = ScanForLetterKey(f)) return GiveScan(length, *scan);
  return Drop(length);
}

// SS3: ESC O, optional parameters, final.
Step ParseSs3(std::string_view p) {
  std::size_t i = 2;
  while (i < p.size() && IsParameterByte(static_cast<unsigned char>(p[i]))) ++i;
  if (i == p.size()) return NeedMore();
  const auto f = static_cast<unsigned char>(p[i]);
  if (!IsFinalByte(f)) return Drop(i);
  if (auto scan = ScanForLetterKey(f)) return GiveScan(i + 1, *scan);
  return Drop(i + 1);
}

Step ParseEscape(std::string_view p) {
  if (p.size() < 2) return NeedMore();
  const auto second = static_cast<unsigned char>(p[1]);
  if (second == '[') return ParseCsi(p);
  if (second == 'O') return ParseSs3(p);
  if (IsIntermediateByte(second)) {
    // ESC intermediates final: a sequence with no key behind it.
    std::size_t i = 1;
    while (i < p.size() && IsIntermediateByte(static_cast<unsigned char>(p[i]))) ++i;
    if (i == p.size()) return NeedMore();
    const auto f = static_cast<unsigned char>(p[i]);
    if (f >= 0x30 && f <= 0x7E) return Drop(i + 1);
    return Drop(i);
  }
  if (second >= 0x30 && second <= 0x7E)
    return Drop(2);             // Alt with a key, or another two-byte sequence
  return GiveCode(1, kEscape);  // Escape, then a key of its own (another Escape, a control key)
}

std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Step ParseUtf8(std::string_view p) {
  const auto lead = static_cast<unsigned char>(p[0]);
  const std::size_t length = Utf8Length(lead);
  if (length == 0) return Drop(1);
  char32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= p.size()) return NeedMore();
    const auto b = static_cast<unsigned char>(p[i]);
    if ((b & 0xC0) != 0x80) return Drop(i);
    cp = (cp << 6) | (b & 0x3F);
  }
  // An overlong form or a surrogate is no character: dropped whole.
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[length] || (cp >= 0xD800 && cp <= 0xDFFF)) return Drop(length);
  const int byte = UpperByteForCodePoint(cp);
  if (byte < 0) return Drop(length);
  return GiveCode(length, static_cast<unsigned char>(byte));
}

Step ParseOne(KeyDecoder& d, std::string_view p) {
  const auto b = static_cast<unsigned char>(p[0]);
  const bool after_cr = d.skip_next_lf;
  d.skip_next_lf = false;
  if (b == kEscape) return ParseEscape(p);
  if (b == 0x7F || b == 0x08) return GiveCode(1, kBackspace);
  if (b == 0x0D) {
    d.skip_next_lf = d.stream_mode;
    return GiveCode(1, kEnter);
  }
  if (b == 0x0A && d.stream_mode) return after_cr ? Drop(1) : GiveCode(1, kEnter);
  if (b == 0x00) return GiveScan(1, kScanCtrlAt);
  if (b < 0x80 || !d.utf8) return GiveCode(1, b);
  return ParseUtf8(p);
}

}  // namespace

void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<Key>& keys) {
  decoder.pending.append(bytes);
  std::size_t pos = 0;
  while (pos < decoder.pending.size()) {
    const bool skip_lf_before = decoder.skip_next_lf;
    const Step step = ParseOne(decoder, std::string_view(decoder.pending).substr(pos));
    if (step.need_more) {
      decoder.skip_next_lf = skip_lf_before;
      break;
    }
    if (step.key) keys.push_back(*step.key);
    pos += step.consumed;
  }
  decoder.pending.erase(0, pos);
}

bool HasPartialSequence(const KeyDecoder& decoder) {
  return !decoder.pending.empty();
}

void FinishPartialSequence(KeyDecoder& decoder, std::vector<Key>& keys) {
  // Bytes that waited stand between a CR before them and an LF after them.
  if (!decoder.pending.empty()) decoder.skip_next_lf = false;
  if (decoder.pending.size() == 1 && static_cast<unsigned char>(decoder.pending[0]) == kEscape) {
    keys.push_back(Key{kEscape, 0});
  }
  decoder.pending.clear();
}

}  // namespace console
