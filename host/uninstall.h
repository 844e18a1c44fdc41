// The Uninstall command: takes the add-on out of LORD's list and deletes its
// data file.
#pragma once

namespace host {

void Uninstall();

}  // namespace host
