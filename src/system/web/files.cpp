#include "system/files.h"

// The two services of the files that Linux does with its own calls
// (posix/files_linux.cpp), which Emscripten's C library lacks: renameat2 and
// getdents64. The rest of the files is posix/files.cpp, shared with Linux:
// Emscripten's file systems (the page's in memory, node's real one for the
// replay tool) take its POSIX calls as they are.
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace plat {

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  // No rename that refuses to replace: look first. The program has one
  // thread, and one copy of the game runs per save folder, so nobody takes
  // the name in between.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    throw FileError(
        to + ": " + (error == ENOENT || error == ENOTDIR ? "no such folder" : FileCause(error)),
        error);
  }
  return true;
}

void RemoveTreeInHandler(const char* folder) {
  // No signal interrupts wasm code: a handler runs only when the program
  // raises the signal itself, between two of its own calls, where
  // allocating is safe.
  RemoveTree(folder);
}

}  // namespace plat
