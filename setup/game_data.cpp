/*
 * Creates or erases the game's data file, working out its path from the shared settings on each
 * call, so GameDir must be set beforehand.
 */
#include "setup/game_data.h"

#include "console/color_writer.h"
#include "console/short_string.h"
#include "files/dos_path_text.h"
#include "files/file_ops.h"
#include "files/record_file.h"
#include "setup/settings.h"

namespace setup {

namespace {

std::string GameDataPath() {
  return files::JoinDosPath(settings.GameDir, "kelvo.dat");
}

}  // namespace

// Only presence is tested: an existing file is kept whatever its size or contents.
void EnsureGameData() {
  const std::string path = GameDataPath();
  if (files::FileExists(path)) {
    console::WriteColorLn("`@KELVO.DAT is in place");
    return;
  }
  // Writes 150 records of 7 zero bytes, 1050 bytes in all.
  console::WriteColorLn("`%Creating `@KELVO.DAT...`2");
  files::RecordFile file;
  files::CreateRecordFile(file, path, sizeof(GameDataRecord));
  const GameDataRecord record{};
  for (std::size_t number = 0; number < kGameDataRecords; ++number) {
    files::WriteRecord(file, &record);
  }
  files::CloseRecordFile(file);
}

// A missing file is passed over silently.
void DeleteGameData() {
  const std::string path = GameDataPath();
  if (files::FileExists(path)) files::EraseFile(path);
}

}  // namespace setup
