#include "system/files.h"

// What the files' code does the same on every system, on top of each
// system's own calls (its files.cpp).

namespace plat {

bool IsTemporaryOf(std::string_view file_name, std::string_view target_name) {
  const std::string prefix = std::string(target_name) + ".tmp-";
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

}  // namespace plat
