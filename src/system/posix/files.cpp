#include "system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace plat {
namespace {

// Linux gives up on a path after 40 links; so do we.
constexpr int kMaxLinks = 40;
constexpr std::size_t kReadChunk = 64 * 1024;

std::function<int(const std::string&)> write_fault;
std::function<int(const std::string&)> folder_sync_fault;

// A write that finds no folder for its file can only have lost the folder.
std::string WriteCause(int error) {
  return error == ENOENT || error == ENOTDIR ? "no such folder" : FileCause(error);
}

// What a file that is not a regular one is, for the message that refuses it.
std::string NotRegular(mode_t mode) {
  const char* what = S_ISFIFO(mode)                     ? " (a FIFO)"
                     : S_ISCHR(mode) || S_ISBLK(mode)   ? " (a device)"
                     : S_ISSOCK(mode)                   ? " (a socket)"
                                                        : "";
  return std::string("not a regular file") + what;
}

[[noreturn]] void FailWrite(const std::string& path, int error) {
  throw FileError(path + ": " + WriteCause(error), error);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const void* data, std::size_t size, int* error) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t put = ::write(fd, bytes + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Removes the temporary file unless told it has taken its final name.
struct TemporaryFile {
  std::string path;
  bool keep = false;
  ~TemporaryFile() {
    if (!keep) ::unlink(path.c_str());
  }
};

// Writes the bytes to a fresh temporary file beside `target` with the
// permission bits `mode` and syncs it when asked; `reported` is the path
// that errors name and the fault hook sees.
void WriteTemporary(const std::string& reported, const TemporaryFile& tmp, mode_t mode,
                    const void* data, std::size_t size, bool sync) {
  FileDescriptor fd(::open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) FailWrite(reported, errno);
  // The creation mode went through the umask; a replaced file keeps its own.
  if (mode != 0 && ::fchmod(fd.get(), mode) != 0) FailWrite(reported, errno);
  if (const int injected = write_fault ? write_fault(reported) : 0) FailWrite(reported, injected);
  int error = 0;
  if (!WriteAll(fd.get(), data, size, &error)) FailWrite(reported, error);
  if (sync && ::fsync(fd.get()) != 0) FailWrite(reported, errno);
  if (::close(fd.Release()) != 0) FailWrite(reported, errno);
}

// The rename of a file lasts only once its folder is on disk too.
void SyncFolder(const std::string& reported, const std::string& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    const int error = errno;
    throw FolderNotSynced(reported + ": cannot sync its folder: " + WriteCause(error), error);
  }
  if (const int injected = folder_sync_fault ? folder_sync_fault(folder) : 0) {
    throw FolderNotSynced(reported + ": cannot sync its folder: " + WriteCause(injected),
                          injected);
  }
  // Some file systems cannot sync a folder (EINVAL); their renames are as
  // durable as they get.
  if (::fsync(dir.get()) != 0 && errno != EINVAL) {
    const int error = errno;
    throw FolderNotSynced(reported + ": cannot sync its folder: " + WriteCause(error), error);
  }
}

}  // namespace

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string FileCause(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "disk full";
    case EACCES:
    case EPERM:
    case EROFS:
      return "access denied";
    default:
      return std::strerror(error);
  }
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

void FileDescriptor::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Opens `path` for reading when it is a regular file; `st` gets its status.
FileDescriptor OpenRegular(const std::string& path, struct stat& st) {
  // Non-blocking, so that a FIFO with no writer is refused below instead of
  // hanging the open; reads of a regular file block all the same.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    const int error = errno;
    throw FileError(path + ": cannot open: " + FileCause(error), error);
  }
  if (::fstat(fd.get(), &st) != 0) {
    const int error = errno;
    throw FileError(path + ": cannot open: " + FileCause(error), error);
  }
  if (S_ISDIR(st.st_mode)) throw FileError(path + ": cannot open: " + FileCause(EISDIR), EISDIR);
  if (!S_ISREG(st.st_mode)) throw FileError(path + ": cannot open: " + NotRegular(st.st_mode));
  return fd;
}

}  // namespace

ReadAtFile ReadAtFile::Open(const std::string& path) {
  struct stat st {};
  FileDescriptor fd = OpenRegular(path, st);
  return ReadAtFile(path, std::move(fd), static_cast<std::uint64_t>(st.st_size));
}

