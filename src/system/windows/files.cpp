#include "system/files.h"

#include "system/windows/win32.h"

#include <fcntl.h>
#include <io.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace plat {
namespace {

using win::Handle;
using win::LastErrno;
using win::Narrow;
using win::WidePath;
using win::Widen;

// Linux gives up on a path after 40 links; so do we.
constexpr int kMaxLinks = 40;
constexpr DWORD kReadChunk = 64 * 1024;
constexpr DWORD kWriteChunk = 1u << 30;

// A virus scanner or an indexer opens a file just written, without sharing
// its deletion, for a moment: a move that meets one is tried again over
// about a second (the waits between the tries, in ms).
constexpr DWORD kMoveRetryWaits[] = {10, 20, 40, 80, 120, 200, 250, 300};

std::function<int(const std::string&)> write_fault;
std::function<int(const std::string&)> folder_sync_fault;

// A write that finds no folder for its file can only have lost the folder;
// one that meets a sharing violation, another program's open handle.
std::string WriteCause(int error) {
  if (error == ENOENT || error == ENOTDIR) return "no such folder";
  if (error == EBUSY) return "in use by another program";
  return FileCause(error);
}

// What a file that is not a regular one is, for the message that refuses it,
// from its handle's type.
std::string NotRegular(DWORD type) {
  const char* what = type == FILE_TYPE_PIPE   ? " (a FIFO)"
                     : type == FILE_TYPE_CHAR ? " (a device)"
                                              : "";
  return std::string("not a regular file") + what;
}

[[noreturn]] void FailWrite(const std::string& path, int error) {
  throw FileError(path + ": " + WriteCause(error), error);
}

std::size_t LastSlash(const std::string& path) { return path.find_last_of("/\\"); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = LastSlash(path);
  if (slash == std::string::npos) return ".";
  const std::size_t root = win::RootLength(path);
  return slash + 1 <= root ? path.substr(0, root) : path.substr(0, slash);
}

// Opens `path` for looking at it only (links followed); folders open too.
Handle OpenToLook(const std::string& path, DWORD flags = 0) {
  return Handle(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

bool WriteAll(HANDLE h, const void* data, std::size_t size, int* error) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t done = 0; done < size;) {
    DWORD put = 0;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(size - done, kWriteChunk));
    if (!::WriteFile(h, bytes + done, count, &put, nullptr)) {
      *error = LastErrno();
      return false;
    }
    if (put == 0) {
      *error = EIO;
      return false;
    }
    done += put;
  }
  return true;
}

// The attributes that a replaced file hands on to the file that replaces it.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Gives the open file `attributes` (0: leaves them as made).
bool SetAttributes(HANDLE h, DWORD attributes, int* error) {
  if (attributes == 0) return true;
  FILE_BASIC_INFO info{};
  info.FileAttributes = attributes;
  if (::SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) return true;
  *error = LastErrno();
  return false;
}

// Removes the temporary file unless told it has taken its final name.
struct TemporaryFile {
  std::wstring path;
  bool keep = false;
  ~TemporaryFile() {
    if (!keep) ::DeleteFileW(path.c_str());
  }
};

