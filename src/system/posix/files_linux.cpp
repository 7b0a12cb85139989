#include "system/files.h"

// The files' services on Linux's own calls rather than POSIX's: a rename
// that refuses to replace (renameat2) and the removal of a folder from a
// signal handler (getdents64, which allocates nothing). The rest is in
// files.cpp, which the web build shares; its C library has neither call, and
// src/system/web/files.cpp does these two without them.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace plat {
namespace {

// A write that finds no folder for its file can only have lost the folder.
[[noreturn]] void FailWrite(const std::string& path, int error) {
  throw FileError(path + ": " +
                      (error == ENOENT || error == ENOTDIR ? "no such folder" : FileCause(error)),
                  error);
}

}  // namespace

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) FailWrite(to, errno);
  // A file system without the flag: look first. Only one copy of the game
  // runs per save folder, so nobody takes the name in between.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) FailWrite(to, errno);
  return true;
}

namespace {

// Empties the folder open as `fd` with getdents64 into a buffer on the
// stack, reading it again from the start until a pass removes nothing.
void EmptyFolderInHandler(int fd, int depth) {
  struct LinuxDirent {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buffer[2048];
  for (bool removed = true; removed;) {
    removed = false;
    if (::lseek(fd, 0, SEEK_SET) != 0) return;
    for (;;) {
      const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* e = reinterpret_cast<const LinuxDirent*>(buffer + at);
        at += e->reclen;
        const char* name = e->name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (::unlinkat(fd, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (depth >= 4) continue;
        const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        EmptyFolderInHandler(sub, depth + 1);
        ::close(sub);
        if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
}

}  // namespace

void RemoveTreeInHandler(const char* folder) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  EmptyFolderInHandler(fd, 0);
  ::close(fd);
  ::rmdir(folder);
}

}  // namespace plat
