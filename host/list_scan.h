// One pass over the bytes of LORD's list, block by block, that finds what
// the two edits decide on: the counted lines (up to one more than the list
// may have), the last line with the add-on's marker among its first 255
// characters and the line after it, the lines that do not end in CR LF, and
// the first end-of-file mark, which ends the readable text. A line, a line
// end or a marker may lie across the edge of two blocks; the facts do not
// depend on where the blocks end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace host {

// More counted lines than this and the list is full.
inline constexpr std::size_t kMaxCountedLines = 16;

// The add-on's marker, and how far into a line it may begin: the whole of
// it among the line's first 255 characters.
inline constexpr std::string_view kMarker = "KELVO";
inline constexpr std::size_t kLastMarkerStart = 255 - kMarker.size();

inline constexpr std::uint64_t kNoLine = UINT64_MAX;

struct ListFacts {
  std::uint64_t size = 0;      // every byte, the tail behind an end-of-file mark included
  std::uint64_t readable = 0;  // the bytes before the first end-of-file mark
  // Lines that are not comments; more than kMaxCountedLines count as
  // kMaxCountedLines + 1, so no number of lines can wrap the count round.
  std::size_t counted_lines = 0;
  bool has_marker = false;
  std::uint64_t marker_start = 0;  // where the last marker line starts
  std::uint64_t marker_next = 0;   // where the line after it starts
  std::uint64_t removed_end = 0;   // where the line after that one starts, else marker_next
  // Where the first and the last line start that does not end in CR LF, and
  // where the line after that last one starts.
  std::uint64_t first_other_end = kNoLine;
  std::uint64_t last_other_end = kNoLine;
  std::uint64_t last_other_next = kNoLine;
};

// The scan between two blocks: the facts so far and the line under way.
struct ListScan {
  ListFacts facts;
  // Install: the first marker line decides, and the counted lines matter
  // (Uninstall counts none).
  bool for_install = false;
  bool ended = false;         // the end-of-file mark was met
  std::uint64_t scanned = 0;  // readable bytes scanned
  std::uint64_t line_start = 0;
  int line_first = -1;       // the line's first byte, -1 while none came
  bool line_marker = false;  // the line has the marker
  bool cr_pending = false;   // the line's CR was the last byte scanned: an LF may follow
  std::uint64_t cr_at = 0;
  char carry[kMarker.size() - 1] = {};  // the line's last bytes, for a marker across the edge
  std::size_t carry_size = 0;
  bool after_marker = false;  // the line after the last marker line is under way
  // Runs of lines that change no fact are passed over whole; after a try
  // that passed over none, the next comes only `skip_backoff` bytes later.
  std::uint64_t next_skip_try = 0;
  std::size_t skip_backoff = 0;
};

// Scans the next block of the list; false once no further block can change
// the facts (the end-of-file mark was met, or for Install a marker line was
// found).
bool ScanListBlock(ListScan& scan, const char* data, std::size_t size);

// The facts, after the last block. `size` is the whole list's size.
ListFacts FinishListScan(ListScan& scan, std::uint64_t size);

// The facts of a list held whole, scanned as one block.
ListFacts ScanWholeList(std::string_view list, bool for_install);

}  // namespace host
