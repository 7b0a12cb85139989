// One copy of the game per save folder on Windows, and the player's folder
// under %APPDATA%: the folder's lock (a named mutex of the folder's
// identity beside a handle that shares no deletion) and the lock file, what
// the save-folder code says of them, and a save folder made, filled and
// locked under a name beyond ASCII.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "persist/save_folder.h"
#include "system/files.h"
#include "system/windows/win32.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using State = SaveFolderLock::State;
using plat::FileLock;
using plat::win::WidePath;
using testing_support::Exists;
using testing_support::MakeGameRoot;
using testing_support::ReadFile;
using testing_support::RunReplay;
using testing_support::TempDir;
using testing_support::WriteFile;

const char kScript[] = "at 100 key_down 13\nend 200\n";

std::string InUse(const std::string& root) {
  return "driftelle-replay: " + root + ": the save is in use by a running game\n";
}

// Whatever holds a save folder keeps a second copy of the game out, in this
// process or another (the replay tool), until it lets go.
TEST(WindowsSaveFolderLock, EachLockKeepsASecondCopyOutUntilItCloses) {
  struct Holder {
    const char* what;
    // Takes the locks; what it returns holds them while it lives.
    std::function<std::function<void()>(const std::string& root)> take;
    const char* says;  // the second copy's message, after the root
  };
  const Holder holders[] = {
      {"a copy of the game",
       [](const std::string& root) {
         auto lock = std::make_shared<SaveFolderLock>(LockSaveFolder(root));
         EXPECT_EQ(lock->state(), State::kHeld) << lock->message();
         return [lock] { *lock = SaveFolderLock(); };
       },
       ": held by another program"},
      {"the folder's lock alone",
       [](const std::string& root) {
         auto lock = std::make_shared<FileLock>(FileLock::TryTakeFolder(root));
         EXPECT_TRUE(lock->held()) << lock->reason();
         return [lock] { *lock = FileLock(); };
       },
       ": held by another program"},
      {"an older build, which takes the lock file alone",
       [](const std::string& root) {
         auto lock = std::make_shared<FileLock>(FileLock::TryTake(root + "dat/my.dat.lock"));
         EXPECT_TRUE(lock->held()) << lock->reason();
         return [lock] { *lock = FileLock(); };
       },
       "dat/my.dat.lock: held by another program"},
  };
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.what);
    TempDir dir;
    const std::string& root = dir.path();
    MakeGameRoot(root);
    const std::function<void()> release = h.take(root);
    const SaveFolderLock second = LockSaveFolder(root);
    EXPECT_EQ(second.state(), State::kInUse);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.message(), root + h.says);
    const auto r = RunReplay(root, kScript);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stderr_text, InUse(root));
    EXPECT_TRUE(r.lines.empty());

    release();
    EXPECT_EQ(LockSaveFolder(root).state(), State::kHeld);
    const auto after = RunReplay(root, kScript);
    EXPECT_EQ(after.exit_code, 0) << after.stderr_text;
  }
}

// The folder's lock goes by the folder, not by how its path is written, nor
// by the name it has.
TEST(WindowsSaveFolderLock, AnotherSpellingOfTheFolderIsTheSameFolder) {
  TempDir dir;
  const std::string folder = dir.path() + "Save";
  fs::create_directory(folder);
  const FileLock held = FileLock::TryTakeFolder(folder + "/");
  ASSERT_TRUE(held.held()) << held.reason();
  std::string backslashed = folder + "\\";
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  for (const std::string& spelling : {backslashed, dir.path() + "SAVE/", folder + "/./"}) {
    SCOPED_TRACE(spelling);
    const FileLock second = FileLock::TryTakeFolder(spelling);
    EXPECT_EQ(second.failure(), FileLock::Failure::kInUse);
    EXPECT_EQ(second.reason(), spelling + ": held by another program");
  }
  // Windows refuses to rename the folder while the lock's handle, which
  // shares no deletion, is open. Wine renames a folder whatever its handles
  // share, so only the other half is seen here: renamed, it is still held.
  const std::string moved = dir.path() + "Moved";
  if (::MoveFileExW(WidePath(folder).c_str(), WidePath(moved).c_str(), 0)) {
    EXPECT_EQ(FileLock::TryTakeFolder(moved + "/").failure(), FileLock::Failure::kInUse);
  } else {
    EXPECT_TRUE(fs::is_directory(fs::path(WidePath(folder))));
  }
}

