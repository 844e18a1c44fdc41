// A host error's error number for each file operation, as a test table
// gives them.
#pragma once

#include <gtest/gtest.h>

#include "files/error_numbers.h"

namespace fixtures {

struct NumbersByOperation {
  int open, read, write, close, erase;
};

inline void ExpectNumbers(files::HostError error, const NumbersByOperation& expected) {
  using files::FileOp;
  EXPECT_EQ(files::ErrorNumberFor(error, FileOp::kOpen), expected.open);
  EXPECT_EQ(files::ErrorNumberFor(error, FileOp::kRead), expected.read);
  EXPECT_EQ(files::ErrorNumberFor(error, FileOp::kWrite), expected.write);
  EXPECT_EQ(files::ErrorNumberFor(error, FileOp::kClose), expected.close);
  EXPECT_EQ(files::ErrorNumberFor(error, FileOp::kErase), expected.erase);
}

}  // namespace fixtures
