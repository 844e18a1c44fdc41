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

// What a test of the Linux program may need that a Windows one (kcfg.exe
// under wine) has no counterpart of, or that wine 8.0 does otherwise than
// Windows. Each test that meets one has its Windows counterpart elsewhere
// where one exists (the read-only attribute, the console's Ctrl-C event, a
// full small disk).
enum class WindowsLimit {
  kNone,
  // POSIX signals other than the interrupt: Windows has none. A signal to
  // wine ends it with no event for the program.
  kPosixSignals,
  // The terminal's termios mode: on Windows the program sets the console's
  // modes, and wine's console sets the terminal's as it sees fit.
  kTerminalModes,
  // Permission bits, owners, other users and named pipes in the file
  // system: Windows has the read-only attribute and ACLs instead.
  kPosixFileSystem,
  // Symbolic links planted by another user.
  kSymbolicLinks,
  // A mount namespace or a mount of the program's own (a tmpfs, a file
  // mounted on its own): wine's server, which opens the files, lives
  // outside it.
  kMounts,
  // A resource limit of POSIX (RLIMIT_FSIZE, RLIMIT_NOFILE, RLIMIT_AS):
  // Windows has none of them, and under wine it would hold wine's processes.
  kResourceLimits,
  // The binary as a Linux file (ELF, static linking, the C library's
  // locale files, an empty root with only /dev).
  kLinuxBinary,
  // Standard streams closed or other than the terminal: wine's console
  // reads its keys from standard input, not from the terminal, and a
  // program without a console gets wine's own handles.
  kStandardStreams,
  // Wine 8.0's terminal input decoder turns a sequence it does not know
  // (and the Linux console's CSI [A), or one whose bytes come apart, into
  // characters and drops CSI 1~ 4~ 7~ 8~ and 11~ to 14~: those keys never
  // reach the program as such.
  kTerminalKeySequences,
  // Wine 8.0 keeps the terminal's quit and suspend characters on: the quit
  // key (Ctrl and backslash) ends wine, Ctrl-Z is swallowed.
  kQuitAndSuspendKeys,
  // The terminal's character set: wine's console reads and writes the
  // terminal in UTF-8 (tools/wine-run's locale), whatever the program's
  // locale, and the program draws glyphs in cells, not bytes.
  kTerminalCharacterSet,
  // Bytes of the program's own on the terminal: wine's console writes its
  // own (it repaints with spaces and line erases).
  kTerminalBytes,
  // A current directory of MAX_PATH (260) characters or more: wine 8.0
  // cannot make it the program's working directory (it says so and starts
  // the program elsewhere, or past about 500 characters ends with 5 before
  // the program runs). Paths past MAX_PATH below a shorter current
  // directory are the counterpart.
  kLongCurrentDirectory,
  // Windows has no unnamed files (O_TMPFILE): kcfg.exe's new file has a
  // name from its start, so the directory that holds it cannot be removed
  // while the file is written.
  kUnnamedFiles,
  // A file name with a character that Windows names cannot hold: the
  // control characters 1 to 31 and < > : " / \ | ? *.
  kFileNameCharacters,
  // A host file name whose bytes are not UTF-8 (a directory "Caf\x82"):
  // Windows names are Unicode, which wine spells in UTF-8 on disk, so such
  // a name has no Windows name at all. The same name in UTF-8 is the
  // counterpart.
  kFileNameBytes,
  // A path that begins with two separators: on Windows a network share
  // ("\\server\share\LORD"), on POSIX a path from the root. The tests of
  // shares under wine (tests/e2e/network_share_test.cpp) are the
  // counterpart.
  kNetworkShares,
};

// Empty when the kcfg under test is no Windows program, or `limit` does not
// hold it back; else why the test cannot mean anything for it, for
// GTEST_SKIP.
std::string WindowsStandsInTheWay(WindowsLimit limit);

// Empty when the kcfg under test is a Windows program; else why a test of
// kcfg.exe under wine (its smoke and file tests) has nothing to run, for
// GTEST_SKIP.
std::string NoWindowsProgramUnderTest();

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
