// A scripted terminal for unit tests, linked in place of the real device:
// input comes from a queue of chunks the test sets up, output is recorded.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace fake_terminal {

struct State {
  std::deque<std::string> input;  // each chunk arrives as one read
  std::string output;             // every byte written
  int writes = 0;                 // how many writes the console made
  bool utf8 = true;
  bool stream_mode = false;
  int columns = 80;
  int rows = 25;
  bool restored = false;
  bool break_pending = false;
  std::vector<int> timeouts;  // of every wait for input, in ms (-1: none)
};

// Everything the console has sent, after writing out what it still holds.
const std::string& SentOutput();

// Resets everything to a fresh terminal.
void Reset();
State& Get();

}  // namespace fake_terminal
