// Every file the game reads or writes goes through here: reads that refuse
// what is not a plain file (a FIFO in a picture's place would hang the
// game), and writes that never leave half of a file behind: the bytes go to
// a temporary file beside the target, are synced, and only then take the
// target's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The message names the file and the cause. `error()` is the errno behind
// it, 0 when the cause is no system error (too large, not a plain file).
class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& message, int error = 0)
      : std::runtime_error(message), error_(error) {}
  int error() const { return error_; }

 private:
  int error_;
};

// A write whose new file is already in place under its name, but whose
// folder could not be synced: a power cut may still bring back the old file.
class FolderNotSynced : public FileError {
 public:
  using FileError::FileError;
};

// The cause of a failed file operation as the player reads it: "disk full",
// "access denied", else the system's own text.
std::string FileCause(int error);

// Whether `path` names its folder from a root rather than from the working
// folder: "/..." on POSIX; on Windows also "C:/...", "C:\\..." and
// "//server/share/...".
bool IsAbsolutePath(std::string_view path);

// Owns one open descriptor.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor() { Reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

 private:
  int fd_ = -1;
};

// Reads the whole of `path`, links followed. Refuses at once, without
// blocking, anything but a regular file (a FIFO, a device, a folder), and a
// file of more than `max_bytes`, saying it is too large for `kind` ("a
// picture"). Errors: "PATH: cannot open: CAUSE", "PATH: cannot read: CAUSE".
std::string ReadRegularFile(const std::string& path, std::size_t max_bytes,
                            const char* kind);

// A regular file read piece by piece where it is wanted, for a large file
// of which little is used (a font): a mapping would keep resident every
// page that was touched and the pages around it. Errors as ReadRegularFile.
class ReadAtFile {
 public:
  static ReadAtFile Open(const std::string& path);
  std::uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }
  // Up to `count` bytes from `offset` into `out`; fewer only at the end of
  // the file. Throws FileError when the system fails the read.
  std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t count) const;

 private:
  ReadAtFile(std::string path, FileDescriptor fd, std::uint64_t size)
      : path_(std::move(path)), fd_(std::move(fd)), size_(size) {}
  std::string path_;
  FileDescriptor fd_;
  std::uint64_t size_ = 0;
};

// Standard input to its end, up to `max_bytes` (a pipe has no size to look
// at first). Errors: "standard input: cannot read: CAUSE", and "standard
// input: larger than N MB, too large for KIND".
std::string ReadStandardInput(std::size_t max_bytes, const char* kind);

struct WriteOptions {
  // Syncs the file and then its folder, so that the new file survives a
  // power cut. Off only where the file is thrown away anyway (a replay).
  bool sync = true;
};

// Replaces `path` with the bytes once they are wholly on disk; a failure
// leaves the old file as it was and no temporary file behind. A symlink is
// written through: its final target is replaced, in the target's folder,
// and the link stays. A replaced file keeps its permission bits; a file
// that may not be written (mode 444) is refused, not replaced. Errors:
// "PATH: disk full", "PATH: access denied", "PATH: no such folder",
// "PATH: CAUSE".
void WriteFileAtomically(const std::string& path, const void* data, std::size_t size);
void WriteFileAtomically(const std::string& path, std::string_view bytes,
                         const WriteOptions& options);

// Creates `path` with the bytes unless a file of that name exists, in which
// case it is left untouched and false is returned. The new file is linked
// into place, which fails rather than replaces when another writer got
// there first.
bool CreateFileIfAbsent(const std::string& path, const void* data, std::size_t size);

// Where writing `path` really lands: the path with every symlink along the
// last component followed (relative links from their own folder). The
// target need not exist.
std::string ResolveLinks(const std::string& path);

// Whether a name is taken: kExists when anything has it (without
// `follow_links`, a dangling link too), kAbsent when nothing does, kUnknown
// when the system cannot tell (no access to the folder, say).
enum class NameState { kExists, kAbsent, kUnknown };
NameState LookUpName(const std::string& path, bool follow_links = false);

// How this user may use a folder: not there (or not a folder), only read,
// or also make and remove files in it.
enum class FolderUse { kMissing, kReadOnly, kWritable };
FolderUse CheckFolder(const std::string& folder);

// Which file a path names, links followed, as the system tells files apart;
// nullopt when nothing is there.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// The absolute path that writing `path` would land on: the links of its last
// component followed (as ResolveLinks), then the folders on the way resolved
// as far as they exist; the missing rest is added as written, with "." and
// ".." taken by their names.
std::string WhereWritingLands(const std::string& path);

// The names in `folder` ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder);

// Gives `from` the name `to` unless something has that name already;
// returns false then and leaves both alone.
bool RenameWithoutReplacing(const std::string& from, const std::string& to);

// The name of this process's temporary file for `path`, and whether a file
// name is one that a writer of `target_name` (a bare name) left behind.
std::string TemporaryNameFor(const std::string& path);