// Writes the bytes to a fresh temporary file with the attributes
// `attributes` and flushes it to the disk when asked; `reported` is the
// path that errors name and the fault hook sees.
void WriteTemporary(const std::string& reported, const TemporaryFile& tmp, DWORD attributes,
                    const void* data, std::size_t size, bool sync) {
  // One left by an earlier process of this id: a hidden one would refuse
  // to be created over.
  ::DeleteFileW(tmp.path.c_str());
  Handle file(::CreateFileW(tmp.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) FailWrite(reported, LastErrno());
  int error = 0;
  if (!SetAttributes(file.get(), attributes, &error)) FailWrite(reported, error);
  if (const int injected = write_fault ? write_fault(reported) : 0) FailWrite(reported, injected);
  if (!WriteAll(file.get(), data, size, &error)) FailWrite(reported, error);
  if (sync && !::FlushFileBuffers(file.get())) FailWrite(reported, LastErrno());
  if (!::CloseHandle(file.Release())) FailWrite(reported, LastErrno());
}

// MoveFileExW, tried again while something else has one of the files open
// (`retry_denied`: also while it reads as access denied, which is how a
// scanner's open handle on the replaced file shows). False with the
// Windows error in `code`.
bool MoveTrying(const std::wstring& from, const std::wstring& to, DWORD flags, bool retry_denied,
                DWORD* code) {
  for (std::size_t attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
    *code = ::GetLastError();
    const bool busy =
        *code == ERROR_SHARING_VIOLATION || (retry_denied && *code == ERROR_ACCESS_DENIED);
    if (!busy || attempt == std::size(kMoveRetryWaits)) return false;
    ::Sleep(kMoveRetryWaits[attempt]);
  }
}

// The errno of a move that MoveTrying gave up on. A file that another
// program holds open without sharing its deletion refuses to be replaced
// as "access denied", which it is not: it is in use, and said so.
int MoveErrno(DWORD code, const std::wstring& to) {
  if (code == ERROR_ACCESS_DENIED) {
    Handle h(::CreateFileW(
        to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h && ::GetLastError() == ERROR_SHARING_VIOLATION) return EBUSY;
  }
  return win::ErrnoOf(code);
}

// Flushes what Windows holds of a folder's entries; false with the errno in
// `error`. A file system that cannot flush a folder (or will not for this
// user) says so, and its entries are as lasting as they get: that is no
// failure.
bool FlushFolder(const std::wstring& folder, int* error) {
  Handle dir(::CreateFileW(folder.c_str(), FILE_WRITE_DATA | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  DWORD code = ERROR_SUCCESS;
  if (!dir) {
    code = ::GetLastError();
  } else if (!::FlushFileBuffers(dir.get())) {
    code = ::GetLastError();
  }
  switch (code) {
    case ERROR_SUCCESS:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
      return true;
    default:
      *error = win::ErrnoOf(code);
      return false;
  }
}

// The move of a file lasts once its folder is on disk too; the move itself
// was made with write-through.
void SyncFolder(const std::string& reported, const std::string& folder) {
  if (const int injected = folder_sync_fault ? folder_sync_fault(folder) : 0) {
    throw FolderNotSynced(reported + ": cannot sync its folder: " + WriteCause(injected),
                          injected);
  }
  int error = 0;
  if (!FlushFolder(WidePath(folder), &error)) {
    throw FolderNotSynced(reported + ": cannot sync its folder: " + WriteCause(error), error);
  }
}

// The file's attributes, identity and size as its handle gives them.
bool InfoOf(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return ::GetFileInformationByHandle(h, info) != 0;
}

// glibc's own words for the causes a file operation meets, so that a
// message reads the same on both systems.
const char* GlibcText(int error) {
  switch (error) {
    case EPERM: return "Operation not permitted";
    case ENOENT: return "No such file or directory";
    case EINTR: return "Interrupted system call";
    case EIO: return "Input/output error";
    case ENXIO: return "No such device or address";
    case EBADF: return "Bad file descriptor";
    case EAGAIN: return "Resource temporarily unavailable";
    case ENOMEM: return "Cannot allocate memory";
    case EACCES: return "Permission denied";
    case EBUSY: return "Device or resource busy";
    case EEXIST: return "File exists";
    case EXDEV: return "Invalid cross-device link";
    case ENODEV: return "No such device";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case EINVAL: return "Invalid argument";
    case EMFILE: return "Too many open files";
    case EFBIG: return "File too large";
    case ENOSPC: return "No space left on device";
    case ESPIPE: return "Illegal seek";
    case EROFS: return "Read-only file system";
    case EMLINK: return "Too many links";
    case EPIPE: return "Broken pipe";
    case ENAMETOOLONG: return "File name too long";
    case ENOLCK: return "No locks available";
    case ENOSYS: return "Function not implemented";
    case ENOTEMPTY: return "Directory not empty";
    case ELOOP: return "Too many levels of symbolic links";
    case EWOULDBLOCK: return "Resource temporarily unavailable";
    case EOPNOTSUPP: return "Operation not supported";
    case ENOTSUP: return "Operation not supported";
    case ETXTBSY: return "Text file busy";
    case ETIMEDOUT: return "Connection timed out";
    default: return nullptr;
  }
}

// Windows' own text for an error code no errno stands for.
std::string WindowsText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0) {
    n = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  }
  std::string out = "Windows error " + std::to_string(code);
  if (n != 0 && text != nullptr) {
    std::wstring said(text, n);
    while (!said.empty() && (said.back() == L'\r' || said.back() == L'\n' ||
                             said.back() == L' ' || said.back() == L'.')) {
      said.pop_back();
    }
    if (!said.empty()) out += " (" + Narrow(said) + ")";
  }
  if (text != nullptr) ::LocalFree(text);
  return out;
}

}  // namespace

bool IsAbsolutePath(std::string_view path) { return win::IsAbsolute(path); }

std::string FileCause(int error) {
  switch (error) {
    case ENOSPC:
      return "disk full";
    case EACCES:
    case EPERM:
    case EROFS:
      return "access denied";
    default:
      break;
  }
  if (error >= win::kWindowsErrorBase) {
    return WindowsText(static_cast<DWORD>(error - win::kWindowsErrorBase));
  }
  if (const char* text = GlibcText(error)) return text;
  return "Unknown error " + std::to_string(error);
}

// A descriptor here is one of the C runtime's, each standing for one
// handle of Windows' that it closes with itself. A folder lock holds a
// second handle beside its descriptor, closed with it.
namespace {

std::mutex companions_mu;

std::vector<std::pair<int, HANDLE>>& Companions() {
  // Never destroyed: descriptors may close while statics go.
  static auto* companions = new std::vector<std::pair<int, HANDLE>>;
  return *companions;
}

void AddCompanion(int fd, HANDLE h) {
  std::lock_guard lock(companions_mu);
  Companions().emplace_back(fd, h);
}

void CloseCompanion(int fd) {
  HANDLE h = nullptr;
  {
    std::lock_guard lock(companions_mu);
    auto& all = Companions();
    for (auto it = all.begin(); it != all.end(); ++it) {
      if (it->first == fd) {
        h = it->second;
        all.erase(it);
        break;
      }
    }
  }
  if (h != nullptr) ::CloseHandle(h);
}

// A descriptor for the handle, which it then owns; an empty one when the
// runtime has no descriptor left (errno EMFILE).
FileDescriptor Adopt(Handle h, int flags = 0) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h.get()), flags);
  if (fd < 0) {
    errno = EMFILE;
    return FileDescriptor();
  }
  h.Release();
  return FileDescriptor(fd);
}

