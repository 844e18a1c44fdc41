/*
 * Works out what the program under test is from its own bytes, and turns that into reasons for
 * tests to skip. The helpers load the whole file through ReadAll and look there for ELF program
 * headers, the address sanitizer's symbol, or bytes that match a binfmt_misc entry. The functions
 * that tests ask return an empty string when nothing stands in the way, and otherwise a sentence
 * to show. Answers that need a file scan are kept in function-local statics, so the first call in
 * a process settles them.
 */
#include "e2e/harness/binary_file.h"

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "e2e/harness/pty_session.h"
#include "e2e/harness/windows_program.h"

namespace e2e {

namespace {

constexpr std::uint32_t kProgramInterpreter = 3;  // PT_INTERP
constexpr std::uint32_t kDynamicSegment = 2;      // PT_DYNAMIC

// A file that cannot be opened gives an empty vector and no error. The callers then take their
// negative branch: too short for ELF, too short for a magic, no sanitizer symbol.
std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An unsigned field of `size` bytes at `offset`, in the file's byte order.
std::optional<std::uint64_t> Field(const std::vector<unsigned char>& bytes, std::uint64_t offset,
                                   int size, bool big_endian) {
  // The offset is checked first so that the subtraction cannot wrap. Adding size to the offset
  // instead could overflow, as offsets come from the file's own header.
  if (offset > bytes.size() || bytes.size() - offset < static_cast<std::uint64_t>(size)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    // The most significant byte is taken first in either order. With the two bytes 38 00 in
    // little-endian order, i = 0 reads index 1 (00) and i = 1 reads index 0 (38), which gives
    // 0x0038 = 56.
    const unsigned char byte =
        bytes[offset + static_cast<std::uint64_t>(big_endian ? i : size - 1 - i)];
    value = (value << 8) | byte;
  }
  return value;
}

// Two digits make one byte, so "7f45" gives 0x7f and 0x45. A last digit without a partner is
// dropped, and std::stoi throws on a pair that does not start with a hex digit.
std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// One binfmt_misc entry's file: "enabled" or "disabled", then "offset N",
// "magic HEX" and "mask HEX" for an entry that matches by magic bytes.
bool EntryMatches(const std::string& entry_path, const std::vector<unsigned char>& file) {
  std::ifstream in(entry_path);
  std::string line;
  bool enabled = false;
  std::size_t offset = 0;
  std::vector<unsigned char> magic;
  std::vector<unsigned char> mask;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    std::string value;
    words >> key >> value;
    if (key == "enabled") enabled = true;
    if (key == "offset") offset = std::stoul(value);
    if (key == "magic") magic = FromHex(value);
    if (key == "mask") mask = FromHex(value);
  }
  // An entry that matches by file extension has no magic line, so its magic stays empty and it is
  // refused here. The length test keeps the loop below inside the bytes it was given.
  if (!enabled || magic.empty() || offset + magic.size() > file.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i) {
    // Where the mask is absent or shorter than the magic, all bits must agree. A mask byte of fe
    // with a magic byte of 02 accepts both 02 and 03.
    const unsigned char m = i < mask.size() ? mask[i] : 0xff;
    if ((file[offset + i] & m) != (magic[i] & m)) return false;
  }
  return true;
}

// Whether the file holds the name of the address sanitizer's entry point,
// which every instrumented program calls (and a dynamically linked one
// imports by that name).
bool BuiltWithAddressSanitizer(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadAll(path);
  // The length is passed along because a binary holds zero bytes, at which a plain C string would
  // end. The view points into the vector and must not outlive it.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return text.find("__asan_init") != std::string_view::npos;
}

}  // namespace

