#include "asset_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace assets {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& cause, int err) {
  throw AssetError(path + ": " + cause + ": " + std::strerror(err));
}

// Writes the bytes to a fresh `tmp` and syncs them to disk.
void WriteTemporary(const std::string& tmp, const std::string& bytes) {
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail(tmp, "cannot create", errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      Fail(tmp, "cannot write", err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    Fail(tmp, "cannot sync", err);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    Fail(tmp, "cannot close", err);
  }
}

}  // namespace

std::string ReadSource(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AssetError(path + ": cannot open: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw AssetError(path + ": cannot read");
  return text.str();
}

void WriteReplacing(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  WriteTemporary(tmp, bytes);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    Fail(path, "cannot replace with " + tmp, err);
  }
}

bool WriteIfAbsent(const std::string& path, const std::string& bytes) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return false;
  const std::string tmp = path + ".tmp";
  WriteTemporary(tmp, bytes);
  const int linked = ::link(tmp.c_str(), path.c_str());
  const int err = errno;
  ::unlink(tmp.c_str());
  if (linked == 0) return true;
  if (err == EEXIST) return false;
  Fail(path, "cannot create from " + tmp, err);
}

void MakeFolder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw AssetError(dir + ": cannot make the folder: " + ec.message());
}

}  // namespace assets
