// The console as a whole: the PC's screen and keyboard on a terminal, made
// ready once at the start and given back at the end.
#pragma once

namespace console {

// Prepares the terminal; called once, before anything is written.
void InitConsole();

// Output flushed and the terminal put back as it was; for the program's end.
void ShutdownConsole();

// The program's end from the console itself (the interrupt key, the end of
// input): the console shut down, then the process ends with the code. What
// other layers registered with std::atexit runs then.
[[noreturn]] void EndFromConsole(int exit_code);

}  // namespace console
