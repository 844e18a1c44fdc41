// Windows only: the console's control handler, as the console calls it on
// its own thread. Declared here for the tests, which call it directly: no
// console under test sends these events on its own.
#pragma once

namespace console {

// Ctrl-C and Ctrl-Break set the break and end a key wait; a closed window
// (and the system's shutdown) does too, then waits for the program to end
// itself. True when the event is taken; false passes it on to the system.
bool HandleConsoleControl(unsigned long event);

}  // namespace console
