// Which folder holds the player's save, and one copy of the game per folder.
//
// Beside the executable when the game's folder (and its dat/, if there is
// one) can be written, as the game always did; otherwise, or when the build
// says so (a system-wide install), in the player's data folder
// $XDG_DATA_HOME/driftelle/ (an absolute $XDG_DATA_HOME only), by default
// ~/.local/share/driftelle/, with the same names and formats inside.
// Pictures and waves are always read from the game's folder.
#pragma once

#include <functional>
#include <string>

#include "platform/files.h"

enum class FolderAccess { kMissing, kReadOnly, kWritable };

struct SaveFolderInputs {
  std::string game_folder;  // ends in '/'
  bool force_player_folder = false;
  // The environment's values; null when unset.
  const char* xdg_data_home = nullptr;
  const char* home = nullptr;
  // How a folder may be used; empty: asks the system as this user.
  std::function<FolderAccess(const std::string& folder)> access;
};

struct SaveFolder {
  std::string path;  // ends in '/'
  bool player_folder = false;
};

// Throws InOutError when the player's folder is needed but neither an
// absolute $XDG_DATA_HOME nor a home folder is known.
SaveFolder ChooseSaveFolder(const SaveFolderInputs& in);
// $HOME when it is absolute, otherwise the password database's home folder;
// empty when neither is known.
std::string HomeFolder();

// The same from this process's environment and HomeFolder().
SaveFolder ChooseSaveFolder(const std::string& game_folder, bool force_player_folder);

// The line for standard error that says which folder is in use, when it is
// not the game's own.
std::string SaveFolderNotice(const SaveFolder& folder, const std::string& game_folder);

// Takes the lock of the save folder (the file dat/my.dat.lock, the one file
// a refused start touches) and, once it is held, removes the temporary files
// that a killed save of ours left in the folder. Not held when another copy
// of the game (or a replay) holds it. Throws plat::FileError when the lock
// file cannot be made (no dat/ folder, no access).
plat::FileLock LockSaveFolder(const std::string& folder);

// The whole start of a save folder: makes the player's folder if it is the
// one, locks it (see LockSaveFolder) and, once held, copies the game's
// default dat/my.dat and dat/name.dat into a player's folder that has none.
// Not held when another copy runs; throws plat::FileError as above.
plat::FileLock OpenSaveFolder(const SaveFolder& folder, const std::string& game_folder);
