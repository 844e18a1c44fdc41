// The failure stop and the program's end: the exact message, its place, the
// exit code, and the console put back before the process goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "files/program_end.h"
#include "unit/support/child_process.h"
#include "unit/support/fake_terminal.h"

namespace {

files::Where SiteHere(files::Where where = files::Where()) {
  return where;
}

TEST(FailureStop, MessageForm) {
  const std::regex form("Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  const files::Where site;
  const struct {
    int number;
    const char* digits;
  } cases[] = {{2, "002"},   {3, "003"},   {4, "004"},  {5, "005"},
               {101, "101"}, {162, "162"}, {255, "255"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string message = files::RuntimeErrorMessage(c.number, site);
    EXPECT_TRUE(std::regex_match(message, form)) << message;
    EXPECT_EQ(message, std::string("Runtime error ") + c.digits + " at " +
                           files::FailureLocation(site) + ".\r\n");
  }
}

TEST(FailureStop, LocationTellsPlacesApart) {
  const files::Where first = SiteHere();
  const files::Where second = SiteHere();
  std::vector<files::Where> same_site;
  for (int i = 0; i < 2; ++i) same_site.push_back(SiteHere());
  EXPECT_NE(files::FailureLocation(first), files::FailureLocation(second));
  EXPECT_EQ(files::FailureLocation(same_site[0]), files::FailureLocation(same_site[1]));
  // Two places in one file share the segment; the offset tells them apart.
  EXPECT_EQ(files::FailureLocation(first).substr(0, 5),
            files::FailureLocation(second).substr(0, 5));
  // The same line in two source files: told apart by the segment.
  const std::string in_a = files::FailureLocation(files::Where("setup/configure.cpp", 27));
  const std::string in_b = files::FailureLocation(files::Where("host/add_on_list.cpp", 27));
  EXPECT_NE(in_a, in_b);
  EXPECT_EQ(in_a.substr(4), in_b.substr(4));
  // Only the file's base name counts, not the directory it was built from.
  EXPECT_EQ(files::FailureLocation(files::Where("/a/b/setup/configure.cpp", 27)), in_a);
  const std::regex form("[0-9A-F]{4}:[0-9A-F]{4}");
  for (const files::Where& w : {first, second, files::Where("x.cpp", 0x1ABCD)}) {
    EXPECT_TRUE(std::regex_match(files::FailureLocation(w), form)) << files::FailureLocation(w);
  }
}

TEST(FailureStop, ExitCodeIsTheNumber) {
  for (const int number : {2, 3, 4, 5, 101, 150, 162}) {
    SCOPED_TRACE(number);
    const files::Where site;
    const child_process::Result r = child_process::Run([&] { files::FailureStop(number, site); });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, number);
    EXPECT_EQ(r.out, files::RuntimeErrorMessage(number, site));
  }
}

TEST(EndProgram, ExitCodeWithoutMessage) {
  for (const int code : {0, 255}) {
    SCOPED_TRACE(code);
    const child_process::Result r = child_process::Run([&] { files::EndProgram(code); });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, code);
    EXPECT_EQ(r.out, "");
  }
}

// What the fake terminal holds when the process has gone, sent through a pipe
// by an exit handler of the child.
int g_report_fd = -1;

void ReportTerminal() {
  const fake_terminal::State& s = fake_terminal::Get();
  const std::string report = std::string(s.restored ? "restored|" : "not restored|") + s.output;
  (void)::write(g_report_fd, report.data(), report.size());
}

// The console is written out and the terminal restored by both ends. That the
// message comes after all console output on a real screen is for the
// end-to-end tests: here the console's output never reaches standard output.
TEST(FailureStop, ConsolePutBackFirst) {
  for (const bool failure : {true, false}) {
    SCOPED_TRACE(failure ? "failure stop" : "end program");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const files::Where site;
    const child_process::Result r = child_process::Run([&] {
      ::close(fds[0]);
      g_report_fd = fds[1];
      (void)std::atexit(ReportTerminal);
      fake_terminal::Reset();
      console::InitConsole();
      console::WriteText("before the end");
      if (failure) files::FailureStop(5, site);
      files::EndProgram(0);
    });
    ::close(fds[1]);
    std::string report;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
      report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    EXPECT_EQ(r.exit_code, failure ? 5 : 0);
    EXPECT_EQ(r.out, failure ? files::RuntimeErrorMessage(5, site) : "");
    EXPECT_TRUE(report.starts_with("restored|")) << report;
    EXPECT_NE(report.find("before the end"), std::string::npos) << report;
  }
}

}  // namespace
