#include "shell/folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "persist/save_folder.h"
#include "system/files.h"
#include "system/paths.h"
#include "shell/build_config.h"

namespace shell {

bool IsSystemInstall() { return !build::kSystemDataDir.empty(); }

std::string GameFolder() {
  if (IsSystemInstall()) return std::string(build::kSystemDataDir);
  return plat::ExecutableFolder();
}

std::string SaveFolderInUse(const std::string& game_folder, bool force_player_folder) {
  return ChooseSaveFolder(game_folder, force_player_folder).path;
}

Folders FindFolders() {
  Folders folders;
  folders.game = GameFolder();
  folders.save = SaveFolderInUse(folders.game, IsSystemInstall());
  return folders;
}

std::string SourceInstallSave(const std::string& home) {
  return home + "/.local/lib/driftelle/dat/my.dat";
}

namespace {

// A save is 19 short lines; anything near this size is not one.
constexpr std::size_t kMaxSaveBytes = 1 << 20;

std::string ReadEarlierSave(const std::string& path) {
  return plat::ReadRegularFile(path, kMaxSaveBytes, "a save");
}

}  // namespace

bool CarryOverSourceInstallSave(const std::string& save_folder, const std::string& home,
                                std::string& notices) {
  if (!plat::IsAbsolutePath(home)) return false;
  const std::string target = save_folder + "dat/my.dat";
  // Anything of that name, a dangling link included, is the player's own.
  if (plat::LookUpName(target) != plat::NameState::kAbsent) return false;
  const std::string earlier = SourceInstallSave(home);
  if (plat::LookUpName(earlier, /*follow_links=*/true) == plat::NameState::kAbsent) return false;

  try {
    const std::string bytes = ReadEarlierSave(earlier);
    plat::MakeFolders(save_folder + "dat");
    // Another copy of the game starting at the same moment may have got
    // there first; then its save stands.
    if (!plat::CreateFileIfAbsent(target, bytes.data(), bytes.size())) return false;
  } catch (const std::exception& e) {
    notices += "driftelle: the save of the earlier install, " + earlier + ", was not copied to " +
               target + " (" + e.what() + "); it is left as it was\n";
    return false;
  }
  notices += "driftelle: copied the save of the earlier install, " + earlier + ", to " + target +
             "; the earlier one is left as it was\n";
  return true;
}

}  // namespace shell
