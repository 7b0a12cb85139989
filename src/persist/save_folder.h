// Which folder holds the player's save, and one copy of the game per folder.
//
// Beside the executable when the game's folder (and its dat/, if there is
// one) can be written, as the game always did; otherwise, or when the build
// says so (a system-wide install), in the player's data folder
// $XDG_DATA_HOME/driftelle/ (an absolute $XDG_DATA_HOME only), by default
// ~/.local/share/driftelle/, with the same names and formats inside. On
// Windows the player's data folder is %APPDATA%\Driftelle\ instead.
// Pictures and waves are always read from the game's folder.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "system/files.h"

enum class FolderAccess { kMissing, kReadOnly, kWritable };

struct SaveFolderInputs {
  std::string game_folder;  // ends in '/'
  bool force_player_folder = false;
  // The environment's values; null when unset.
  const char* xdg_data_home = nullptr;
  const char* home = nullptr;
  // The system's own folder for its programs' data (Windows' %APPDATA%),
  // which takes the place of the XDG rule when given; empty elsewhere.
  std::string app_data;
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

// The line for standard error that tells the player where the save is
// kept, at the first start that uses a folder of the player's own (no
// dat/my.dat there yet); nothing at every later start, nor when the save
// is beside the game. `driftelle --where` names the folder at any time.
std::optional<std::string> FirstStartNotice(const SaveFolder& folder);

// The locks that keep one copy of the game (or a replay) per save folder:
// the folder itself, which no removal of a file inside frees, and the file
// dat/my.dat.lock, which older builds take.
class SaveFolderLock {
 public:
  enum class State {
    kHeld,          // both are ours (the file's only when dat/ can take it)
    kWithoutLocks,  // the file system keeps no locks: the game goes on unguarded
    kInUse,         // another copy of the game, or a replay, holds the save
    kRefused,       // a lock cannot be used; message() says what and which file
  };

  SaveFolderLock() = default;
  State state() const { return state_; }
  // Whether the game goes on with this save.
  bool held() const { return state_ == State::kHeld || state_ == State::kWithoutLocks; }
  // For standard error when held: what was mended (a lock file put aside)
  // and, without locks, that no second copy is kept out; one line each,
  // empty when there is nothing to say. When refused, the reason; in use,
  // which lock another program holds.
  const std::string& message() const { return message_; }

 private:
  friend SaveFolderLock LockSaveFolder(const std::string& folder);
  State state_ = State::kRefused;
  std::string message_;
  plat::FileLock folder_lock_;
  plat::FileLock file_lock_;
};

// Takes both locks of the save folder and, once they are held, removes the
// temporary files that a killed save or recording of ours left in it. A
// lock file that is not one (a folder, a symbolic link, ...) is put aside
// as dat/my.dat.lock.bad (.bad.1, ...) and made anew. A folder without a
// dat/ folder, or one that cannot be written, holds by the folder's lock
// alone: its save cannot be written by anyone, and the close says why.
SaveFolderLock LockSaveFolder(const std::string& folder);

// The whole start of a save folder: makes the player's folder if it is the
// one, locks it (see LockSaveFolder) and, once held, copies the game's
// default dat/my.dat and dat/name.dat into a player's folder that has none.
// Throws plat::FileError when the player's folder cannot be made.
SaveFolderLock OpenSaveFolder(const SaveFolder& folder, const std::string& game_folder);
