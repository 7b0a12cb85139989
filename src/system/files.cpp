/*
 * Recognises leftover temporary files by name, forwards pointer-and-size writes to the string_view
 * overload with syncing on, and sorts flock errors into the failures that an unheld FileLock
 * carries.
 */
#include "system/files.h"

#include <cerrno>
#include <utility>

// What the files' code does the same on every system, on top of each
// system's own calls (its files.cpp).

namespace plat {

bool IsTemporaryOf(std::string_view file_name, std::string_view target_name) {
  const std::string prefix = std::string(target_name) + ".tmp-";
  // The <= also turns away a bare "save.tmp-": for target "save", "save.tmp-12" passes,
  // "save.tmp-1a" does not.
  if (file_name.size() <= prefix.size() || file_name.substr(0, prefix.size()) != prefix) {
    return false;
  }
  for (const char c : file_name.substr(prefix.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void WriteFileAtomically(const std::string& path, const void* data, std::size_t size) {
  WriteFileAtomically(path, std::string_view(static_cast<const char*>(data), size),
                      WriteOptions{});
}

FileLock::Failure ClassifyLockError(int error, bool folder) {
  if (error == EWOULDBLOCK) return FileLock::Failure::kInUse;
  if (error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP) {
    return FileLock::Failure::kNoLocks;
  }
  // On a plain file EBADF falls through to kError.
  if (folder && error == EBADF) return FileLock::Failure::kNoLocks;
  return FileLock::Failure::kError;
}

FileLock FileLock::Failed(Failure failure, int error, std::string reason) {
  // No descriptor is ever set here, so held() is false on the result.
  FileLock lock;
  lock.failure_ = failure;
  lock.error_ = error;
  lock.reason_ = std::move(reason);
  return lock;
}

}  // namespace plat