std::size_t ReadAtFile::ReadAt(std::uint64_t offset, void* out, std::size_t count) const {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd_.get(), static_cast<char*>(out) + done, count - done,
                                static_cast<off_t>(offset + done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      throw FileError(path_ + ": cannot read: " + FileCause(error), error);
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::string ReadRegularFile(const std::string& path, std::size_t max_bytes,
                            const char* kind) {
  struct stat st {};
  FileDescriptor fd = OpenRegular(path, st);
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    throw FileError(path + ": file too large for " + kind);
  }

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[kReadChunk];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      throw FileError(path + ": cannot read: " + FileCause(error), error);
    }
    // A file that grows while it is read is held to the same cap.
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
      throw FileError(path + ": file too large for " + kind);
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (::close(fd.Release()) != 0) {
    const int error = errno;
    throw FileError(path + ": cannot close: " + FileCause(error), error);
  }
  return bytes;
}

std::string ResolveLinks(const std::string& path) {
  std::string here = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(here.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return here;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlink(here.c_str(), target.data(), target.size());
    if (n < 0) return here;
    target.resize(static_cast<std::size_t>(n));
    here = target.front() == '/' ? target : FolderOf(here) + "/" + target;
  }
  throw FileError(path + ": " + FileCause(ELOOP), ELOOP);
}

NameState LookUpName(const std::string& path, bool follow_links) {
  struct stat st {};
  const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc == 0) return NameState::kExists;
  return errno == ENOENT ? NameState::kAbsent : NameState::kUnknown;
}

FolderUse CheckFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FolderUse::kMissing;
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? FolderUse::kWritable : FolderUse::kReadOnly;
}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino)};
}

std::string WhereWritingLands(const std::string& path) {
  std::string resolved = ResolveLinks(path);
  if (resolved.empty() || resolved.front() != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return resolved;
    resolved = std::string(cwd) + "/" + resolved;
  }
  // The deepest folder on the way that exists, with its links resolved; the
  // missing rest as written, "." and ".." taken lexically.
  std::vector<std::string> rest;
  std::string head = resolved;
  while (true) {
    while (head.size() > 1 && head.back() == '/') head.pop_back();
    if (char* real = ::realpath(head.c_str(), nullptr)) {
      head = real;
      std::free(real);
      break;
    }
    const std::size_t slash = head.rfind('/');
    if (slash == std::string::npos || head == "/") break;
    rest.push_back(head.substr(slash + 1));
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
  for (auto part = rest.rbegin(); part != rest.rend(); ++part) {
    if (part->empty() || *part == ".") continue;
    if (*part == "..") {
      const std::size_t slash = head.rfind('/');
      head = slash == 0 || slash == std::string::npos ? "/" : head.substr(0, slash);
      continue;
    }
    if (head.back() != '/') head += '/';
    head += *part;
  }
  return head;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string TemporaryNameFor(const std::string& path) {
  // One name per process: two writers of the same file never share one.
  return path + ".tmp-" + std::to_string(::getpid());
}

void WriteFileAtomically(const std::string& path, std::string_view bytes,
                         const WriteOptions& options) {
  const std::string target = ResolveLinks(path);
  mode_t mode = 0;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    // A rename would put a plain file in place of a device or a FIFO (even
    // /dev/null, as root) and fail only for a folder.
    if (S_ISDIR(st.st_mode)) FailWrite(path, EISDIR);
    if (!S_ISREG(st.st_mode)) throw FileError(path + ": cannot write: " + NotRegular(st.st_mode));
    // Root may write anything; a file with no write bit at all was made
    // read-only on purpose, and replacing it would undo that.
    if (S_ISREG(st.st_mode) &&
        ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
      FailWrite(path, EACCES);
    }
    mode = st.st_mode & 07777;
  }
  TemporaryFile tmp{TemporaryNameFor(target)};
  WriteTemporary(path, tmp, mode, bytes.data(), bytes.size(), options.sync);
  if (::rename(tmp.path.c_str(), target.c_str()) != 0) FailWrite(path, errno);
  tmp.keep = true;
  if (options.sync) SyncFolder(path, FolderOf(target));
}

bool CreateFileIfAbsent(const std::string& path, const void* data, std::size_t size) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return false;
  TemporaryFile tmp{TemporaryNameFor(path)};
  WriteTemporary(path, tmp, 0, data, size, /*sync=*/true);
  if (::link(tmp.path.c_str(), path.c_str()) == 0) {
    SyncFolder(path, FolderOf(path));
    return true;
  }
  if (errno == EEXIST) return false;
  // A file system without hard links (FAT says EPERM, Emscripten's EMLINK):
  // look first, then rename. Only one copy of the game runs per save
  // folder, so nobody takes the name in between.
  if (errno != EPERM && errno != EMLINK && errno != ENOSYS && errno != EOPNOTSUPP) {
    FailWrite(path, errno);
  }
  if (::lstat(path.c_str(), &st) == 0) return false;
  if (::rename(tmp.path.c_str(), path.c_str()) != 0) FailWrite(path, errno);
  tmp.keep = true;
  SyncFolder(path, FolderOf(path));
  return true;
}