std::optional<ElfLinking> ReadElfLinking(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadAll(path);
  // Sixteen bytes are the length of e_ident, so the class and byte order at indexes 4 and 5 can be
  // read after this test.
  if (bytes.size() < 16 || bytes[0] != 0x7f || bytes[1] != 'E' || bytes[2] != 'L' ||
      bytes[3] != 'F') {
    return std::nullopt;
  }
  const bool wide = bytes[4] == 2;        // ELFCLASS64
  const bool big_endian = bytes[5] == 2;  // ELFDATA2MSB
  if ((bytes[4] != 1 && !wide) || (bytes[5] != 1 && !big_endian)) return std::nullopt;
  const int word = wide ? 8 : 4;
  // e_phoff, e_phentsize and e_phnum.
  const auto table = Field(bytes, wide ? 32 : 28, word, big_endian);
  // The address-sized fields before these grow from 4 to 8 bytes in a 64-bit header. One of them
  // precedes e_phoff (28 + 4 = 32), three precede e_phentsize (42 + 12 = 54) and e_phnum (44 + 12
  // = 56).
  const auto entry_size = Field(bytes, wide ? 54 : 42, 2, big_endian);
  const auto entries = Field(bytes, wide ? 56 : 44, 2, big_endian);
  if (!table || !entry_size || !entries) return std::nullopt;
  ElfLinking linking;
  for (std::uint64_t i = 0; i < *entries; ++i) {
    // The type is the first 4-byte field of a program header in both classes, so the word size
    // does not matter here. A table that runs past the end of the file gives nullopt, not a
    // half-filled answer.
    const auto type = Field(bytes, *table + i * *entry_size, 4, big_endian);
    if (!type) return std::nullopt;
    if (*type == kProgramInterpreter) linking.has_interpreter = true;
    if (*type == kDynamicSegment) linking.has_dynamic_section = true;
  }
  return linking;
}

