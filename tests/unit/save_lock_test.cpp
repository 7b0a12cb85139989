// One copy of the game per save folder: the folder's own lock and the lock
// file, whatever stands where the lock file belongs, a lock file removed
// while the game runs, the temporary files a killed write leaves, and the
// folders made for the player's data.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "persist/save_folder.h"
#include "system/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using State = SaveFolderLock::State;
using testing_support::Exists;
using testing_support::MakeGameRoot;
using testing_support::ReadFile;
using testing_support::RunReplay;
using testing_support::SaveFile;
using testing_support::TempDir;
using testing_support::WriteFile;

bool IsRegular(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// What stands at dat/my.dat.lock before the start, and what must be found
// after it: the lock file a plain file again, the old thing put aside whole
// under `kept`, and nothing outside the folder touched.
struct LockCase {
  const char* what;
  std::function<void(const std::string& root)> make;
  const char* says;  // part of the notice; empty when there is none
  const char* kept;  // where the old thing went, relative to the root; empty: nowhere
  std::function<void(const std::string& root)> check;
};

TEST(SaveFolderLock, WhateverStandsForTheLockFileOneCopyPlays) {
  const std::string lock = "dat/my.dat.lock";
  const LockCase cases[] = {
      {"no lock file yet", [](const std::string&) {}, "", "", nullptr},
      {"a lock file left by an earlier game", [&](const std::string& r) { WriteFile(r + lock, ""); },
       "", "", nullptr},
      {"a folder, with a file in it",
       [&](const std::string& r) {
         fs::create_directory(r + lock);
         WriteFile(r + lock + "/inside", "kept");
       },
       "is a folder, not a lock file", "dat/my.dat.lock.bad",
       [&](const std::string& r) { EXPECT_EQ(ReadFile(r + lock + ".bad/inside"), "kept"); }},
      {"a symbolic link to a file elsewhere",
       [&](const std::string& r) {
         WriteFile(r + "elsewhere", "not ours");
         fs::create_symlink(r + "elsewhere", r + lock);
       },
       "is a symbolic link", "dat/my.dat.lock.bad",
       [&](const std::string& r) {
         EXPECT_TRUE(IsLink(r + lock + ".bad"));
         EXPECT_EQ(ReadFile(r + "elsewhere"), "not ours");
       }},
      {"a dangling symbolic link",
       [&](const std::string& r) { fs::create_symlink(r + "nowhere", r + lock); },
       "is a symbolic link", "dat/my.dat.lock.bad",
       [&](const std::string& r) {
         EXPECT_TRUE(IsLink(r + lock + ".bad"));
         EXPECT_FALSE(Exists(r + "nowhere"));
       }},
      {"a FIFO, which would hang an open",
       [&](const std::string& r) { ASSERT_EQ(mkfifo((r + lock).c_str(), 0644), 0); },
       "is a FIFO", "dat/my.dat.lock.bad", nullptr},
      {"a folder, with an earlier copy put aside",
       [&](const std::string& r) {
         fs::create_directory(r + lock);
         WriteFile(r + lock + ".bad", "earlier");
       },
       "is a folder", "dat/my.dat.lock.bad.1",
       [&](const std::string& r) { EXPECT_EQ(ReadFile(r + lock + ".bad"), "earlier"); }},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string& root = dir.path();
    MakeGameRoot(root);
    WriteFile(root + "dat/my.dat", SaveFile(1234, 50));
    c.make(root);

    SaveFolderLock first = LockSaveFolder(root);
    EXPECT_EQ(first.state(), State::kHeld) << first.message();
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(IsRegular(root + lock));
    if (*c.says) {
      EXPECT_NE(first.message().find(c.says), std::string::npos) << first.message();
      EXPECT_NE(first.message().find(root + c.kept), std::string::npos) << first.message();
    } else {
      EXPECT_EQ(first.message(), "");
    }
    if (*c.kept) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(root + c.kept))) << c.kept;
    }
    if (c.check) c.check(root);

    // A second taker, even in the same process, is turned away and mends
    // nothing: the lock file stays the one the first holds.
    const struct stat before = [&] {
      struct stat st {};
      lstat((root + lock).c_str(), &st);
      return st;
    }();
    SaveFolderLock second = LockSaveFolder(root);
    EXPECT_EQ(second.state(), State::kInUse);
    EXPECT_FALSE(second.held());
    struct stat after {};
    ASSERT_EQ(lstat((root + lock).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(root + "dat/my.dat"), SaveFile(1234, 50));

    first = SaveFolderLock();
    EXPECT_EQ(LockSaveFolder(root).state(), State::kHeld);
  }
}

