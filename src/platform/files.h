// Writing files so that a crash, a kill or a full disk never leaves half of
// one: the bytes go to a temporary file beside the target, are synced, and
// only then take the target's name.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace plat {

// The message names the file and the cause.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces `path` with the bytes once they are wholly on disk.
void WriteFileAtomically(const std::string& path, const void* data, std::size_t size);

// Creates `path` with the bytes unless a file of that name exists, in which
// case it is left untouched and false is returned. The new file is linked
// into place, which fails rather than replaces when another writer got
// there first.
bool CreateFileIfAbsent(const std::string& path, const void* data, std::size_t size);

}  // namespace plat