HANDLE HandleOf(const FileDescriptor& fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

void FileDescriptor::Reset() {
  if (fd_ >= 0) {
    CloseCompanion(fd_);
    ::_close(fd_);
  }
  fd_ = -1;
}

namespace {

// Opens `path` for reading when it is a regular file, links followed; `size`
// gets its size. A folder opens too, to be refused as one.
FileDescriptor OpenRegular(const std::string& path, std::uint64_t* size) {
  Handle h(::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) {
    const int error = LastErrno();
    throw FileError(path + ": cannot open: " + FileCause(error), error);
  }
  const DWORD type = ::GetFileType(h.get());
  if (type != FILE_TYPE_DISK) throw FileError(path + ": cannot open: " + NotRegular(type));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!InfoOf(h.get(), &info)) {
    const int error = LastErrno();
    throw FileError(path + ": cannot open: " + FileCause(error), error);
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    throw FileError(path + ": cannot open: " + FileCause(EISDIR), EISDIR);
  }
  *size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  FileDescriptor fd = Adopt(std::move(h), _O_RDONLY);
  if (!fd) throw FileError(path + ": cannot open: " + FileCause(EMFILE), EMFILE);
  return fd;
}

}  // namespace

ReadAtFile ReadAtFile::Open(const std::string& path) {
  std::uint64_t size = 0;
  FileDescriptor fd = OpenRegular(path, &size);
  return ReadAtFile(path, std::move(fd), size);
}

std::size_t ReadAtFile::ReadAt(std::uint64_t offset, void* out, std::size_t count) const {
  const HANDLE h = HandleOf(fd_);
  std::size_t done = 0;
  while (done < count) {
    // The offset goes with each read, as pread's does: no shared position.
    OVERLAPPED at{};
    const std::uint64_t from = offset + done;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, kWriteChunk));
    if (!::ReadFile(h, static_cast<char*>(out) + done, want, &got, &at)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_HANDLE_EOF) break;
      const int error = win::ErrnoOf(code);
      throw FileError(path_ + ": cannot read: " + FileCause(error), error);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::string ReadRegularFile(const std::string& path, std::size_t max_bytes,
                            const char* kind) {
  std::uint64_t size = 0;
  FileDescriptor fd = OpenRegular(path, &size);
  if (size > max_bytes) throw FileError(path + ": file too large for " + kind);

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  std::string buffer(kReadChunk, '\0');
  const HANDLE h = HandleOf(fd);
  while (true) {
    DWORD got = 0;
    if (!::ReadFile(h, buffer.data(), kReadChunk, &got, nullptr)) {
      const int error = LastErrno();
      throw FileError(path + ": cannot read: " + FileCause(error), error);
    }
    if (got == 0) break;
    // A file that grows while it is read is held to the same cap.
    if (bytes.size() + got > max_bytes) throw FileError(path + ": file too large for " + kind);
    bytes.append(buffer.data(), got);
  }
  if (::_close(fd.Release()) != 0) {
    const int error = EIO;
    throw FileError(path + ": cannot close: " + FileCause(error), error);
  }
  return bytes;
}

namespace {

// What a reparse point holds when it is a link (a symbolic link, or a
// junction): the path it points at, and whether that is relative to the
// link's own folder.
struct LinkTarget {
  std::string path;
  bool relative = false;
};

// The layout of FSCTL_GET_REPARSE_POINT's answer for the two kinds of link.
struct ReparseHeader {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
};

// The link's target when `path` itself (not what it points at) is a link;
// nullopt when it is anything else or cannot be read.
std::optional<LinkTarget> ReadLink(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return std::nullopt;
  }
  Handle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr));
  if (!h) return std::nullopt;
  alignas(8) static thread_local unsigned char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD got = 0;
  if (!::DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer,
                         &got, nullptr) ||
      got < sizeof(ReparseHeader)) {
    return std::nullopt;
  }
  ReparseHeader head;
  std::memcpy(&head, buffer, sizeof head);
  std::size_t names_at = sizeof head;
  bool relative = false;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    ULONG flags = 0;
    if (got < sizeof head + sizeof flags) return std::nullopt;
    std::memcpy(&flags, buffer + sizeof head, sizeof flags);
    relative = (flags & 1) != 0;  // SYMLINK_FLAG_RELATIVE
    names_at += sizeof flags;
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return std::nullopt;
  }
  const auto name = [&](WORD offset, WORD length) -> std::optional<std::wstring> {
    if (names_at + offset + length > got || length % 2 != 0) return std::nullopt;
    std::wstring text(length / 2, L'\0');
    std::memcpy(text.data(), buffer + names_at + offset, length);
    return text;
  };
  std::optional<std::wstring> target = name(head.print_offset, head.print_length);
  if (!target || target->empty()) {
    target = name(head.substitute_offset, head.substitute_length);
    if (!target) return std::nullopt;
    // The NT form of a path: "\??\C:\..." or "\??\UNC\server\...".
    if (target->rfind(L"\\??\\UNC\\", 0) == 0) {
      *target = L"\\\\" + target->substr(8);
    } else if (target->rfind(L"\\??\\", 0) == 0) {
      target->erase(0, 4);
    }
  }
  if (target->empty()) return std::nullopt;
  return LinkTarget{win::PathFromSystem(*target), relative};
}