// Removing the lock file (an uninstall does) or renaming it frees nothing:
// the folder's own lock still keeps a second copy out. An older build,
// which takes only the lock file, keeps a new one out too.
TEST(SaveFolderLock, TheFolderLockOutlivesTheLockFile) {
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
      {"removed", [](const std::string& lock) { ASSERT_EQ(unlink(lock.c_str()), 0); }},
      {"renamed", [](const std::string& lock) {
         ASSERT_EQ(rename(lock.c_str(), (lock + ".old").c_str()), 0);
       }},
      {"replaced by a folder", [](const std::string& lock) {
         ASSERT_EQ(unlink(lock.c_str()), 0);
         fs::create_directory(lock);
       }},
  };
  for (const auto& [what, change] : cases) {
    SCOPED_TRACE(what);
    TempDir dir;
    MakeGameRoot(dir.path());
    const std::string lock = dir.path() + "dat/my.dat.lock";
    SaveFolderLock first = LockSaveFolder(dir.path());
    ASSERT_TRUE(first.held());
    change(lock);
    EXPECT_EQ(LockSaveFolder(dir.path()).state(), State::kInUse);
    // The replay tool says so in one line and runs nothing.
    const auto r = RunReplay(dir.path(), "at 100 key_down 13\nend 200\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stderr_text,
              "driftelle-replay: " + dir.path() + ": the save is in use by a running game\n");
  }

  TempDir dir;
  MakeGameRoot(dir.path());
  plat::FileLock older = plat::FileLock::TryTake(dir.path() + "dat/my.dat.lock");
  ASSERT_TRUE(older.held());
  EXPECT_EQ(LockSaveFolder(dir.path()).state(), State::kInUse);
  older = plat::FileLock();
  EXPECT_EQ(LockSaveFolder(dir.path()).state(), State::kHeld);
}

