#include "host/list_scan.h"

#include <algorithm>
#include <cstring>

#include "files/text_format.h"

namespace host {

namespace {

constexpr char kCommentStart = ';';

// Install: the first marker line decides, as soon as its marker is seen.
bool MarkerDecides(const ListScan& s) {
  return s.for_install && (s.facts.has_marker || s.line_marker);
}

// Install counts the lines that are not comments, up to one more than the
// list may have.
bool Counting(const ListScan& s) {
  return s.for_install && s.facts.counted_lines <= kMaxCountedLines;
}

bool Done(const ListScan& s) {
  return s.ended || MarkerDecides(s);
}

// The line under way ends: its characters stop at `text_end`, the next line
// starts at `next`.
void EndLine(ListScan& s, std::uint64_t text_end, std::uint64_t next) {
  ListFacts& f = s.facts;
  if (s.line_marker) {
    f.has_marker = true;
    f.marker_start = s.line_start;
    f.marker_next = next;
    f.removed_end = next;
    s.after_marker = true;
  } else if (s.after_marker) {
    f.removed_end = next;
    s.after_marker = false;
  }
  if (next != text_end + 2) {
    if (f.first_other_end == kNoLine) f.first_other_end = s.line_start;
    f.last_other_end = s.line_start;
    f.last_other_next = next;
  }
  if (Counting(s) && s.line_first != kCommentStart) ++f.counted_lines;
  s.line_start = next;
  s.line_first = -1;
  s.line_marker = false;
  s.carry_size = 0;
}

// Where the marker next occurs in data[from, end), or `end`.
std::size_t FindMarker(const char* data, std::size_t from, std::size_t end) {
  const std::size_t found = std::string_view(data + from, end - from).find(kMarker);
  return found == std::string_view::npos ? end : from + found;
}

// A marker that begins in the bytes carried from the blocks before and ends
// among the first `size` bytes of this block, which belong to the line.
bool MarkerAcrossTheEdge(const ListScan& s, std::uint64_t base, const char* data,
                         std::size_t size) {
  if (s.carry_size == 0) return false;
  char joint[2 * (kMarker.size() - 1)];
  std::memcpy(joint, s.carry, s.carry_size);
  const std::size_t taken = std::min(size, kMarker.size() - 1);
  std::memcpy(joint + s.carry_size, data, taken);
  const std::size_t at = FindMarker(joint, 0, s.carry_size + taken);
  return at < s.carry_size && base - s.carry_size + at - s.line_start <= kLastMarkerStart;
}

// Keeps the last bytes of the line that goes on into the next block:
// data[from, end) after what was carried already.
void CarryLineEnd(ListScan& s, const char* data, std::size_t from, std::size_t end) {
  constexpr std::size_t kKept = sizeof s.carry;
  char joint[2 * kKept];
  const std::size_t taken = std::min(end - from, kKept);
  std::memcpy(joint, s.carry, s.carry_size);
  std::memcpy(joint + s.carry_size, data + end - taken, taken);
  const std::size_t size = s.carry_size + taken;
  s.carry_size = std::min(size, kKept);
  std::memcpy(s.carry, joint + size - s.carry_size, s.carry_size);
}

// Where the first byte stands in data[from, end) that may end a run of
// plain lines: a CR that no LF follows (a CR as the last byte included), and
// while lines are counted an LF that a byte other than ';' follows (a line
// that may be counted starts behind it); `end` when there is none. A stride
// of bytes is looked at without a branch, into flags that are then tested as
// a few words, so that the compiler does many bytes at a time.
// (Made twice, with lines counted and without, so that each loop carries
// only the tests it needs.)
template <bool counting>
std::size_t EndOfPlainRunFor(const char* data, std::size_t from, std::size_t end) {
  constexpr std::size_t kStride = 64;
  constexpr auto counted = static_cast<unsigned char>(counting ? 1 : 0);
  std::size_t at = from;
  while (at + kStride < end) {
    unsigned char flags[kStride];
    for (std::size_t i = 0; i < kStride; ++i) {
      const char byte = data[at + i];
      const char next = data[at + i + 1];
      flags[i] =
          static_cast<unsigned char>(((byte == files::kCr) & (next != files::kLf)) |
                                     (counted & (byte == files::kLf) & (next != kCommentStart)));
    }
    std::uint64_t words[kStride / 8];
    std::memcpy(words, flags, kStride);
    std::uint64_t any = 0;
    for (const std::uint64_t word : words) any |= word;
    if (any != 0) break;
    at += kStride;
  }
  for (; at < end; ++at) {
    const bool last = at + 1 == end;
    if (data[at] == files::kCr && (last || data[at + 1] != files::kLf)) return at;
    if (counting && data[at] == files::kLf && !last && data[at + 1] != kCommentStart) return at;
  }
  return end;
}

std::size_t EndOfPlainRun(const char* data, std::size_t from, std::size_t end, bool counting) {
  return counting ? EndOfPlainRunFor<true>(data, from, end)
                  : EndOfPlainRunFor<false>(data, from, end);
}

constexpr std::size_t kFirstSkipBackoff = 64;
constexpr std::size_t kLongestSkipBackoff = std::size_t{64} * 1024;

// At `pos`, where a line starts that nothing is known of yet, passes over
// the lines that change no fact: every one of them ends in CR LF, holds no
// marker (none starts before `marker`), and is a comment or no line is to
// be counted any more. Gives where the next line to be looked at starts.
std::size_t SkipPlainLines(ListScan& s, const char* data, std::uint64_t base, std::size_t pos,
                           std::size_t end, std::size_t marker) {
  const std::size_t stop = std::min(marker, EndOfPlainRun(data, pos, end, Counting(s)));
  // The last CR before `stop`: the end of the last line passed over.
  const std::size_t cr = std::string_view(data + pos, stop - pos).rfind(files::kCr);
  if (cr == std::string_view::npos) {
    // Nothing passed over: the next try comes later, and later again.
    s.skip_backoff = std::min(std::max(s.skip_backoff * 2, kFirstSkipBackoff), kLongestSkipBackoff);
    s.next_skip_try = base + pos + s.skip_backoff;
    return pos;
  }
  // The CR before `stop` is followed by its LF, and a line starts behind it.
  const std::size_t next = pos + cr + 2;
  s.skip_backoff = 0;
  s.line_start = base + next;
  return next;
}

}  // namespace

bool ScanListBlock(ListScan& s, const char* data, std::size_t size) {
  if (Done(s)) return false;
  // Only the readable bytes: those before the first end-of-file mark.
  std::size_t end = size;
  if (const void* mark = std::memchr(data, files::kEndOfFileMark, size); mark != nullptr) {
    end = static_cast<std::size_t>(static_cast<const char*>(mark) - data);
    s.ended = true;
  }
  const std::uint64_t base = s.scanned;
  std::size_t pos = 0;
  if (s.cr_pending && end > 0) {
    s.cr_pending = false;
    pos = data[0] == files::kLf ? 1 : 0;
    EndLine(s, s.cr_at, base + pos);
  }
  if (pos == 0 && pos < end && MarkerAcrossTheEdge(s, base, data, end)) s.line_marker = true;
  // The next marker in the block at or after `pos`; looked for again only
  // once the line it is in has passed, so the block is searched once.
  std::size_t marker = 0;
  bool marker_known = false;
  while (pos < end) {
    if (!s.line_marker && !s.after_marker && s.line_start == base + pos &&
        s.next_skip_try <= base + pos && (!Counting(s) || data[pos] == kCommentStart)) {
      if (!marker_known || marker < pos) {
        marker = FindMarker(data, pos, end);
        marker_known = true;
      }
      pos = SkipPlainLines(s, data, base, pos, end, marker);
      if (pos == end) break;
    }
    const void* cr = std::memchr(data + pos, files::kCr, end - pos);
    const std::size_t stop =
        cr == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(cr) - data);
    if (s.line_first < 0 && pos < stop) {
      s.line_first = static_cast<unsigned char>(data[pos]);
    }
    if (!s.line_marker) {
      if (!marker_known || marker < pos) {
        marker = FindMarker(data, pos, end);
        marker_known = true;
      }
      // No CR is part of the marker: one that starts before the CR ends
      // before it.
      if (marker < stop && base + marker - s.line_start <= kLastMarkerStart) s.line_marker = true;
    }
    if (MarkerDecides(s)) break;
    if (cr == nullptr) {
      CarryLineEnd(s, data, pos, end);
      break;
    }
    if (stop + 1 == end) {
      // The LF that may follow is in the next block.
      s.cr_pending = true;
      s.cr_at = base + stop;
      break;
    }
    const std::size_t next = data[stop + 1] == files::kLf ? stop + 2 : stop + 1;
    EndLine(s, base + stop, base + next);
    pos = next;
  }
  s.scanned = base + end;
  return !Done(s);
}

ListFacts FinishListScan(ListScan& s, std::uint64_t size) {
  if (MarkerDecides(s)) {
    s.facts.has_marker = true;
  } else {
    const std::uint64_t readable = s.scanned;
    s.facts.readable = readable;
    if (s.cr_pending) {
      // A CR alone ends the readable text.
      s.cr_pending = false;
      EndLine(s, s.cr_at, s.cr_at + 1);
    } else if (s.line_start < readable || readable == 0) {
      // The last line has no line end; an empty text is one empty line.
      EndLine(s, readable, readable);
    }
  }
  s.facts.size = std::max(size, s.facts.readable);
  return s.facts;
}

ListFacts ScanWholeList(std::string_view list, bool for_install) {
  ListScan scan;
  scan.for_install = for_install;
  if (!list.empty()) (void)ScanListBlock(scan, list.data(), list.size());
  return FinishListScan(scan, list.size());
}

}  // namespace host
