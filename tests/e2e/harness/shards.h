// Long parameterised tests split into shards, so that ctest runs the parts
// of one flow side by side. Each test file has its own enum of flows and a
// FlowName(flow) beside it, which these templates find by the enum's type.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Part `shard` (from 0) of `shards` parts of the work for `flow`.
template <typename Flow>
struct ShardCase {
  Flow flow;
  int shard;
  int shards;
};

template <typename Flow>
void PrintTo(const ShardCase<Flow>& c, std::ostream* os) {
  *os << FlowName(c.flow) << " shard " << c.shard << "/" << c.shards;
}

// Every shard of every flow, each flow with its number of shards.
template <typename Flow>
std::vector<ShardCase<Flow>> Shards(const std::vector<std::pair<Flow, int>>& flows) {
  std::vector<ShardCase<Flow>> cases;
  for (const auto& [flow, shards] : flows) {
    for (int shard = 0; shard < shards; ++shard) cases.push_back({flow, shard, shards});
  }
  return cases;
}

// The test's name: the flow's, and the shard's number.
template <typename Flow>
std::string ShardName(const ::testing::TestParamInfo<ShardCase<Flow>>& info) {
  return std::string(FlowName(info.param.flow)) + "Shard" + std::to_string(info.param.shard);
}

}  // namespace e2e
