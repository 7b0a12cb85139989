// Which folders the game reads and writes: its own files, and the save.
#pragma once

#include <string>

namespace shell {

struct Folders {
  std::string game;  // cg/ and dat/ with the pictures, waves and default data; ends in '/'
  std::string save;  // dat/my.dat, dat/name.dat and 記録.txt; ends in '/'
};

// A packaged build reads its own files from the data folder it was built
// for and keeps the save in the player's data folder, even when run as root;
// any other build keeps both beside its executable unless the save-folder
// rule says otherwise.
bool IsSystemInstall();

// The game folder of this build: the system data folder of a packaged
// build, otherwise the executable's folder.
std::string GameFolder();

// The one place the save folder is decided, from the game folder and
// whether the player's data folder is required whatever the game folder
// allows (see persist/save_folder.h for the rule).
std::string SaveFolderInUse(const std::string& game_folder, bool force_player_folder);

// GameFolder() and the save folder in use, as start-up and --where see them.
Folders FindFolders();

// Where scripts/install keeps the save of a source install under `home`.
std::string SourceInstallSave(const std::string& home);

// For a save folder apart from the game folder (the player's data folder):
// when it holds no dat/my.dat yet but the source install under `home` has
// one, copies it over once and says so in a line added to `notices`. The
// earlier save is only read, never moved or changed. A copy that fails is
// told in `notices` too and the game goes on with what the save folder
// holds.
// Returns whether it copied.
bool CarryOverSourceInstallSave(const std::string& save_folder, const std::string& home,
                                std::string& notices);

}  // namespace shell