// The path Windows resolves `path` to (every link and folder on the way),
// when something is there.
std::optional<std::string> FinalPath(const std::string& path) {
  Handle h = OpenToLook(path);
  if (!h) return std::nullopt;
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < out.size()) {
      out.resize(n);
      return win::PathFromSystem(out);
    }
    out.resize(n + 1);
  }
}

}  // namespace

std::string ResolveLinks(const std::string& path) {
  std::string here = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    const std::optional<LinkTarget> link = ReadLink(here);
    if (!link) return here;
    here = link->relative || !win::IsAbsolute(link->path) ? FolderOf(here) + "/" + link->path
                                                          : link->path;
  }
  throw FileError(path + ": " + FileCause(ELOOP), ELOOP);
}

NameState LookUpName(const std::string& path, bool follow_links) {
  if (follow_links) {
    if (OpenToLook(path)) return NameState::kExists;
  } else if (::GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return NameState::kExists;
  }
  return LastErrno() == ENOENT ? NameState::kAbsent : NameState::kUnknown;
}

FolderUse CheckFolder(const std::string& folder) {
  Handle h = OpenToLook(folder);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !InfoOf(h.get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return FolderUse::kMissing;
  }
  h.Reset();
  // Windows' access checks would answer from the read-only flag, which
  // folders ignore, and not from the folder's access control list; making
  // a file there, and having it removed, is the one sure test.
  const std::string base = folder.empty() || win::IsSlash(folder.back()) ? folder : folder + "/";
  static std::atomic<unsigned> probes{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string probe = base + ".driftelle-write-test-" +
                              std::to_string(::GetCurrentProcessId()) + "-" +
                              std::to_string(probes++);
    Handle made(::CreateFileW(WidePath(probe).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                              CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                                  FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr));
    if (made) return FolderUse::kWritable;
    switch (::GetLastError()) {
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        continue;
      // A full disk refuses the file, not the folder: the save then says
      // the disk is full, as on Linux.
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
      case ERROR_DISK_QUOTA_EXCEEDED:
        return FolderUse::kWritable;
      default:
        return FolderUse::kReadOnly;
    }
  }
  return FolderUse::kReadOnly;
}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  Handle h = OpenToLook(path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !InfoOf(h.get(), &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::string WhereWritingLands(const std::string& path) {
  std::string resolved = ResolveLinks(path);
  if (!win::IsAbsolute(resolved)) {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring cwd(n, L'\0');
    const DWORD got = ::GetCurrentDirectoryW(n, cwd.data());
    if (got == 0 || got >= n) return resolved;
    cwd.resize(got);
    std::string base = win::PathFromSystem(cwd);
    if (!win::IsSlash(base.back())) base += '/';
    resolved = base + resolved;
  }
  for (char& c : resolved) {
    if (c == '\\') c = '/';
  }
  // The deepest folder on the way that exists, as Windows resolves it; the
  // missing rest as written, "." and ".." taken by their names.
  std::vector<std::string> rest;
  std::string head = resolved;
  while (true) {
    const std::size_t root = win::RootLength(head);
    while (head.size() > root && head.back() == '/') head.pop_back();
    if (std::optional<std::string> real = FinalPath(head)) {
      head = *std::move(real);
      break;
    }
    const std::size_t slash = head.rfind('/');
    if (slash == std::string::npos || head.size() <= root) break;
    rest.push_back(head.substr(slash + 1));
    head = slash + 1 <= root ? head.substr(0, root) : head.substr(0, slash);
  }
  for (auto part = rest.rbegin(); part != rest.rend(); ++part) {
    if (part->empty() || *part == ".") continue;
    if (*part == "..") {
      const std::size_t root = win::RootLength(head);
      const std::size_t slash = head.rfind('/');
      if (slash != std::string::npos && head.size() > root) {
        head = slash + 1 <= root ? head.substr(0, root) : head.substr(0, slash);
      }
      continue;
    }
    if (head.empty() || head.back() != '/') head += '/';
    head += *part;
  }
  return head;
}

namespace {

// Calls `each` with every entry of `folder` but "." and "..".
template <typename Each>
bool ForEachEntry(const std::string& folder, Each&& each) {
  const std::string pattern =
      folder.empty() || win::IsSlash(folder.back()) ? folder + "*" : folder + "/*";
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileExW(WidePath(pattern).c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    each(entry);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return true;
}

}  // namespace

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
    names.push_back(Narrow(entry.cFileName));
  });
  return names;
}