void SetWriteFaultForTesting(std::function<int(const std::string& path)> fault) {
  write_fault = std::move(fault);
}

void SetFolderSyncFaultForTesting(std::function<int(const std::string& folder)> fault) {
  folder_sync_fault = std::move(fault);
}

AppendFile AppendFile::Create(const std::string& path) {
  // Non-blocking only for the open: a FIFO without a reader then fails
  // with ENXIO instead of hanging the game.
  FileDescriptor fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644));
  if (!fd) {
    const int error = errno;
    throw FileError(path + ": cannot open: " +
                        (error == ENXIO ? std::string("a FIFO that nobody reads") : WriteCause(error)),
                    error);
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    throw FileError(path + ": cannot open: " + FileCause(error), error);
  }
  AppendFile file;
  file.fd_ = std::move(fd);
  file.path_ = path;
  return file;
}

void AppendFile::Write(std::string_view bytes) {
  int error = 0;
  if (!fd_) throw FileError(path_ + ": cannot write: not open");
  if (!WriteAll(fd_.get(), bytes.data(), bytes.size(), &error)) {
    throw FileError(path_ + ": cannot write: " + WriteCause(error), error);
  }
}

namespace {

// What stands where a lock file belongs, for the reason that refuses it.
std::string WhatIsThere(mode_t mode) {
  return S_ISDIR(mode)    ? "a folder"
         : S_ISLNK(mode)  ? "a symbolic link"
         : S_ISFIFO(mode) ? "a FIFO"
         : S_ISSOCK(mode) ? "a socket"
         : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                          : "not a regular file";
}

// Takes the lock without waiting; false with the errno in `error` when not.
bool LockDescriptor(int fd, int* error) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    *error = errno;
    return false;
  }
  return true;
}

}  // namespace

FileLock FileLock::TryTake(const std::string& path) {
  // Looked at first, so that nothing but a plain file is ever opened: a
  // device or a FIFO may do something on open.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Failed(Failure::kNotAFile, 0, path + ": is " + WhatIsThere(st.st_mode) +
                                             ", not a lock file");
  }
  // Whatever is put there meanwhile: a link fails the open (ELOOP), a FIFO
  // does not block it, a terminal does not become ours.
  FileDescriptor fd(::open(path.c_str(),
                           O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                           0644));
  if (!fd) {
    const int error = errno;
    if (error == ELOOP || error == EISDIR) {
      return Failed(Failure::kNotAFile, error,
                    path + ": is " + (error == ELOOP ? "a symbolic link" : "a folder") +
                        ", not a lock file");
    }
    return Failed(Failure::kError, error, path + ": cannot open: " + FileCause(error));
  }
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Failed(Failure::kNotAFile, 0,
                  path + ": is " + WhatIsThere(st.st_mode) + ", not a lock file");
  }
  int error = 0;
  if (!LockDescriptor(fd.get(), &error)) {
    const Failure failure = ClassifyLockError(error, /*folder=*/false);
    return Failed(failure, error,
                  failure == Failure::kInUse ? path + ": held by another program"
                                             : path + ": cannot lock: " + FileCause(error));
  }
  FileLock lock;
  lock.fd_ = std::move(fd);
  lock.failure_ = Failure::kNone;
  return lock;
}

FileLock FileLock::TryTakeFolder(const std::string& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    return Failed(Failure::kError, error, folder + ": cannot open: " + FileCause(error));
  }
  int error = 0;
  if (!LockDescriptor(fd.get(), &error)) {
    const Failure failure = ClassifyLockError(error, /*folder=*/true);
    return Failed(failure, error,
                  failure == Failure::kInUse ? folder + ": held by another program"
                                             : folder + ": cannot lock: " + FileCause(error));
  }
  FileLock lock;
  lock.fd_ = std::move(fd);
  lock.failure_ = Failure::kNone;
  return lock;
}

void MakeFolders(const std::string& folder) {
  const std::string path = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::vector<std::string> made;
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0755) == 0) {
      made.push_back(part);
    } else if (errno != EEXIST) {
      const int error = errno;
      throw FileError(part + ": cannot make the folder: " + FileCause(error), error);
    }
  }
  // A new entry lasts only once its parent is on disk. The folders are
  // there and usable all the same, so all of them are made first.
  for (const std::string& part : made) SyncFolder(part, FolderOf(part));
}

void RemoveFilesIn(const std::string& folder,
                   const std::function<bool(std::string_view name)>& stale) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return;
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* e = ::readdir(d)) {
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    if (stale(e->d_name)) ::unlink((dir + e->d_name).c_str());
  }
  ::closedir(d);
}

