// The add-on's data file KELVO.DAT in its own directory: created zeroed when
// missing, erased when the add-on is taken out.
#pragma once

#include <cstddef>

namespace setup {

inline constexpr std::size_t kGameDataRecords = 150;

// One record of KELVO.DAT. Its fields belong to the game; the setup program
// only writes them as zeros.
struct GameDataRecord {
  unsigned char Fields[7] = {};
};

void EnsureGameData();
void DeleteGameData();

}  // namespace setup