// A folder without dat/ holds by the folder's lock alone, as the game always
// played there (and failed at the close); a save folder that is no folder,
// or a lock file that cannot be put aside, is refused with what and where.
TEST(SaveFolderLock, ALockThatCannotBeUsedIsRefusedWithItsReason) {
  {
    TempDir dir;
    SaveFolderLock lock = LockSaveFolder(dir.path());
    EXPECT_EQ(lock.state(), State::kHeld) << lock.message();
    EXPECT_FALSE(Exists(dir.path() + "dat"));
    EXPECT_EQ(LockSaveFolder(dir.path()).state(), State::kInUse);
  }
  {
    TempDir dir;
    WriteFile(dir.path() + "file", "");
    SaveFolderLock lock = LockSaveFolder(dir.path() + "file/");
    EXPECT_EQ(lock.state(), State::kRefused);
    EXPECT_FALSE(lock.held());
    EXPECT_NE(lock.message().find(dir.path() + "file/: cannot open"), std::string::npos)
        << lock.message();
  }
  // A mount point cannot be renamed, not even by root.
  TempDir dir;
  MakeGameRoot(dir.path());
  const std::string lock_path = dir.path() + "dat/my.dat.lock";
  fs::create_directory(lock_path);
  if (mount("tmpfs", lock_path.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{lock_path};
  SaveFolderLock lock = LockSaveFolder(dir.path());
  EXPECT_EQ(lock.state(), State::kRefused);
  EXPECT_EQ(lock.message(), lock_path + ": is a folder, not a lock file, and cannot be put aside: " +
                                plat::FileCause(EBUSY));
  const auto r = RunReplay(dir.path(), "at 100 key_down 13\nend 200\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.stderr_text,
            "driftelle-replay: " + dir.path() + ": the save cannot be locked: " + lock.message() +
                "\n");
  EXPECT_TRUE(r.lines.empty());
}

TEST(SaveFolderLock, AFailedFlockIsInUseNoLocksOrAnError) {
  using F = plat::FileLock::Failure;
  const struct {
    int error;
    bool folder;
    F expected;
  } cases[] = {
      {EWOULDBLOCK, false, F::kInUse}, {EWOULDBLOCK, true, F::kInUse},
      {ENOLCK, false, F::kNoLocks},    {ENOLCK, true, F::kNoLocks},
      {EOPNOTSUPP, false, F::kNoLocks}, {EOPNOTSUPP, true, F::kNoLocks},
      // A read-only descriptor refused by byte-range locks: only a folder's.
      {EBADF, true, F::kNoLocks},      {EBADF, false, F::kError},
      {EIO, false, F::kError},         {EINTR, true, F::kError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.error) + (c.folder ? " folder" : " file"));
    EXPECT_EQ(plat::ClassifyLockError(c.error, c.folder), c.expected);
  }
}

// Every temporary file a write of ours leaves in the save folder goes at the
// next start; the files themselves and anything not ours stay, and a start
// turned away removes nothing.
TEST(SaveFolderLock, TheNextStartRemovesOurTemporaryFiles) {
  const std::vector<std::string> ours = {
      "dat/my.dat.tmp-41",       "dat/name.dat.tmp-42",     "dat/best.rec.tmp-43",
      "dat/last.rec.tmp-44",     "dat/my.dat.bad.tmp-45",   "dat/my.dat.bad.2.tmp-46",
      "記録.txt.tmp-47"};
  const std::vector<std::string> others = {
      "dat/best.rec",         "dat/last.rec",         "dat/my.dat.bad",
      "dat/my.dat.lock.bad",  "dat/best.rec.tmp-4x",  "dat/best.rec.tmp-",
      "dat/notes.txt.tmp-48", "best.rec.tmp-49",      "記録.txt"};
  TempDir dir;
  MakeGameRoot(dir.path());
  for (const auto& name : ours) WriteFile(dir.path() + name, "half");
  for (const auto& name : others) WriteFile(dir.path() + name, "whole");

  plat::FileLock older = plat::FileLock::TryTake(dir.path() + "dat/my.dat.lock");
  EXPECT_EQ(LockSaveFolder(dir.path()).state(), State::kInUse);
  for (const auto& name : ours) EXPECT_TRUE(Exists(dir.path() + name)) << name;
  older = plat::FileLock();

  SaveFolderLock lock = LockSaveFolder(dir.path());
  ASSERT_TRUE(lock.held());
  for (const auto& name : ours) EXPECT_FALSE(Exists(dir.path() + name)) << name;
  for (const auto& name : others) EXPECT_EQ(ReadFile(dir.path() + name), "whole") << name;
}

// Each folder made for the player's data is synced into its parent, the
// ones that were there already are not; a sync that fails says which.
TEST(MakeFolders, SyncsEachNewFolderIntoItsParent) {
  TempDir dir;
  fs::create_directories(dir.path() + "home/.local");
  std::vector<std::string> synced;
  plat::SetFolderSyncFaultForTesting([&synced](const std::string& folder) {
    synced.push_back(folder);
    return 0;
  });
  plat::MakeFolders(dir.path() + "home/.local/share/driftelle/dat/");
  EXPECT_EQ(synced, (std::vector<std::string>{dir.path() + "home/.local",
                                              dir.path() + "home/.local/share",
                                              dir.path() + "home/.local/share/driftelle"}));
  EXPECT_TRUE(fs::is_directory(dir.path() + "home/.local/share/driftelle/dat"));

  synced.clear();
  plat::MakeFolders(dir.path() + "home/.local/share/driftelle/dat");
  EXPECT_TRUE(synced.empty());

  // Every folder is made before a failed sync is told.
  plat::SetFolderSyncFaultForTesting([](const std::string&) { return EIO; });
  try {
    plat::MakeFolders(dir.path() + "home/new/dat/");
    ADD_FAILURE() << "no error";
  } catch (const plat::FolderNotSynced& e) {
    EXPECT_EQ(e.error(), EIO);
    EXPECT_NE(std::string(e.what()).find(dir.path() + "home/new"), std::string::npos) << e.what();
  }
  plat::SetFolderSyncFaultForTesting({});
  EXPECT_TRUE(fs::is_directory(dir.path() + "home/new/dat"));
}

}  // namespace
