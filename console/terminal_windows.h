// Windows only: what the ending's control handler (ending_windows.cpp) asks
// of the console device, on the console's own thread.
#pragma once

namespace console {

// Sets the break and ends a wait for keys at once.
void SetBreak();

}  // namespace console
