// LORD's list of installed add-ons, 3RDPARTY.DAT in the LORD directory, and
// the two edits made to it. The edits are plans: pure functions over the
// facts of one pass over the list's bytes (host/list_scan.h) that tell what
// the command decides and, when the list is to be written, its new content
// as ranges of the old bytes and new texts. Every
// line that an edit does not remove goes back byte for byte, in its place,
// each ended by CR LF; what stands from an end-of-file mark on stays behind
// the lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/short_string.h"
#include "files/rewrite.h"
#include "files/where.h"
#include "host/list_scan.h"

namespace host {

struct AddOnEntry {
  console::ShortString CommandLine;
  console::ShortString TitleLine;
};

enum class ListVerdict {
  kWrite,             // the new content below is to be written
  kAlreadyInstalled,  // Install: a marker line is there
  kFull,              // Install: more than 16 counted lines
  kNotInstalled,      // Uninstall: no marker line
};

// The new content, with kWrite: ranges of the old bytes, as they stand or
// as lines each ended by CR LF, and new texts.
struct ListPlan {
  ListVerdict verdict = ListVerdict::kWrite;
  std::vector<files::ContentPiece> pieces;
};

// True when "KELVO" occurs among the line's first 255 characters.
bool HasMarker(std::string_view line);

// True when the line's first character is a semicolon.
bool IsCommentLine(std::string_view line);

// The add-on's two lines, from the current settings.
AddOnEntry MakeAddOnEntry();

// Install: the lines are read up to the first marker line (the add-on is
// there already); without one, more than 16 lines that are not comments make
// the list full; otherwise the entry goes behind the last line.
ListPlan PlanInstall(std::string_view list, const AddOnEntry& entry);

// Uninstall: the last marker line and the line right after it go.
ListPlan PlanUninstall(std::string_view list);

// The same plans, from the facts of a scan (with for_install for Install).
ListPlan PlanInstall(const ListFacts& facts, const AddOnEntry& entry);
ListPlan PlanUninstall(const ListFacts& facts);

enum class ListEdit { kInstall, kUninstall };

// How often a command reads the list and plans its edit anew when another
// program changed the list in between, and the wait before the second time;
// each later wait is twice the one before: 125 + 250 + 500 + 1000 ms, about
// two seconds in all.
inline constexpr int kListEditAttempts = 5;
inline constexpr int kFirstListEditWaitMs = 125;

// Reads the list, plans the edit, and writes it when the plan says so, whole
// or nothing. The write is made only when the list is still as it was read
// (files/replacement.h): changed meanwhile, it is read and planned anew after
// a wait. A list that does not hold still over kListEditAttempts readings is
// left as it is, with the failure stop with 5 (access denied), rather than
// drop another program's lines. Gives the plan's verdict; kWrite: written.
ListVerdict EditAddOnList(ListEdit edit, files::Where where = files::Where());

}  // namespace host
