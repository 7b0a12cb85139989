// The Windows file module held to what files.h promises, by Windows' own
// means: the atomic save against a read-only file, a folder in its place, a
// full disk and a file that another program holds open; the causes in
// glibc's words; names beyond ASCII.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "system/files.h"
#include "system/windows/win32.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using plat::FileError;
using plat::win::Handle;
using plat::win::WidePath;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

fs::path PathOf(const std::string& path) {
  return fs::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// Every file under `folder` with its bytes, as std::filesystem finds them
// (not through the module under test): what a failed save must leave as it
// was, temporary files included.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(PathOf(folder))) {
    const std::string name = Utf8(fs::relative(entry.path(), PathOf(folder)));
    files[name] = entry.is_directory() ? "(folder)" : ReadFile(Utf8(entry.path()));
  }
  return files;
}

// `path` opened as a virus scanner or an indexer opens a file just written:
// for reading, sharing everything but its deletion.
Handle HoldOpen(const std::string& path) {
  return Handle(::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr));
}

DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(WidePath(path).c_str()); }

TEST(WindowsAtomicSave, TheNewBytesTakeTheNameAndNoTemporaryIsLeft) {
  const struct {
    const char* what;
    const char* old_bytes;  // null: no file yet
    DWORD attributes;       // given to the old file
    bool sync;
  } cases[] = {
      {"a new file", nullptr, 0, true},
      {"an older, longer file", "an older and longer save", 0, true},
      {"an older file, without the sync a replay leaves out", "older", 0, false},
      {"a hidden file, which stays hidden", "older", FILE_ATTRIBUTE_HIDDEN, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.path() + "my.dat";
    if (c.old_bytes) WriteFile(path, c.old_bytes);
    if (c.attributes) {
      ASSERT_TRUE(::SetFileAttributesW(WidePath(path).c_str(), c.attributes));
    }
    plat::WriteOptions options;
    options.sync = c.sync;
    plat::WriteFileAtomically(path, "the new save", options);
    EXPECT_EQ(Contents(dir.path()),
              (std::map<std::string, std::string>{{"my.dat", "the new save"}}));
    EXPECT_EQ(AttributesOf(path) & FILE_ATTRIBUTE_HIDDEN, c.attributes & FILE_ATTRIBUTE_HIDDEN);
  }
}

// A save that fails says which file and why, and leaves everything as it
// was: the old file whole, and no temporary file beside it.
TEST(WindowsAtomicSave, AFailureLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char* what;
    const char* name;  // the target, in the test's folder
    // Lays out the folder; what it returns is held open until the save has
    // failed.
    std::function<Handle(const std::string& path)> make;
    int write_fault;  // the errno of a write that fails part-way; 0: none
    const char* says;
    int error;
  };
  const Case cases[] = {
      {"a read-only file", "my.dat",
       [](const std::string& path) {
         WriteFile(path, "old");
         EXPECT_TRUE(::SetFileAttributesW(WidePath(path).c_str(), FILE_ATTRIBUTE_READONLY));
         return Handle();
       },
       0, "access denied", EACCES},
      {"a folder in its place, with a file in it", "my.dat",
       [](const std::string& path) {
         WriteFile(path + "/inside", "kept");
         return Handle();
       },
       0, "Is a directory", EISDIR},
      {"no folder for it", "gone/my.dat", [](const std::string&) { return Handle(); }, 0,
       "no such folder", ENOENT},
      {"a disk that fills up part-way", "my.dat",
       [](const std::string& path) {
         WriteFile(path, "old");
         return Handle();
       },
       ENOSPC, "disk full", ENOSPC},
      // Longer than the retries wait for a scanner: about a second.
      {"a file another program holds open throughout", "my.dat",
       [](const std::string& path) {
         WriteFile(path, "old");
         Handle held = HoldOpen(path);
         EXPECT_TRUE(held);
         return held;
       },
       0, "in use by another program", EBUSY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.path() + c.name;
    Handle held = c.make(path);
    const auto before = Contents(dir.path());
    if (c.write_fault) {
      plat::SetWriteFaultForTesting([&](const std::string&) { return c.write_fault; });
    }
    try {
      plat::WriteFileAtomically(path, "the new save", plat::WriteOptions{});
      ADD_FAILURE() << "saved";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), path + ": " + c.says);
      EXPECT_EQ(e.error(), c.error);
    }
    plat::SetWriteFaultForTesting(nullptr);
    held.Reset();
    EXPECT_EQ(Contents(dir.path()), before);
    // Windows removes no read-only file, so the folder could not go.
    ::SetFileAttributesW(WidePath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A scanner that opens the file for a moment delays the save, and no more.
TEST(WindowsAtomicSave, AFileHeldOpenForAMomentIsSavedOnRetry) {
  TempDir dir;
  const std::string path = dir.path() + "my.dat";
  WriteFile(path, "old");
  Handle held = HoldOpen(path);
  ASSERT_TRUE(held);
  std::thread release([&held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.Reset();
  });
  EXPECT_NO_THROW(plat::WriteFileAtomically(path, "the new save", plat::WriteOptions{}));
  release.join();
  EXPECT_EQ(Contents(dir.path()), (std::map<std::string, std::string>{{"my.dat", "the new save"}}));
}

// The Windows codes that a file operation meets most, as the player reads
// them: the same words as on Linux.
TEST(WindowsFileCauses, CommonCodesReadAsGlibcSaysThem) {
  const struct {
    DWORD code;
    int error;
    const char* cause;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT, "No such file or directory"},
      {ERROR_PATH_NOT_FOUND, ENOENT, "No such file or directory"},
      {ERROR_INVALID_NAME, ENOENT, "No such file or directory"},
      {ERROR_DIRECTORY, ENOTDIR, "Not a directory"},
      {ERROR_ACCESS_DENIED, EACCES, "access denied"},
      {ERROR_PRIVILEGE_NOT_HELD, EPERM, "access denied"},
      {ERROR_WRITE_PROTECT, EROFS, "access denied"},
      {ERROR_SHARING_VIOLATION, EBUSY, "Device or resource busy"},
      {ERROR_LOCK_VIOLATION, EWOULDBLOCK, "Resource temporarily unavailable"},
      {ERROR_DISK_FULL, ENOSPC, "disk full"},
      {ERROR_HANDLE_DISK_FULL, ENOSPC, "disk full"},
      {ERROR_DISK_QUOTA_EXCEEDED, ENOSPC, "disk full"},
      {ERROR_FILE_EXISTS, EEXIST, "File exists"},
      {ERROR_ALREADY_EXISTS, EEXIST, "File exists"},
      {ERROR_DIR_NOT_EMPTY, ENOTEMPTY, "Directory not empty"},
      {ERROR_NOT_SAME_DEVICE, EXDEV, "Invalid cross-device link"},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG, "File name too long"},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE, "Too many open files"},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM, "Cannot allocate memory"},
      {ERROR_INVALID_HANDLE, EBADF, "Bad file descriptor"},
      {ERROR_BROKEN_PIPE, EPIPE, "Broken pipe"},
      {ERROR_NO_DATA, EPIPE, "Broken pipe"},
      {ERROR_CANT_RESOLVE_FILENAME, ELOOP, "Too many levels of symbolic links"},
      {ERROR_NOT_SUPPORTED, EOPNOTSUPP, "Operation not supported"},
      {ERROR_INVALID_PARAMETER, EINVAL, "Invalid argument"},
      {ERROR_CRC, EIO, "Input/output error"},
      {ERROR_OPERATION_ABORTED, EINTR, "Interrupted system call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(plat::win::ErrnoOf(c.code), c.error);
    EXPECT_EQ(plat::FileCause(plat::win::ErrnoOf(c.code)), c.cause);
  }
  // A code that no errno stands for is told by its number.
  const int other = plat::win::ErrnoOf(ERROR_INVALID_EA_NAME);
  EXPECT_EQ(plat::FileCause(other).rfind("Windows error 254", 0), 0u) << plat::FileCause(other);
}

