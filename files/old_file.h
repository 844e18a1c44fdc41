// An existing ordinary file, open to be read: where it is (its place, links
// followed), and what it was as it was opened, so that a rewrite of it goes
// to the same place and can tell whether another program changed it since.
#pragma once

#include <cstddef>
#include <string_view>

#include "files/dos_path.h"
#include "files/file_identity.h"
#include "files/host_calls.h"
#include "files/where.h"

namespace files {

struct OldFile {
  Place place;
  host::File file;
  FileIdentity read_as;
};

// Opens the file at the DOS path to be read, through trusted links only,
// without waiting (a named pipe in its place would wait for a writer): only
// an ordinary file is read. What goes wrong is the failure stop.
OldFile OpenOrdinaryFile(std::string_view path, Where where = Where());

// The next bytes of the file, up to `size`; 0 at its end. The interrupt key
// is acted on first.
std::size_t ReadNextBlock(OldFile& old, char* buffer, std::size_t size, Where where = Where());

// Only read: nothing is lost if the close fails.
void CloseOldFile(OldFile& old);

}  // namespace files
