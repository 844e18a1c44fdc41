/*
 * Keeps one plan for the whole process and decides from it which counted calls fail. Plan() builds
 * it on first use; CountedCallFails then advances its call number and compares that with the
 * chosen one. Names gathered on the way are written out at exit.
 */
#include "faults/fault_plan.h"

#include <cstdio>
#include <cstdlib>

namespace files::raw {

namespace {

void WriteCountFile() {
  const FaultPlan& plan = Plan();
  std::FILE* out = std::fopen(plan.count_file.c_str(), "wb");  // LF line ends everywhere
  if (out == nullptr) return;
  std::fprintf(out, "%lu\n", plan.calls);
  for (const std::string& name : plan.names) std::fprintf(out, "%s\n", name.c_str());
  std::fclose(out);
}

}  // namespace

FaultPlan& Plan() {
  static FaultPlan* plan = [] {
    // Never deleted, so the exit handler can still read it while static objects are being
    // destroyed.
    auto* p = new FaultPlan;
    p->error = DefaultFaultError();
    // Text that does not start with a number gives 0, so no call fails.
    if (const char* at = std::getenv("KCFG_FAULT_AT")) p->fail_at = std::strtoul(at, nullptr, 10);
    if (const char* s = std::getenv("KCFG_FAULT_PERSISTENT")) p->persistent = std::string(s) == "1";
    if (const char* error = std::getenv("KCFG_FAULT_ERRNO")) {
      p->error = std::strtoul(error, nullptr, 10);
    }
    if (const char* s = std::getenv("KCFG_FAULT_SHORT")) p->short_write = std::string(s) == "1";
    if (const char* s = std::getenv("KCFG_FAULT_HALF_COPY")) p->half_copy = std::string(s) == "1";
    if (const char* file = std::getenv("KCFG_FAULT_COUNT_FILE")) {
      p->count_file = file;
      std::atexit(WriteCountFile);
    }
    if (const char* pause = std::getenv("KCFG_FAULT_PAUSE_US")) {
      p->pause_us = std::strtoul(pause, nullptr, 10);
    }
    return p;
  }();
  return *plan;
}

bool CountedCallFails(const std::string& name) {
  FaultPlan& plan = Plan();
  ++plan.calls;
  if (!plan.count_file.empty()) plan.names.push_back(name);
  if (plan.pause_us != 0) PauseBeforeCall(plan.pause_us);
  // With fail_at 3, only call 3 fails; if persistent, calls 4, 5 and later fail too.
  return plan.fail_at != 0 &&
         (plan.calls == plan.fail_at || (plan.persistent && plan.calls > plan.fail_at));
}

}  // namespace files::raw
