// The console as a whole: the PC's screen and keyboard on a terminal, made
// ready once at the start. It is given back by the program's end, whichever
// way that comes (ending.h).
#pragma once

namespace console {

// Prepares the ending and the terminal; called once, before anything is
// written.
void InitConsole();

}  // namespace console
