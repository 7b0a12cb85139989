/*
 * Takes the running program's folder from the target of Linux's /proc/self/exe link.
 */
#include "system/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace plat {

std::string ExecutableFolder() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) {
      throw std::runtime_error(std::string("/proc/self/exe: cannot read: ") +
                               std::strerror(errno));
    }
    // readlink cuts a long target short without an error, so a full buffer counts as truncated:
    // 4096 bytes back means another try with 8192.
    if (static_cast<size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<size_t>(n));
      return path.substr(0, path.rfind('/') + 1);
    }
    buf.resize(buf.size() * 2);
  }
}

std::string PathForPeople(const std::string& path) { return path; }

}  // namespace plat