std::string TemporaryNameFor(const std::string& path) {
  // One name per process: two writers of the same file never share one.
  return path + ".tmp-" + std::to_string(::GetCurrentProcessId());
}

void WriteFileAtomically(const std::string& path, std::string_view bytes,
                         const WriteOptions& options) {
  const std::string target = ResolveLinks(path);
  DWORD kept = 0;
  if (Handle h = OpenToLook(target)) {
    // A move would put a plain file in place of a device's name and fail
    // only for a folder.
    const DWORD type = ::GetFileType(h.get());
    if (type != FILE_TYPE_DISK) throw FileError(path + ": cannot write: " + NotRegular(type));
    BY_HANDLE_FILE_INFORMATION info{};
    if (InfoOf(h.get(), &info)) {
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) FailWrite(path, EISDIR);
      // A file made read-only was made so on purpose; replacing it would
      // undo that.
      if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) FailWrite(path, EACCES);
      kept = info.dwFileAttributes & kKeptAttributes;
    }
  }
  TemporaryFile tmp{WidePath(TemporaryNameFor(target))};
  WriteTemporary(path, tmp, kept, bytes.data(), bytes.size(), options.sync);
  DWORD code = 0;
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (options.sync ? MOVEFILE_WRITE_THROUGH : 0);
  if (!MoveTrying(tmp.path, WidePath(target), flags, /*retry_denied=*/true, &code)) {
    FailWrite(path, MoveErrno(code, WidePath(target)));
  }
  tmp.keep = true;
  if (options.sync) SyncFolder(path, FolderOf(target));
}

bool CreateFileIfAbsent(const std::string& path, const void* data, std::size_t size) {
  if (::GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  TemporaryFile tmp{WidePath(TemporaryNameFor(path))};
  WriteTemporary(path, tmp, 0, data, size, /*sync=*/true);
  // A move that may not replace fails rather than replaces when another
  // writer got there first.
  DWORD code = 0;
  if (MoveTrying(tmp.path, WidePath(path), MOVEFILE_WRITE_THROUGH, /*retry_denied=*/false,
                 &code)) {
    tmp.keep = true;
    SyncFolder(path, FolderOf(path));
    return true;
  }
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  FailWrite(path, win::ErrnoOf(code));
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  DWORD code = 0;
  if (MoveTrying(WidePath(from), WidePath(to), 0, /*retry_denied=*/false, &code)) return true;
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  FailWrite(to, win::ErrnoOf(code));
}

void SetWriteFaultForTesting(std::function<int(const std::string& path)> fault) {
  write_fault = std::move(fault);
}

void SetFolderSyncFaultForTesting(std::function<int(const std::string& folder)> fault) {
  folder_sync_fault = std::move(fault);
}

AppendFile AppendFile::Create(const std::string& path) {
  // Others may read (and remove) the log while it is written.
  Handle h(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    const DWORD code = ::GetLastError();
    const int error = win::ErrnoOf(code);
    throw FileError(path + ": cannot open: " +
                        (code == ERROR_PIPE_BUSY ? std::string("a FIFO that nobody reads")
                                                 : WriteCause(error)),
                    error);
  }
  // Emptied as O_TRUNC would; CREATE_ALWAYS would refuse a hidden file.
  if (::GetFileType(h.get()) == FILE_TYPE_DISK && !::SetEndOfFile(h.get())) {
    const int error = LastErrno();
    throw FileError(path + ": cannot open: " + FileCause(error), error);
  }
  AppendFile file;
  file.fd_ = Adopt(std::move(h));
  if (!file.fd_) throw FileError(path + ": cannot open: " + FileCause(EMFILE), EMFILE);
  file.path_ = path;
  return file;
}

void AppendFile::Write(std::string_view bytes) {
  int error = 0;
  if (!fd_) throw FileError(path_ + ": cannot write: not open");
  if (!WriteAll(HandleOf(fd_), bytes.data(), bytes.size(), &error)) {
    throw FileError(path_ + ": cannot write: " + WriteCause(error), error);
  }
}

namespace {

// What stands where a lock file belongs, for the reason that refuses it.
std::string WhatIsThere(DWORD attributes, DWORD type) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "a symbolic link";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder";
  if (type == FILE_TYPE_PIPE) return "a FIFO";
  if (type == FILE_TYPE_CHAR) return "a device";
  return "not a regular file";
}

}  // namespace

