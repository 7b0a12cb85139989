#include "persist/save_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "persist/save_data.h"

namespace {

// Copying the default data is a few hundred bytes; nothing bigger is ours.
constexpr std::size_t kMaxDefaultBytes = 16u << 20;

// The files that a save writes, per folder of the save folder; their
// temporary files are what a killed save leaves behind.
bool IsOurTemporary(std::string_view subfolder, std::string_view name) {
  if (subfolder == "dat/") {
    if (plat::IsTemporaryOf(name, "my.dat") || plat::IsTemporaryOf(name, "name.dat") ||
        plat::IsTemporaryOf(name, "my.dat.bad")) {
      return true;
    }
    // my.dat.bad.N, from a copy kept aside.
    constexpr std::string_view kBad = "my.dat.bad.";
    if (name.substr(0, kBad.size()) != kBad) return false;
    const std::size_t dot = name.find('.', kBad.size());
    return dot != std::string_view::npos &&
           plat::IsTemporaryOf(name, std::string(name.substr(0, dot)));
  }
  return plat::IsTemporaryOf(name, "記録.txt");
}

void RemoveStaleTemporaries(const std::string& folder) {
  for (const char* sub : {"", "dat/"}) {
    plat::RemoveFilesIn(folder + sub,
                        [sub](std::string_view name) { return IsOurTemporary(sub, name); });
  }
}

FolderAccess AccessOf(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FolderAccess::kMissing;
  return access(folder.c_str(), W_OK | X_OK) == 0 ? FolderAccess::kWritable
                                                  : FolderAccess::kReadOnly;
}

}  // namespace

SaveFolder ChooseSaveFolder(const SaveFolderInputs& in) {
  const auto access = in.access ? in.access : AccessOf;
  const FolderAccess dat = access(in.game_folder + "dat");
  // A game folder without dat/ keeps its save there all the same: it fails
  // as it always did, and says where.
  if (!in.force_player_folder && access(in.game_folder) == FolderAccess::kWritable &&
      dat != FolderAccess::kReadOnly) {
    return SaveFolder{in.game_folder, false};
  }
  if (in.xdg_data_home != nullptr && in.xdg_data_home[0] == '/') {
    std::string base = in.xdg_data_home;
    if (base.back() != '/') base += '/';
    return SaveFolder{base + "driftelle/", true};
  }
  if (in.home != nullptr && in.home[0] == '/') {
    std::string base = in.home;
    if (base.back() != '/') base += '/';
    return SaveFolder{base + ".local/share/driftelle/", true};
  }
  throw InOutError(in.game_folder +
                   ": cannot be written, and there is no home folder to keep the save in"
                   " (set HOME or an absolute XDG_DATA_HOME)");
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    return pw->pw_dir;
  }
  return "";
}

SaveFolder ChooseSaveFolder(const std::string& game_folder, bool force_player_folder) {
  SaveFolderInputs in;
  in.game_folder = game_folder;
  in.force_player_folder = force_player_folder;
  in.xdg_data_home = std::getenv("XDG_DATA_HOME");
  const std::string home = HomeFolder();
  in.home = home.empty() ? nullptr : home.c_str();
  return ChooseSaveFolder(in);
}

std::string SaveFolderNotice(const SaveFolder& folder, const std::string& game_folder) {
  return "the save is kept in " + folder.path +
         (AccessOf(game_folder) == FolderAccess::kWritable ? ""
                                                           : " (" + game_folder +
                                                                 " cannot be written)");
}

plat::FileLock LockSaveFolder(const std::string& folder) {
  plat::FileLock lock = plat::FileLock::TryTake(folder + "dat/my.dat.lock");
  // Only the holder of the lock writes here, so every temporary file found
  // now belongs to a save that was killed.
  if (lock.held()) RemoveStaleTemporaries(folder);
  return lock;
}

plat::FileLock OpenSaveFolder(const SaveFolder& folder, const std::string& game_folder) {
  if (folder.player_folder) plat::MakeFolders(folder.path + "dat/");
  plat::FileLock lock = LockSaveFolder(folder.path);
  if (!lock.held() || !folder.player_folder || folder.path == game_folder) return lock;
  for (const char* name : {"dat/my.dat", "dat/name.dat"}) {
    const std::string target = folder.path + name;
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0) continue;
    try {
      const std::string bytes =
          plat::ReadRegularFile(game_folder + name, kMaxDefaultBytes, "the default data");
      plat::CreateFileIfAbsent(target, bytes.data(), bytes.size());
    } catch (const plat::FileError& e) {
      // The load then says what is missing, in a box.
      std::fprintf(stderr, "driftelle: %s\n", e.what());
    }
  }
  return lock;
}
