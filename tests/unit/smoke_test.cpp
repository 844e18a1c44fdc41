/*
 * Takes the console once through start, text and key wait, with the scripted terminal at both
 * ends.
 */
#include <gtest/gtest.h>

#include "console/console.h"
#include "unit/support/fake_terminal.h"

TEST(FakeTerminal, MenuKeyRoundTrip) {
  fake_terminal::Reset();
  fake_terminal::Get().input = {"x"};
  console::InitConsole();
  console::WriteText("hi");
  EXPECT_EQ(console::ReadKey(), 'x');
  EXPECT_NE(fake_terminal::Get().output.find("hi"), std::string::npos);
}