// The same words for what the system really refuses.
TEST(WindowsFileCauses, WhatTheSystemRefusesIsSaidInThoseWords) {
  TempDir dir;
  const std::string& d = dir.path();
  WriteFile(d + "taken", "x");
  fs::create_directory(PathOf(d + "folder"));
  // Opened as a program that shares nothing.
  Handle exclusive(::CreateFileW(WidePath(d + "taken").c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(exclusive);
  const struct {
    std::string path;
    const char* says;
    int error;
  } cases[] = {
      {d + "missing", "No such file or directory", ENOENT},
      {d + "none/missing", "No such file or directory", ENOENT},
      {d + "folder", "Is a directory", EISDIR},
      {d + "taken", "Device or resource busy", EBUSY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      plat::ReadRegularFile(c.path, 1 << 20, "a test");
      ADD_FAILURE() << "read";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), c.path + ": cannot open: " + c.says);
      EXPECT_EQ(e.error(), c.error);
    }
  }
}

// A folder and files named in Japanese, as a player's may be: made, read,
// replaced, listed and locked under those names, which Windows' own wide
// calls find.
TEST(WindowsFileNames, NamesBeyondAsciiGoThroughTheFileModule) {
  TempDir dir;
  const std::string folder = dir.path() + "セーブ/";
  const std::string record = folder + "記録.txt";
  plat::MakeFolders(folder);
  plat::WriteFileAtomically(record, "一回目", plat::WriteOptions{});
  EXPECT_EQ(plat::ReadRegularFile(record, 1024, "a record"), "一回目");
  plat::WriteFileAtomically(record, "二回目", plat::WriteOptions{});
  EXPECT_EQ(plat::ReadRegularFile(record, 1024, "a record"), "二回目");
  EXPECT_FALSE(plat::CreateFileIfAbsent(record, "三", 3));
  EXPECT_TRUE(plat::CreateFileIfAbsent(folder + "名前.dat", "名", 3));
  EXPECT_EQ(plat::LookUpName(record), plat::NameState::kExists);
  EXPECT_EQ(plat::ReadAtFile::Open(record).size(), std::string("二回目").size());

  const std::wstring wide_folder = WidePath(dir.path()) + L"セーブ\\";
  EXPECT_NE(::GetFileAttributesW((wide_folder + L"記録.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(::GetFileAttributesW((wide_folder + L"名前.dat").c_str()), INVALID_FILE_ATTRIBUTES);
  std::vector<std::string> names = plat::NamesIn(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"名前.dat", "記録.txt"}));
  EXPECT_EQ(plat::ReadRegularFile(folder + "名前.dat", 1024, "a name"), "名");

  // What a killed save left goes; the file itself stays.
  WriteFile(record + ".tmp-47", "half");
  plat::RemoveFilesIn(folder,
                      [](std::string_view name) { return plat::IsTemporaryOf(name, "記録.txt"); });
  EXPECT_EQ(Contents(folder),
            (std::map<std::string, std::string>{{"名前.dat", "名"}, {"記録.txt", "二回目"}}));

  plat::FileLock lock = plat::FileLock::TryTake(folder + "記録.lock");
  EXPECT_TRUE(lock.held()) << lock.reason();
  const plat::FileLock second = plat::FileLock::TryTake(folder + "記録.lock");
  EXPECT_EQ(second.failure(), plat::FileLock::Failure::kInUse);
  EXPECT_EQ(second.reason(), folder + "記録.lock: held by another program");
  plat::FileLock folder_lock = plat::FileLock::TryTakeFolder(folder);
  EXPECT_TRUE(folder_lock.held()) << folder_lock.reason();
  EXPECT_EQ(plat::FileLock::TryTakeFolder(folder).failure(), plat::FileLock::Failure::kInUse);
}

}  // namespace
