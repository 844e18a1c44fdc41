// What the tests need to know of the binary under test as a file: how it is
// linked (read from its ELF headers), and whether the kernel runs it itself
// or hands it to a user-mode emulator (qemu-user through binfmt_misc) —
// which stands in the way of a few tests.
#pragma once

#include <optional>
#include <string>

namespace e2e {

struct ElfLinking {
  bool has_interpreter = false;      // a PT_INTERP header: started by a dynamic loader
  bool has_dynamic_section = false;  // a PT_DYNAMIC header: shared libraries, relocations
};

// nullopt when the file is not an ELF executable of a class this reads
// (32- or 64-bit, little- or big-endian).
std::optional<ElfLinking> ReadElfLinking(const std::string& path);

// The binfmt_misc entry (its name) under which the kernel runs `path`
// through an interpreter, or "" when the kernel runs it itself: an enabled
// entry whose magic bytes, under its mask, match the file's first bytes.
std::string EmulatorEntryFor(const std::string& path);

// What a user-mode emulator between the kernel and the program does that a
// few tests cannot see past.
enum class EmulatorLimit {
  // The kernel hands the emulator the program's file on the lowest free
  // descriptor: a closed standard input is open again, on the program file.
  kTakesClosedDescriptor,
  // A signal whose default action dumps core: the emulator writes its own
  // line on the terminal after the program's last output.
  kReportsCoreSignals,
  // The emulator keeps some of the host's real-time signals for itself and
  // renumbers the program's: one sent from outside does not reach the
  // program as itself.
  kRenumbersRealTimeSignals,
};

// Empty when the kcfg binary under test runs natively; else why a test that
// meets `limit` cannot work here, for GTEST_SKIP.
std::string EmulatorStandsInTheWay(EmulatorLimit limit);

// Empty when the kcfg binary under test can run under a limit of its address
// space (RLIMIT_AS) of a few hundred megabytes; else why not, for
// GTEST_SKIP: a user-mode emulator reserves the guest's whole address space
// as it starts, the address sanitizer terabytes for its shadow memory, and a
// script that starts the program (under valgrind, say) would run its tool
// under the limit too.
std::string AddressSpaceLimitStandsInTheWay();

// Empty when the kcfg binary under test can run in a mount namespace without
// /proc; else why not, for GTEST_SKIP: the address sanitizer's run-time reads
// its options from /proc and lists the threads there for its leak check, and
// fails the run at its end without it.
std::string HiddenProcStandsInTheWay();

}  // namespace e2e