// While the game holds it, the lock file can be neither removed (as an
// uninstaller would), renamed nor replaced: Windows refuses each, since the
// lock's handle shares no deletion, and a second copy stays out. Once the
// game lets go, each works, and the next start makes the lock file anew.
TEST(WindowsSaveFolderLock, TheLockFileCannotBeTakenAwayWhileHeld) {
  const struct {
    const char* what;
    std::function<BOOL(const std::wstring& lock)> change;
  } cases[] = {
      {"removed", [](const std::wstring& lock) { return ::DeleteFileW(lock.c_str()); }},
      {"renamed",
       [](const std::wstring& lock) {
         return ::MoveFileExW(lock.c_str(), (lock + L".old").c_str(), 0);
       }},
      {"replaced by another file",
       [](const std::wstring& lock) {
         const std::wstring other = lock + L".other";
         const HANDLE h = ::CreateFileW(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
         ::CloseHandle(h);
         return ::MoveFileExW(other.c_str(), lock.c_str(), MOVEFILE_REPLACE_EXISTING);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string& root = dir.path();
    MakeGameRoot(root);
    const std::wstring lock_file = WidePath(root + "dat/my.dat.lock");
    SaveFolderLock first = LockSaveFolder(root);
    ASSERT_TRUE(first.held()) << first.message();
    EXPECT_FALSE(c.change(lock_file));
    const DWORD code = ::GetLastError();
    EXPECT_TRUE(code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) << code;
    EXPECT_TRUE(Exists(root + "dat/my.dat.lock"));
    EXPECT_EQ(LockSaveFolder(root).state(), State::kInUse);

    first = SaveFolderLock();
    EXPECT_TRUE(c.change(lock_file)) << ::GetLastError();
    const SaveFolderLock next = LockSaveFolder(root);
    EXPECT_EQ(next.state(), State::kHeld) << next.message();
    EXPECT_EQ(next.message(), "");
  }
}

// A folder where the lock file belongs is put aside whole, under a name that
// says so, and a lock file made in its place.
TEST(WindowsSaveFolderLock, AFolderInTheLockFilesPlaceIsPutAside) {
  TempDir dir;
  const std::string& root = dir.path();
  MakeGameRoot(root);
  const std::string lock = root + "dat/my.dat.lock";
  WriteFile(lock + "/inside", "kept");
  const SaveFolderLock first = LockSaveFolder(root);
  EXPECT_EQ(first.state(), State::kHeld);
  EXPECT_EQ(first.message(), lock + ": is a folder, not a lock file; it is kept as " + lock +
                                 ".bad and a new lock file is made");
  EXPECT_EQ(ReadFile(lock + ".bad/inside"), "kept");
  EXPECT_TRUE(fs::is_regular_file(fs::path(WidePath(lock))));
  EXPECT_EQ(LockSaveFolder(root).state(), State::kInUse);
}

// Sets an environment variable of this process for the test's length.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, old, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(old, n);
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// A game folder that the player may not write, or a build that says so,
// keeps the save in %APPDATA%\Driftelle\: chosen from the variable, made,
// filled from the game's own defaults and locked, and the leftovers of a
// killed save removed, under a user name beyond ASCII.
TEST(WindowsSaveFolder, ThePlayersFolderIsUnderAppData) {
  TempDir dir;
  const std::string game = dir.path() + "game/";
  MakeGameRoot(game);
  // As Windows writes it: with backslashes.
  const ScopedVariable appdata(L"APPDATA", WidePath(dir.path() + "ユーザー/AppData/Roaming"));

  EXPECT_EQ(ChooseSaveFolder(game, false).path, game);
  const SaveFolder chosen = ChooseSaveFolder(game, /*force_player_folder=*/true);
  EXPECT_EQ(chosen.path, dir.path() + "ユーザー/AppData/Roaming/Driftelle/");
  EXPECT_TRUE(chosen.player_folder);

  // What a killed save and a killed recording left, and a record of the
  // player's own.
  WriteFile(chosen.path + "dat/my.dat.tmp-48", "half");
  WriteFile(chosen.path + "記録.txt.tmp-47", "half");
  WriteFile(chosen.path + "記録.txt", "whole");
  const SaveFolderLock lock = OpenSaveFolder(chosen, game);
  EXPECT_EQ(lock.state(), State::kHeld) << lock.message();
  EXPECT_EQ(ReadFile(chosen.path + "dat/my.dat"), ReadFile(game + "dat/my.dat"));
  EXPECT_EQ(ReadFile(chosen.path + "dat/name.dat"), ReadFile(game + "dat/name.dat"));
  EXPECT_FALSE(Exists(chosen.path + "dat/my.dat.tmp-48"));
  EXPECT_FALSE(Exists(chosen.path + "記録.txt.tmp-47"));
  EXPECT_EQ(ReadFile(chosen.path + "記録.txt"), "whole");

  const SaveFolderLock second = OpenSaveFolder(chosen, game);
  EXPECT_EQ(second.state(), State::kInUse);
  EXPECT_EQ(second.message(), chosen.path + ": held by another program");
}

}  // namespace