FileLock FileLock::TryTake(const std::string& path) {
  const std::wstring wide = WidePath(path);
  // Looked at first, so that nothing but a plain file is ever opened.
  const DWORD before = ::GetFileAttributesW(wide.c_str());
  if (before != INVALID_FILE_ATTRIBUTES &&
      (before & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    return Failed(Failure::kNotAFile, (before & FILE_ATTRIBUTE_REPARSE_POINT) ? ELOOP : EISDIR,
                  path + ": is " + WhatIsThere(before, FILE_TYPE_DISK) + ", not a lock file");
  }
  // No sharing of its deletion: while this copy holds the file, nothing
  // removes or renames it. A link put there meanwhile is opened as itself,
  // and refused below.
  Handle h(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) {
    const int error = LastErrno();
    return Failed(Failure::kError, error, path + ": cannot open: " + FileCause(error));
  }
  const DWORD type = ::GetFileType(h.get());
  BY_HANDLE_FILE_INFORMATION info{};
  if (type != FILE_TYPE_DISK || !InfoOf(h.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    return Failed(Failure::kNotAFile, 0,
                  path + ": is " + WhatIsThere(info.dwFileAttributes, type) + ", not a lock file");
  }
  OVERLAPPED whole{};
  if (!::LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &whole)) {
    const int error = LastErrno();
    const Failure failure = ClassifyLockError(error, /*folder=*/false);
    return Failed(failure, error,
                  failure == Failure::kInUse ? path + ": held by another program"
                                             : path + ": cannot lock: " + FileCause(error));
  }
  FileLock lock;
  lock.fd_ = Adopt(std::move(h));
  if (!lock.fd_) return Failed(Failure::kError, EMFILE, path + ": cannot open: " + FileCause(EMFILE));
  lock.failure_ = Failure::kNone;
  return lock;
}

FileLock FileLock::TryTakeFolder(const std::string& folder) {
  // A handle on the folder that does not share its deletion: while it is
  // held the folder can be neither removed nor renamed, whatever happens to
  // the files in it. Reading and writing in it stay open to everyone.
  Handle h(::CreateFileW(WidePath(folder).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) {
    const int error = LastErrno();
    return Failed(Failure::kError, error, folder + ": cannot open: " + FileCause(error));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!InfoOf(h.get(), &info)) {
    const int error = LastErrno();
    return Failed(Failure::kError, error, folder + ": cannot open: " + FileCause(error));
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Failed(Failure::kError, ENOTDIR, folder + ": cannot open: " + FileCause(ENOTDIR));
  }
  // Windows locks no folder itself. Which copy holds it is told by a named
  // mutex of the session, named after the folder's identity (its volume and
  // index, so that two spellings of one folder meet): the name exists as
  // long as a holder's handle is open, and the system closes that handle
  // when its process ends, however it ends.
  char name[96];
  std::snprintf(name, sizeof name, "Local\\Driftelle.folder-lock.%08lx.%08lx%08lx",
                static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow));
  Handle mutex(::CreateMutexW(nullptr, FALSE, Widen(name).c_str()));
  if (!mutex) {
    const DWORD code = ::GetLastError();
    // Another user's holder, whose mutex this user may not open.
    if (code == ERROR_ACCESS_DENIED) {
      return Failed(Failure::kInUse, EWOULDBLOCK, folder + ": held by another program");
    }
    const int error = win::ErrnoOf(code);
    return Failed(Failure::kError, error, folder + ": cannot lock: " + FileCause(error));
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    return Failed(Failure::kInUse, EWOULDBLOCK, folder + ": held by another program");
  }
  FileLock lock;
  lock.fd_ = Adopt(std::move(h));
  if (!lock.fd_) {
    return Failed(Failure::kError, EMFILE, folder + ": cannot open: " + FileCause(EMFILE));
  }
  AddCompanion(lock.fd_.get(), mutex.Release());
  lock.failure_ = Failure::kNone;
  return lock;
}

void MakeFolders(const std::string& folder) {
  const std::string path =
      folder.empty() || win::IsSlash(folder.back()) ? folder : folder + "/";
  std::vector<std::string> made;
  const std::size_t root = win::RootLength(path);
  for (std::size_t slash = path.find_first_of("/\\", std::max<std::size_t>(root, 1));
       slash != std::string::npos; slash = path.find_first_of("/\\", slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (part.empty() || win::IsSlash(part.back())) continue;
    const std::wstring wide = WidePath(part);
    if (::CreateDirectoryW(wide.c_str(), nullptr)) {
      made.push_back(part);
      continue;
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS) continue;
    // A folder this user may not make anything in answers some calls with
    // "access denied" even when the folder asked for is there.
    const DWORD there = ::GetFileAttributesW(wide.c_str());
    if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY)) continue;
    const int error = win::ErrnoOf(code);
    throw FileError(part + ": cannot make the folder: " + FileCause(error), error);
  }
  // A new entry lasts only once its parent is on disk. The folders are
  // there and usable all the same, so all of them are made first.
  for (const std::string& part : made) SyncFolder(part, FolderOf(part));
}

void RemoveFilesIn(const std::string& folder,
                   const std::function<bool(std::string_view name)>& stale) {
  const std::string dir = folder.empty() || win::IsSlash(folder.back()) ? folder : folder + "/";
  ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
    // Folders and links (reparse points of any kind) are left alone.
    if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return;
    const std::string name = Narrow(entry.cFileName);
    if (stale(name)) ::DeleteFileW(WidePath(dir + name).c_str());
  });
}

