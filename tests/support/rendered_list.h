// The bytes a list plan writes, worked out in memory: its pieces in order,
// a piece of lines with each line ended by CR LF.
#pragma once

#include <string>
#include <string_view>

#include "files/text_format.h"
#include "host/add_on_list.h"

namespace test_support {

inline std::string RenderedLines(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const files::LinesChunk chunk = files::NextLinesChunk(text, pos);
    out += chunk.bytes;
    if (chunk.add_line_end) out += "\r\n";
    pos = chunk.next;
  }
  return out;
}

inline std::string RenderedPlan(std::string_view old, const host::ListPlan& plan) {
  std::string out;
  for (const files::ContentPiece& piece : plan.pieces) {
    const std::string_view bytes =
        piece.from_old ? old.substr(piece.offset, piece.size) : std::string_view(piece.text);
    out += piece.as_lines ? RenderedLines(bytes) : std::string(bytes);
  }
  return out;
}

}  // namespace test_support