std::string EmulatorEntryFor(const std::string& path) {
  const std::string registry = "/proc/sys/fs/binfmt_misc";
  std::ifstream status(registry + "/status");
  std::string state;
  // Without a mounted registry the read fails, which counts the same as a registry that is
  // switched off.
  if (!(status >> state) || state != "enabled") return "";
  std::vector<unsigned char> head = ReadAll(path);
  if (head.size() > 128) head.resize(128);  // binfmt_misc looks at no more
  DIR* dir = opendir(registry.c_str());
  if (dir == nullptr) return "";
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // status and register are the registry's control files, not entries.
    if (name == "." || name == ".." || name == "status" || name == "register") continue;
    std::string entry_path = registry;
    entry_path += '/';
    entry_path += name;
    if (EntryMatches(entry_path, head)) {
      // The search leaves by break, not return, so that closedir below still runs.
      found = name;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::string EmulatorStandsInTheWay(EmulatorLimit limit) {
  // Evaluated once per process, since it reads the program and walks the registry. A change to
  // either after the first call is not noticed.
  static const std::string emulator =
      EmulatorEntryFor(ProgramUnderTest("KCFG_BINARY", KCFG_BINARY));
  if (emulator.empty()) return "";
  std::string why = "kcfg runs under the emulator of binfmt_misc entry ";
  why += emulator;
  switch (limit) {
    case EmulatorLimit::kTakesClosedDescriptor:
      why += ": the kernel gives it the program's file on the closed descriptor 0";
      break;
    case EmulatorLimit::kReportsCoreSignals:
      why += ": it writes its own line on the terminal after a signal that dumps core";
      break;
    case EmulatorLimit::kRenumbersRealTimeSignals:
      why += ": it keeps real-time signals for itself, a sent one does not reach the program";
      break;
  }
  return why;
}

std::string WindowsStandsInTheWay(WindowsLimit limit) {
  if (!WindowsUnderTest()) return "";
  // There is no default case, so a compiler that checks enum switches can point out a limit added
  // without a reason. A value outside the enum falls through to the empty string at the end, and
  // the test would run.
  switch (limit) {
    case WindowsLimit::kNone:
      return "";
    case WindowsLimit::kPosixSignals:
      return "kcfg.exe is a Windows program: no POSIX signal but the interrupt key reaches it "
             "(a signal to wine ends wine, with no event for the program)";
    case WindowsLimit::kTerminalModes:
      return "kcfg.exe sets the modes of wine's console, not the terminal's termios mode, "
             "which wine's console sets as it sees fit";
    case WindowsLimit::kPosixFileSystem:
      return "kcfg.exe is a Windows program: no permission bits, owners, other users or named "
             "pipes in the file system (the read-only attribute stands for the bits)";
    case WindowsLimit::kSymbolicLinks:
      return "kcfg.exe is a Windows program: no symbolic links planted by other users";
    case WindowsLimit::kMounts:
      return "kcfg.exe runs under wine, whose server opens its files outside any mount "
             "namespace of the program's own";
    case WindowsLimit::kResourceLimits:
      return "kcfg.exe is a Windows program: no POSIX resource limit (under wine it would hold "
             "wine's own processes)";
    case WindowsLimit::kLinuxBinary:
      return "kcfg.exe is a Windows program, not a Linux binary";
    case WindowsLimit::kStandardStreams:
      return "wine's console reads its keys from standard input, not the terminal, and a "
             "program without a console gets wine's own handles";
    case WindowsLimit::kTerminalKeySequences:
      return "wine 8.0 turns a terminal sequence it does not know (and CSI [A), or one whose "
             "bytes come apart, into characters, and drops CSI 1~ 4~ 7~ 8~ 11~-14~";
    case WindowsLimit::kQuitAndSuspendKeys:
      return "wine 8.0 keeps the terminal's quit and suspend characters on: Ctrl-\\ ends wine, "
             "Ctrl-Z is swallowed";
    case WindowsLimit::kTerminalCharacterSet:
      return "wine's console reads and writes the terminal in UTF-8 whatever the program's "
             "locale, and kcfg.exe draws glyphs in cells, not bytes";
    case WindowsLimit::kTerminalBytes:
      return "wine's console writes the terminal's bytes, not the program";
    case WindowsLimit::kLongCurrentDirectory:
      return "wine 8.0 cannot start a program in a current directory of MAX_PATH (260) "
             "characters or more";
    case WindowsLimit::kUnnamedFiles:
      return "Windows has no unnamed files: kcfg.exe's new file has a name from its start, and "
             "the directory that holds it cannot be removed";
    case WindowsLimit::kFileNameCharacters:
      return "Windows names hold no control characters and none of < > : \" / \\ | ? *";
    case WindowsLimit::kFileNameBytes:
      return "Windows names are Unicode (UTF-8 on disk under wine): a host name whose bytes are "
             "not UTF-8 has no Windows name";
    case WindowsLimit::kNetworkShares:
      return "on Windows a path that begins with two separators is on a network share, not a "
             "path from the root";
  }
  return "";
}

// The opposite condition to WindowsStandsInTheWay: that one has a reason only for a Windows
// program, this one only for any other.
std::string NoWindowsProgramUnderTest() {
  if (WindowsUnderTest()) return "";
  return "KCFG_BINARY names no Windows program to run under wine";
}

std::string AddressSpaceLimitStandsInTheWay() {
  static const std::string why = [] {
    const std::string binary = ProgramUnderTest("KCFG_BINARY", KCFG_BINARY);
    // This comes before the ELF test because a Windows executable is not ELF either and would be
    // reported as a starter script. A foreign ELF binary passes the ELF test, whatever its byte
    // order, and reaches the emulator test.
    if (WindowsUnderTest()) return WindowsStandsInTheWay(WindowsLimit::kResourceLimits);
    if (!ReadElfLinking(binary)) {
      return "the kcfg under test, " + binary +
             ", is no ELF program but what starts one: the limit would hold its tool too";
    }
    if (const std::string emulator = EmulatorEntryFor(binary); !emulator.empty()) {
      return "kcfg runs under the emulator of binfmt_misc entry " + emulator +
             ": it reserves the guest's whole address space, which the limit does not leave";
    }
    if (BuiltWithAddressSanitizer(binary)) {
      // The lambda declares no return type, so its returns must all have the same one. A bare
      // literal here would be a const char* and would not compile beside the others.
      return std::string(
          "kcfg is built with the address sanitizer: it reserves terabytes of address space "
          "for its shadow memory, which the limit does not leave");
    }
    return std::string();
  }();
  return why;
}

std::string HiddenProcStandsInTheWay() {
  // Answered before the static below is set up, so a Windows program is not scanned for the
  // sanitizer's symbol.
  if (WindowsUnderTest()) return WindowsStandsInTheWay(WindowsLimit::kMounts);
  static const std::string why =
      BuiltWithAddressSanitizer(ProgramUnderTest("KCFG_BINARY", KCFG_BINARY))
          ? "kcfg is built with the address sanitizer: its run-time reads its options from /proc "
            "and lists the threads there for the leak check, and fails the run without it"
          : "";
  return why;
}

}  // namespace e2e