std::string ReadStandardInput(std::size_t max_bytes, const char* kind) {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) {
    throw FileError("standard input: cannot read: " + FileCause(EBADF), EBADF);
  }
  std::string text;
  std::string buf(1 << 16, '\0');
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
      // The writer of a pipe closing its end is the end of the input.
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return text;
      const int error = win::ErrnoOf(code);
      throw FileError("standard input: cannot read: " + FileCause(error), error);
    }
    if (got == 0) return text;
    if (text.size() + got > max_bytes) {
      throw FileError("standard input: larger than " + std::to_string(max_bytes >> 20) +
                      " MB, too large for " + kind);
    }
    text.append(buf.data(), got);
  }
}

}  // namespace plat

// Files written under the working folder, and throwaway folders.
namespace plat {
namespace {

// The working folder as a path that Windows takes literally ("\\?\"): no
// name in it is then read as a device's, nor trimmed of its dots.
std::optional<std::wstring> LiteralWorkingFolder() {
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return std::nullopt;
  std::wstring cwd(n, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(n, cwd.data());
  if (got == 0 || got >= n) return std::nullopt;
  cwd.resize(got);
  while (cwd.size() > 3 && cwd.back() == L'\\') cwd.pop_back();
  if (!cwd.empty() && cwd.back() == L'\\') cwd.pop_back();
  if (cwd.rfind(L"\\\\?\\", 0) == 0) return cwd;
  if (cwd.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + cwd.substr(2);
  return L"\\\\?\\" + cwd;
}

// Opens a folder as it is, never through a link, sharing everything but
// its removal: while held, it stays where it is. Its attributes go to
// `attributes`.
Handle HoldFolder(const std::wstring& path, DWORD* attributes) {
  Handle h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (h && InfoOf(h.get(), &info)) *attributes = info.dwFileAttributes;
  return h;
}

// A name Windows' own programs cannot handle: one that ends in a dot or a
// space (Windows trims those from every other path).
bool TrimmedByWindows(const std::string& part) {
  return part != "." && (part.back() == '.' || part.back() == ' ');
}

}  // namespace

void WriteFileUnder(const std::string& relative_path, std::string_view bytes,
                    const WriteOptions& options) {
  const std::string& path = relative_path;
  if (path.empty() || win::IsSlash(path.front()) || path.find('\0') != std::string::npos ||
      path.find(':') != std::string::npos) {
    throw FileError(path + ": cannot write: not a relative path");
  }
  std::vector<std::string> parts;
  bool names_folder = win::IsSlash(path.back());
  for (std::size_t from = 0; from <= path.size();) {
    std::size_t to = path.find_first_of("/\\", from);
    if (to == std::string::npos) to = path.size();
    const std::string part = path.substr(from, to - from);
    if (part == "..") throw FileError(path + ": cannot write: \"..\" leaves the folder");
    if (!part.empty() && TrimmedByWindows(part)) {
      throw FileError(path + ": cannot write: \"" + part +
                      "\" ends in a dot or a space, which Windows does not keep");
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    if (to == path.size()) names_folder = names_folder || part == ".";
    from = to + 1;
  }
  if (names_folder || parts.empty()) FailWrite(path, EISDIR);

  std::optional<std::wstring> here = LiteralWorkingFolder();
  if (!here) FailWrite(path, LastErrno());
  std::vector<Handle> held;
  DWORD attributes = 0;
  held.push_back(HoldFolder(*here, &attributes));
  if (!held.back()) FailWrite(path, LastErrno());
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    *here += L"\\" + Widen(parts[k]);
    attributes = 0;
    held.push_back(HoldFolder(*here, &attributes));
    if (!held.back()) FailWrite(path, LastErrno());
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      throw FileError(path + ": cannot write: " + parts[k] + " is a symbolic link", ELOOP);
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) FailWrite(path, ENOTDIR);
  }

  const std::string& name = parts.back();
  const std::wstring target = *here + L"\\" + Widen(name);
  DWORD kept = 0;
  {
    Handle h(::CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr));
    if (h) {
      BY_HANDLE_FILE_INFORMATION info{};
      if (!InfoOf(h.get(), &info)) FailWrite(path, LastErrno());
      if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        throw FileError(path + ": cannot write: it is a symbolic link", ELOOP);
      }
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) FailWrite(path, EISDIR);
      const DWORD type = ::GetFileType(h.get());
      if (type != FILE_TYPE_DISK) throw FileError(path + ": cannot write: " + NotRegular(type));
      if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) FailWrite(path, EACCES);
      kept = info.dwFileAttributes & kKeptAttributes;
    } else if (const int error = LastErrno(); error != ENOENT) {
      FailWrite(path, error);
    }
  }

  TemporaryFile tmp{*here + L"\\" + Widen(TemporaryNameFor(name))};
  ::DeleteFileW(tmp.path.c_str());  // one left by an earlier process of this id
  // A new file, or nothing: never one opened through a link put in its place.
  Handle file(::CreateFileW(tmp.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    tmp.keep = true;  // not ours to remove
    FailWrite(path, LastErrno());
  }
  int error = 0;
  if (!SetAttributes(file.get(), kept, &error)) FailWrite(path, error);
  if (const int injected = write_fault ? write_fault(path) : 0) FailWrite(path, injected);
  if (!WriteAll(file.get(), bytes.data(), bytes.size(), &error)) FailWrite(path, error);
  if (options.sync && !::FlushFileBuffers(file.get())) FailWrite(path, LastErrno());
  if (!::CloseHandle(file.Release())) FailWrite(path, LastErrno());
  // A move replaces the name: a link put at the target meanwhile is
  // replaced, never written through.
  DWORD code = 0;
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (options.sync ? MOVEFILE_WRITE_THROUGH : 0);
  if (!MoveTrying(tmp.path, target, flags, /*retry_denied=*/true, &code)) {
    FailWrite(path, MoveErrno(code, target));
  }
  tmp.keep = true;
  if (options.sync && !FlushFolder(*here, &error)) {
    throw FolderNotSynced(path + ": cannot sync its folder: " + WriteCause(error), error);
  }
}