std::string ReadStandardInput(std::size_t max_bytes, const char* kind) {
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      throw FileError("standard input: cannot read: " + FileCause(error), error);
    }
    if (text.size() + static_cast<std::size_t>(n) > max_bytes) {
      throw FileError("standard input: larger than " + std::to_string(max_bytes >> 20) +
                      " MB, too large for " + kind);
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace plat

// Files written under the working folder, and throwaway folders.
namespace plat {
namespace {

// A folder opened as it is, never through a link; -1 with errno set. A link,
// or anything but a folder, in its place is ELOOP or ENOTDIR.
int OpenFolderAt(int at, const std::string& name) {
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int error = errno;
  struct stat st {};
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    errno = ELOOP;
  } else {
    errno = error;
  }
  return -1;
}

}  // namespace

void WriteFileUnder(const std::string& relative_path, std::string_view bytes,
                    const WriteOptions& options) {
  const std::string& path = relative_path;
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) {
    throw FileError(path + ": cannot write: not a relative path");
  }
  std::vector<std::string> parts;
  bool names_folder = path.back() == '/';
  for (std::size_t from = 0; from <= path.size();) {
    std::size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    const std::string part = path.substr(from, to - from);
    if (part == "..") throw FileError(path + ": cannot write: \"..\" leaves the folder");
    if (!part.empty() && part != ".") parts.push_back(part);
    if (to == path.size()) names_folder = names_folder || part == ".";
    from = to + 1;
  }
  if (names_folder || parts.empty()) FailWrite(path, EISDIR);

  FileDescriptor folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) FailWrite(path, errno);
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    FileDescriptor next(OpenFolderAt(folder.get(), parts[k]));
    if (!next) {
      const int error = errno;
      if (error == ELOOP) {
        throw FileError(path + ": cannot write: " + parts[k] + " is a symbolic link", error);
      }
      FailWrite(path, error);
    }
    folder = std::move(next);
  }

  const std::string& name = parts.back();
  mode_t mode = 0;
  struct stat st {};
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) {
      throw FileError(path + ": cannot write: it is a symbolic link", ELOOP);
    }
    if (S_ISDIR(st.st_mode)) FailWrite(path, EISDIR);
    if (!S_ISREG(st.st_mode)) throw FileError(path + ": cannot write: " + NotRegular(st.st_mode));
    if ((st.st_mode & 0222) == 0 || ::faccessat(folder.get(), name.c_str(), W_OK, 0) != 0) {
      FailWrite(path, EACCES);
    }
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    FailWrite(path, errno);
  }

  const std::string tmp = TemporaryNameFor(name);
  ::unlinkat(folder.get(), tmp.c_str(), 0);  // one left by an earlier process of this id
  FileDescriptor fd(::openat(folder.get(), tmp.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) FailWrite(path, errno);
  struct Unlink {
    int at;
    const std::string& name;
    bool keep = false;
    ~Unlink() {
      if (!keep) ::unlinkat(at, name.c_str(), 0);
    }
  } unlink_tmp{folder.get(), tmp};
  if (mode != 0 && ::fchmod(fd.get(), mode) != 0) FailWrite(path, errno);
  if (const int injected = write_fault ? write_fault(path) : 0) FailWrite(path, injected);
  int error = 0;
  if (!WriteAll(fd.get(), bytes.data(), bytes.size(), &error)) FailWrite(path, error);
  if (options.sync && ::fsync(fd.get()) != 0) FailWrite(path, errno);
  if (::close(fd.Release()) != 0) FailWrite(path, errno);
  if (::renameat(folder.get(), tmp.c_str(), folder.get(), name.c_str()) != 0) {
    FailWrite(path, errno);
  }
  unlink_tmp.keep = true;
  if (options.sync && ::fsync(folder.get()) != 0 && errno != EINVAL) {
    const int sync_error = errno;
    throw FolderNotSynced(path + ": cannot sync its folder: " + WriteCause(sync_error),
                          sync_error);
  }
}

std::string MakeTemporaryFolder(const std::string& prefix) {
  const char* env = std::getenv("TMPDIR");
  std::string base = env && env[0] == '/' ? env : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string name = base + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(name.data())) {
    const int error = errno;
    throw FileError(base + ": cannot make a folder: " + FileCause(error), error);
  }
  return name + "/";
}

namespace {

// Empties the folder open as `fd` and closes it; links are removed, never
// followed.
void EmptyFolder(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  for (const std::string& name : names) {
    if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
    const int sub = OpenFolderAt(fd, name);
    if (sub < 0) continue;
    EmptyFolder(sub);
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(dir);
}

}  // namespace

void RemoveTree(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  EmptyFolder(fd);
  ::rmdir(folder.c_str());
}

}  // namespace plat
