// The plan of a faulty build, the same on every platform: which counted call
// fails, how, and the record of the calls made. It comes from the
// environment (see faulty_raw_calls_posix.cpp and faulty_raw_calls_windows.cpp
// for the variables); each platform's twin turns a failure into its own
// error report (errno, the last error).
#pragma once

#include <string>
#include <vector>

namespace files::raw {

struct FaultPlan {
  unsigned long fail_at = 0;  // 0: no call fails
  bool persistent = false;
  unsigned long error = 0;  // the platform's error code for a failing call
  bool short_write = false;
  // A copy inside the system that is to fail copies half and reports that;
  // the next copy is refused (refuse_next_copy) as a system that stops
  // copying part-way refuses it.
  bool half_copy = false;
  bool refuse_next_copy = false;
  std::string count_file;
  unsigned long calls = 0;
  bool disk_full = false;          // after a short write, until a cut
  std::vector<std::string> names;  // kept only when the count file is asked for
  unsigned long pause_us = 0;      // every counted call waits this long before it is made
};

// The platform's error for a failing call when KCFG_FAULT_ERRNO is not set;
// each twin defines it.
unsigned long DefaultFaultError();

// Waits `microseconds` before a counted call, with the platform's own sleep,
// which is no counted call itself; each twin defines it.
void PauseBeforeCall(unsigned long microseconds);

// The plan, read from the environment at the first call; with a count file,
// that file is written when the program ends.
FaultPlan& Plan();

// Counts the call, named with what it is on, and makes the plan's pause;
// true when it is to fail.
bool CountedCallFails(const std::string& name);

}  // namespace files::raw