// Makes `folder` and every missing folder above it (mode 0755 less the
// umask); one that exists already is fine. Each folder made is synced into
// its parent, so that a power cut keeps it, and what is saved inside it;
// FolderNotSynced when a sync fails, once every folder is made.
void MakeFolders(const std::string& folder);

// Removes the files directly in `folder` whose names `stale` picks; a
// folder that cannot be read, or a file that cannot be removed, is left as
// it is. Folders and links are never followed.
void RemoveFilesIn(const std::string& folder,
                   const std::function<bool(std::string_view name)>& stale);
bool IsTemporaryOf(std::string_view file_name, std::string_view target_name);

// Test hook: called once per file written, just before its data is written,
// with the path as the caller gave it; a non-zero result is taken as the
// errno of a failed write. An empty function removes the hook.
void SetWriteFaultForTesting(std::function<int(const std::string& path)> fault);
// Test hook: called before a written file's folder is synced, with that
// folder; a non-zero result fails the sync with that errno.
void SetFolderSyncFaultForTesting(std::function<int(const std::string& folder)> fault);

// A file written as the program goes, for logs that must survive a kill: each
// Write hands its bytes to the system at once, with no buffer of ours, so a
// program killed after a Write has returned has lost none of it.
class AppendFile {
 public:
  AppendFile() = default;
  // Creates `path` or empties it (links followed), mode 0644. A FIFO with
  // nobody reading it is refused at once instead of waited on. Errors:
  // "PATH: cannot open: CAUSE".
  static AppendFile Create(const std::string& path);
  bool is_open() const { return static_cast<bool>(fd_); }
  const std::string& path() const { return path_; }
  // Errors: "PATH: cannot write: CAUSE".
  void Write(std::string_view bytes);

 private:
  FileDescriptor fd_;
  std::string path_;
};

// An exclusive advisory lock (flock) on a file or a folder, held while the
// object lives. flock locks belong to the open file, so a second lock on the
// same file is refused within one process too. A lock that is not held
// says why.
class FileLock {
 public:
  enum class Failure {
    kNone,      // held
    kInUse,     // another open file holds it
    kNoLocks,   // the file system keeps no locks (ENOLCK, EOPNOTSUPP)
    kNotAFile,  // a folder, a symbolic link, a FIFO, ... where the lock file belongs
    kError,     // it cannot be opened, or the lock fails otherwise
  };

  FileLock() = default;
  bool held() const { return static_cast<bool>(fd_); }
  Failure failure() const { return failure_; }
  // The errno behind kNoLocks and kError (and kNotAFile: ELOOP, EISDIR, 0).
  int error() const { return error_; }
  // For the player: "PATH: cannot lock: CAUSE", "PATH: is a folder, not a
  // lock file"; empty when held.
  const std::string& reason() const { return reason_; }

  // Opens or creates the regular file `path` (mode 0644) and takes the lock
  // without waiting. Never opens through a symbolic link, nor a FIFO or a
  // device, nor blocks on one put there meanwhile: those are kNotAFile.
  static FileLock TryTake(const std::string& path);
  // The same lock on the folder itself, through a descriptor of the folder:
  // no removal or renaming of a file inside it frees the lock.
  static FileLock TryTakeFolder(const std::string& folder);

 private:
  static FileLock Failed(Failure failure, int error, std::string reason);
  FileDescriptor fd_;
  Failure failure_ = Failure::kError;
  int error_ = 0;
  std::string reason_;
};

// What a failed flock() means: another holder (kInUse), a file system with
// no locks (kNoLocks), or an error (kError). A folder's descriptor is opened
// for reading only, which a file system that makes its flock() of byte-range
// locks refuses (EBADF): that too is a file system without folder locks.
FileLock::Failure ClassifyLockError(int error, bool folder);

}  // namespace plat

// Files written under the working folder, and throwaway folders.
namespace plat {

// Replaces the file `relative_path` names under the working folder with the
// bytes, atomically as WriteFileAtomically does, but never through a
// symbolic link: each folder on the way and the file itself are opened as
// they are, and a link in any of those places is refused, as are an
// absolute path and a ".." part. Errors: "PATH: cannot write: NAME is a
// symbolic link", "PATH: cannot write: it is a symbolic link", "PATH: Is a
// directory", "PATH: no such folder", "PATH: cannot write: not a regular
// file (a device)", "PATH: CAUSE".
void WriteFileUnder(const std::string& relative_path, std::string_view bytes,
                    const WriteOptions& options = {});

// Makes a new, empty folder of this user's in $TMPDIR (else /tmp) whose name
// starts with `prefix`; returns its path, ending in '/'.
std::string MakeTemporaryFolder(const std::string& prefix);

// Removes `folder` with everything in it, as far as it can; links inside are
// removed, never followed.
void RemoveTree(const std::string& folder);

// RemoveTree for a signal handler: no allocation, only system calls that a
// handler may make. Gives up below a few levels of folders.
void RemoveTreeInHandler(const char* folder);

}  // namespace plat
