/*
 * Writes whole files through a synced temporary named path + ".tmp", which then gets the final
 * name by rename, replacing what is there, or by link, which refuses to. System call failures
 * surface as FileError carrying the errno text.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {
namespace {

[[noreturn]] void Fail(const std::string& path, const char* what, int err) {
  throw FileError(path + ": " + what + ": " + std::strerror(err));
}

// Writes the bytes to a fresh `tmp` and syncs them; on failure `tmp` is gone.
void WriteTemporary(const std::string& tmp, const void* data, std::size_t size) {
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail(tmp, "cannot create", errno);
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close and unlink may overwrite errno before Fail reports it.
      const int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      Fail(tmp, "cannot write", err);
    }
    // A write may be partial: if 4 of 10 bytes go out, the next pass offers the remaining 6 from
    // offset 4.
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

void WriteFileAtomically(const std::string& path, const void* data, std::size_t size) {
  const std::string tmp = path + ".tmp";
  WriteTemporary(tmp, data, size);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw FileError(path + ": cannot replace with " + tmp + ": " + std::strerror(err));
  }
}

bool CreateFileIfAbsent(const std::string& path, const void* data, std::size_t size) {
  struct stat st;
  // lstat does not follow links, so even a dangling symlink counts as existing. This only spares a
  // needless write; link below decides.
  if (::lstat(path.c_str(), &st) == 0) return false;
  const std::string tmp = path + ".tmp";
  WriteTemporary(tmp, data, size);
  const int linked = ::link(tmp.c_str(), path.c_str());
  // Taken before unlink, which runs on success too because link leaves the temporary as a second
  // name.
  const int err = errno;
  ::unlink(tmp.c_str());
  if (linked == 0) return true;
  if (err == EEXIST) return false;
  throw FileError(path + ": cannot create from " + tmp + ": " + std::strerror(err));
}

}  // namespace plat
