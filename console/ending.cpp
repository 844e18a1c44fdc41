// The program's end, on every platform; the system's hooks into it are in
// ending_posix.cpp and ending_windows.cpp.
#include "console/ending.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

#include "console/drawing.h"
#include "console/terminal.h"

namespace console {

namespace {

// Set before the first file is written; signal handlers read it.
void (*volatile file_clean_up)() = nullptr;
std::atomic_flag cleaned_up = ATOMIC_FLAG_INIT;
// The program's own end has begun.
bool ending = false;

void RunFileCleanUp() {
  if (cleaned_up.test_and_set()) return;
  void (*clean_up)() = file_clean_up;
  if (clean_up != nullptr) clean_up();
}

// The first step of each of the program's own ends: from here on the output
// is the last. A second one (ending.h) ends the process at once instead.
void BeginOwnEnd(int exit_code) {
  if (ending) {
    EndAbnormally();
    std::_Exit(exit_code);
  }
  ending = true;
  BeginLastOutput();  // a terminal that takes no more output does not hold the end up
}

// The console's last step: its output written out, a stop held off, the
// terminal restored.
void ShutDownConsole() {
  FlushConsole();
  HoldStops();
  RestoreTerminal();
}

[[noreturn]] void StopForWantOfMemory() {
  FailureStop(kHeapOverflow, __builtin_FILE(), __builtin_LINE());
}

// An exception that no one catches. One that says memory could not be had
// (std::bad_alloc; std::length_error, a string or container asked to grow
// beyond what it can hold) is the failure stop with 203; any other gives the
// terminal back and ends by SIGABRT, as a fault does.
void OnTerminate() {
  if (const std::exception_ptr thrown = std::current_exception()) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
      StopForWantOfMemory();
    } catch (const std::length_error&) {
      StopForWantOfMemory();
    } catch (...) {
      // Not a want of memory: ended below.
    }
  }
  EndAbnormally();
  std::abort();
}

char HexDigit(unsigned value) {
  return "0123456789ABCDEF"[value & 0xF];
}

// Four hexadecimal digits of the value's low 16 bits.
char* PutHex16(char* at, unsigned value) {
  for (int shift = 12; shift >= 0; shift -= 4) *at++ = HexDigit(value >> shift);
  return at;
}

// A source file's base name hashed to 16 bits (FNV-1a, folded).
unsigned SegmentOf(const char* source_file) {
  const char* base = source_file;
  for (const char* c = source_file; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') base = c + 1;
  }
  std::uint32_t hash = 2166136261u;
  for (const char* c = base; *c != '\0'; ++c) {
    hash ^= static_cast<unsigned char>(*c);
    hash *= 16777619u;
  }
  return ((hash >> 16) ^ (hash & 0xFFFF)) & 0xFFFF;
}

}  // namespace

void InstallEndings() {
  std::set_new_handler(StopForWantOfMemory);
  std::set_terminate(OnTerminate);
  InstallSystemEndings();
}

void SetFileCleanUp(void (*clean_up)()) {
  file_clean_up = clean_up;
}

void EndProgram(int exit_code) {
  BeginOwnEnd(exit_code);
  ShutDownConsole();
  RunFileCleanUp();
  std::exit(exit_code);
}

void FailureStop(int error_number, const char* source_file, unsigned line) {
  BeginOwnEnd(error_number);
  const FailureMessage message = MakeFailureMessage(error_number, source_file, line);
  ShutDownConsole();
  WriteToStandardOutput(message.Text());
  // Standard output sent elsewhere: the sysop sees the message on the screen too.
  if (!StandardOutputIsConsole()) WriteOutputBytes(message.Text());
  RunFileCleanUp();
  std::exit(error_number);
}

void EndInterrupted() {
  ClearBreak();
  BeginOwnEnd(kInterruptedExitCode);
  DiscardTypeAhead();
  DrawText("^C\r\n");
  ShutDownConsole();
  RunFileCleanUp();
  std::exit(kInterruptedExitCode);
}

void InstallEndingsLeft() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InstallLaterSystemEndings();
}

void EndIfInterrupted() {
  if (BreakPending()) EndInterrupted();
}

void EndAbnormally() {
  RestoreTerminal();
  RunFileCleanUp();
}

FailureMessage MakeFailureMessage(int error_number, const char* source_file, unsigned line) {
  constexpr std::string_view kStart = "Runtime error ";
  FailureMessage message{};
  char* at = message.text;
  for (char c : kStart) *at++ = c;
  const auto number = static_cast<unsigned>(error_number) & 0xFF;
  *at++ = static_cast<char>('0' + number / 100);
  *at++ = static_cast<char>('0' + number / 10 % 10);
  *at++ = static_cast<char>('0' + number % 10);
  for (char c : std::string_view(" at ")) *at++ = c;
  at = PutHex16(at, SegmentOf(source_file));
  *at++ = ':';
  at = PutHex16(at, line);
  for (char c : std::string_view(".\r\n")) *at++ = c;
  return message;
}

}  // namespace console