std::string MakeTemporaryFolder(const std::string& prefix) {
  wchar_t temp[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, temp);
  if (n == 0 || n > MAX_PATH + 1) {
    const int error = n == 0 ? LastErrno() : ENAMETOOLONG;
    throw FileError("the temporary folder: cannot make a folder: " + FileCause(error), error);
  }
  std::string base = win::PathFromSystem(std::wstring_view(temp, n));
  while (base.size() > win::RootLength(base) && base.back() == '/') base.pop_back();
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  std::uint64_t state = static_cast<std::uint64_t>(now.QuadPart) ^
                        (std::uint64_t{::GetCurrentProcessId()} << 32) ^ 0x9E3779B97F4A7C15ull;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = base + (base.back() == '/' ? "" : "/") + prefix;
    for (int k = 0; k < 6; ++k) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      name += kLetters[state % 36];
    }
    if (::CreateDirectoryW(WidePath(name).c_str(), nullptr)) return name + "/";
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS) continue;
    const int error = win::ErrnoOf(code);
    throw FileError(base + ": cannot make a folder: " + FileCause(error), error);
  }
  throw FileError(base + ": cannot make a folder: " + FileCause(EEXIST), EEXIST);
}

namespace {

// Empties `folder`; links inside (of files or folders) are removed, never
// followed.
void EmptyFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::pair<std::wstring, DWORD>> entries;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") entries.emplace_back(folder + L"\\" + entry.cFileName,
                                                            entry.dwFileAttributes);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  for (const auto& [path, attributes] : entries) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) EmptyFolder(path);
      ::RemoveDirectoryW(path.c_str());
      continue;
    }
    // Linux removes a read-only file from a folder that may be written.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    ::DeleteFileW(path.c_str());
  }
}

}  // namespace

void RemoveTree(const std::string& folder) {
  std::wstring wide = WidePath(folder);
  while (wide.size() > 3 && wide.back() == L'\\') wide.pop_back();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return;
  }
  EmptyFolder(wide);
  ::RemoveDirectoryW(wide.c_str());
}

namespace {

// The path being emptied by RemoveTreeInHandler, built up in place.
wchar_t handler_path[32768];

// Empties the folder whose path fills handler_path up to `length`, going
// over it again until a pass removes nothing. Nothing is allocated.
void EmptyFolderInHandler(std::size_t length, int depth) {
  for (bool removed = true; removed;) {
    removed = false;
    if (length + 3 >= std::size(handler_path)) return;
    handler_path[length] = L'\\';
    handler_path[length + 1] = L'*';
    handler_path[length + 2] = L'\0';
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileExW(handler_path, FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      const wchar_t* name = entry.cFileName;
      if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
      const std::size_t name_length = std::wcslen(name);
      if (length + 1 + name_length + 3 >= std::size(handler_path)) continue;
      std::wmemcpy(handler_path + length + 1, name, name_length + 1);
      const DWORD attributes = entry.dwFileAttributes;
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < 4) {
          EmptyFolderInHandler(length + 1 + name_length, depth + 1);
          handler_path[length + 1 + name_length] = L'\0';
        }
        if (::RemoveDirectoryW(handler_path)) removed = true;
      } else {
        if (attributes & FILE_ATTRIBUTE_READONLY) {
          ::SetFileAttributesW(handler_path, attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        if (::DeleteFileW(handler_path)) removed = true;
      }
      handler_path[length + 1] = L'*';
      handler_path[length + 2] = L'\0';
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  handler_path[length] = L'\0';
}

}  // namespace

void RemoveTreeInHandler(const char* folder) {
  // A console's Ctrl+C reaches the program on a thread of its own, so this
  // runs beside the others; it still allocates nothing, as on Linux.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, folder, -1, handler_path,
                                      static_cast<int>(std::size(handler_path)));
  if (n <= 1) return;
  std::size_t length = static_cast<std::size_t>(n - 1);
  for (std::size_t k = 0; k < length; ++k) {
    if (handler_path[k] == L'/') handler_path[k] = L'\\';
  }
  while (length > 3 && handler_path[length - 1] == L'\\') handler_path[--length] = L'\0';
  const DWORD attributes = ::GetFileAttributesW(handler_path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return;
  }
  EmptyFolderInHandler(length, 0);
  handler_path[length] = L'\0';
  ::RemoveDirectoryW(handler_path);
}

}  // namespace plat
