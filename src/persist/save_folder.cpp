#include "persist/save_folder.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "persist/save_data.h"
#include "system/paths.h"
#include "system/user_folders.h"

namespace {

// Copying the default data is a few hundred bytes; nothing bigger is ours.
constexpr std::size_t kMaxDefaultBytes = 16u << 20;

// The files that a save or a recording writes, per folder of the save
// folder; their temporary files are what a killed write leaves behind.
bool IsOurTemporary(std::string_view subfolder, std::string_view name) {
  if (subfolder == "dat/") {
    for (const char* written : {"my.dat", "name.dat", "last.rec", "best.rec", "my.dat.bad"}) {
      if (plat::IsTemporaryOf(name, written)) return true;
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
  switch (plat::CheckFolder(folder)) {
    case plat::FolderUse::kMissing: return FolderAccess::kMissing;
    case plat::FolderUse::kReadOnly: return FolderAccess::kReadOnly;
    case plat::FolderUse::kWritable: return FolderAccess::kWritable;
  }
  return FolderAccess::kMissing;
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
  // A system that names a folder for its programs' data (Windows' %APPDATA%)
  // has that rule rather than XDG's.
  if (plat::IsAbsolutePath(in.app_data)) {
    std::string base = in.app_data;
    if (base.back() != '/') base += '/';
    return SaveFolder{base + "Driftelle/", true};
  }
  if (in.xdg_data_home != nullptr && plat::IsAbsolutePath(in.xdg_data_home)) {
    std::string base = in.xdg_data_home;
    if (base.back() != '/') base += '/';
    return SaveFolder{base + "driftelle/", true};
  }
  if (in.home != nullptr && plat::IsAbsolutePath(in.home)) {
    std::string base = in.home;
    if (base.back() != '/') base += '/';
    return SaveFolder{base + ".local/share/driftelle/", true};
  }
  throw InOutError(in.game_folder +
                   ": cannot be written, and there is no home folder to keep the save in"
                   " (set HOME or an absolute XDG_DATA_HOME)");
}

std::string HomeFolder() {
  const std::optional<std::string> home = plat::EnvironmentValue("HOME");
  if (home && plat::IsAbsolutePath(*home)) return *home;
  return plat::AccountHomeFolder();
}

SaveFolder ChooseSaveFolder(const std::string& game_folder, bool force_player_folder) {
  SaveFolderInputs in;
  in.game_folder = game_folder;
  in.force_player_folder = force_player_folder;
  in.app_data = plat::ApplicationDataFolder();
  const std::optional<std::string> xdg_data_home = plat::EnvironmentValue("XDG_DATA_HOME");
  in.xdg_data_home = xdg_data_home ? xdg_data_home->c_str() : nullptr;
  const std::string home = HomeFolder();
  in.home = home.empty() ? nullptr : home.c_str();
  return ChooseSaveFolder(in);
}

std::optional<std::string> FirstStartNotice(const SaveFolder& folder) {
  if (!folder.player_folder ||
      plat::LookUpName(folder.path + "dat/my.dat") != plat::NameState::kAbsent) {
    return std::nullopt;
  }
  return "your save and scores will be kept in " + plat::PathForPeople(folder.path) +
         ", a folder of your own (driftelle --where names it)";
}

SaveFolderLock LockSaveFolder(const std::string& folder) {
  using Failure = plat::FileLock::Failure;
  SaveFolderLock lock;
  std::string notes;
  const auto note = [&notes](const std::string& line) {
    notes += (notes.empty() ? "" : "\n") + line;
  };
  const auto end = [&lock, &notes](SaveFolderLock::State state, const std::string& text) {
    lock.state_ = state;
    lock.message_ = text.empty() ? notes : text;
    // A start turned away keeps nothing locked.
    if (!lock.held()) {
      lock.folder_lock_ = plat::FileLock();
      lock.file_lock_ = plat::FileLock();
    }
    return std::move(lock);
  };

  // The folder first: holding it, this copy is the only one of ours that
  // may mend the lock file.
  lock.folder_lock_ = plat::FileLock::TryTakeFolder(folder);
  // The first lock the file system could not take, when one could not.
  std::string without_locks;
  switch (lock.folder_lock_.failure()) {
    case Failure::kNone:
      break;
    case Failure::kInUse:
      return end(SaveFolderLock::State::kInUse, lock.folder_lock_.reason());
    case Failure::kNoLocks:
      without_locks = lock.folder_lock_.reason();
      break;
    case Failure::kNotAFile:
    case Failure::kError:
      return end(SaveFolderLock::State::kRefused, lock.folder_lock_.reason());
  }

  const std::string path = folder + "dat/my.dat.lock";
  for (int attempt = 0;; ++attempt) {
    lock.file_lock_ = plat::FileLock::TryTake(path);
    const plat::FileLock& file = lock.file_lock_;
    const int error = file.error();
    if (file.held()) break;
    if (file.failure() == Failure::kInUse) {
      return end(SaveFolderLock::State::kInUse, file.reason());
    }
    if (file.failure() == Failure::kNoLocks) {
      if (without_locks.empty()) without_locks = file.reason();
      break;
    }
    // No dat/ folder, or a read-only one: nobody's save can be written
    // there, and the close says why in a box.
    if (error == ENOENT || error == ENOTDIR || error == EROFS) break;
    const bool denied = error == EACCES || error == EPERM;
    if (attempt > 0 || (file.failure() != Failure::kNotAFile && !denied)) {
      return end(SaveFolderLock::State::kRefused, file.reason());
    }
    // Put aside as an unreadable save is, never over an earlier copy, and
    // made anew.
    std::string kept;
    try {
      for (int n = 0; kept.empty(); ++n) {
        std::string bad = path + ".bad";
        if (n > 0) bad += '.' + std::to_string(n);
        if (plat::RenameWithoutReplacing(path, bad)) kept = bad;
      }
    } catch (const plat::FileError& e) {
      // Denied, and nothing there or no right to move it: the folder cannot
      // be written, as above.
      const int moved = e.error();
      if (denied && (moved == ENOENT || moved == EACCES || moved == EPERM || moved == EROFS)) {
        break;
      }
      return end(SaveFolderLock::State::kRefused,
                 file.reason() + ", and cannot be put aside: " + plat::FileCause(moved));
    }
    note(file.reason() + "; it is kept as " + kept + " and a new lock file is made");
  }

  // Only the holder of the lock writes here, so every temporary file found
  // now belongs to a write that was killed.
  if (!without_locks.empty() && lock.file_lock_.held()) {
    // A folder lock that this file system cannot take (as one that makes
    // flock of byte-range locks): the lock file alone guards, as before.
    note(without_locks + "; only dat/my.dat.lock keeps a second copy out");
    without_locks.clear();
  }
  if (without_locks.empty()) {
    RemoveStaleTemporaries(folder);
    return end(SaveFolderLock::State::kHeld, "");
  }
  note(without_locks +
       " (the file system keeps no locks); going on without the lock, so a second copy of the"
       " game on this save is not kept out");
  return end(SaveFolderLock::State::kWithoutLocks, "");
}

SaveFolderLock OpenSaveFolder(const SaveFolder& folder, const std::string& game_folder) {
  if (folder.player_folder) {
    try {
      plat::MakeFolders(folder.path + "dat/");
    } catch (const plat::FolderNotSynced& e) {
      // The folders are there; a power cut soon may lose them, and the
      // save's own sync says so when it fails too.
      std::fprintf(stderr, "driftelle: %s\n", e.what());
    }
  }
  SaveFolderLock lock = LockSaveFolder(folder.path);
  if (!lock.held() || !folder.player_folder || folder.path == game_folder) return lock;
  for (const char* name : {"dat/my.dat", "dat/name.dat"}) {
    const std::string target = folder.path + name;
    if (plat::LookUpName(target) == plat::NameState::kExists) continue;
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
