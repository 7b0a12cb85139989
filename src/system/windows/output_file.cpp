#include "system/output_file.h"

// The output file's opening and its ways of writing with Windows calls; the
// buffer, the writer thread's loop and the close are system/output_file.cpp.
#include "system/windows/win32.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

#include "system/files.h"
#include "system/output_queue.h"

namespace plat {
namespace {

using win::Handle;
using win::LastErrno;

// A writer thread told to give up has its write cancelled again every
// kCancelEvery, until it has ended or the give-up wait is over.
constexpr std::chrono::milliseconds kCancelEvery{20};
// The most one WriteFile hands on at once: a cancelled write then loses
// little that was meant to go.
constexpr std::size_t kPiece = 16 * 1024;

bool WriteAll(HANDLE h, const char* data, std::size_t size, int* error) {
  for (std::size_t done = 0; done < size;) {
    DWORD put = 0;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    if (!::WriteFile(h, data + done, count, &put, nullptr)) {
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

// The volume and index that IdentifyFile gives for the same file; zero for
// what is no file on a disk.
void IdentityOf(HANDLE h, std::uint64_t* device, std::uint64_t* inode) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info)) return;
  *device = info.dwVolumeSerialNumber;
  *inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

// A descriptor of the C runtime's for the handle, which it then owns.
FileDescriptor Adopt(Handle h, const std::string& name) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h.get()), 0);
  if (fd < 0) throw FileError(name + ": cannot open: " + FileCause(EMFILE), EMFILE);
  h.Release();
  return FileDescriptor(fd);
}

HANDLE HandleOf(const FileDescriptor& fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
}

struct WindowsOutput final : OutputQueue {
  // How bytes reach the file.
  enum class Way {
    kDirect,   // a file on a disk, written by Write itself
    kConsole,  // a console window: its characters, through the writer thread
    kPipe,     // a pipe or another device: its bytes, through the writer thread
  };

  Way way = Way::kDirect;
  Handle writer_handle;  // the writer thread, for cancelling its blocked write

  bool Buffered() const override { return way != Way::kDirect; }

  // One WriteFile for the lines.
  bool WriteDirect(std::string_view bytes, int* err) override {
    return WriteAll(HandleOf(fd), bytes.data(), bytes.size(), err);
  }

  // The thread may be about to write rather than in its write yet: the
  // cancel is sent again until it has ended.
  std::chrono::milliseconds InterruptWriter() override {
    if (writer_handle) ::CancelSynchronousIo(writer_handle.get());
    return kCancelEvery;
  }

  // Hands on one piece: `size` bytes of `data`. False when the file failed
  // or the close gave up on it.
  bool WritePiece(const char* data, std::size_t size) {
    BOOL ok = FALSE;
    DWORD put = 0;
    if (way == Way::kConsole) {
      // A console shows characters, not bytes: the UTF-8 of whole
      // characters, as UTF-16.
      const std::wstring wide = win::Widen(std::string_view(data, size));
      DWORD shown = 0;
      ok = TRUE;
      for (std::size_t at = 0; ok && at < wide.size(); at += shown) {
        ok = ::WriteConsoleW(HandleOf(fd), wide.data() + at,
                             static_cast<DWORD>(wide.size() - at), &shown, nullptr);
        if (ok && shown == 0) ok = FALSE;
      }
      put = ok ? static_cast<DWORD>(size) : 0;
    } else {
      ok = ::WriteFile(HandleOf(fd), data, static_cast<DWORD>(size), &put, nullptr);
    }
    if (!ok || put == 0) {
      const DWORD code = ok ? ERROR_WRITE_FAULT : ::GetLastError();
      // A write the close cancelled: the close has said what was lost.
      if (code == ERROR_OPERATION_ABORTED && GivingUp()) return false;
      const int err = win::ErrnoOf(code);
      FailHere(WriteCause(err), err);
      return false;
    }
    return Written(put);
  }

  bool WriteOut(const std::string& out) override {
    for (std::size_t off = 0; off < out.size();) {
      std::size_t count = std::min(out.size() - off, kPiece);
      if (way == Way::kConsole) {
        // Never a character cut in two.
        while (off + count < out.size() && count > 1 &&
               (static_cast<unsigned char>(out[off + count]) & 0xC0) == 0x80) {
          --count;
        }
      }
      if (!WritePiece(out.data() + off, count)) return false;
      off += count;
    }
    return true;
  }

  // The way a handle is written: a disk file directly, a console by its
  // characters, anything else through the writer thread.
  static Way WayOf(HANDLE h) {
    const DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_DISK) return Way::kDirect;
    DWORD mode = 0;
    if (type == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode)) return Way::kConsole;
    return Way::kPipe;
  }

  // Starts the writer thread, which holds its own share of the state: a
  // thread left stuck at the close keeps what it uses. It first gives the
  // close a handle of itself to cancel its write with.
  static void StartWriter(const std::shared_ptr<WindowsOutput>& s) {
    std::shared_ptr<WindowsOutput> keep = s;
    s->writer = std::thread([keep] {
      HANDLE self = nullptr;
      ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self,
                        0, FALSE, DUPLICATE_SAME_ACCESS);
      {
        std::lock_guard<std::mutex> lock(keep->mu);
        keep->writer_handle = Handle(self);
      }
      keep->Run();
    });
  }
};

}  // namespace

OutputFile OutputFile::Create(const std::string& path, const Options& options) {
  auto s = std::make_shared<WindowsOutput>();
  s->path = path;
  s->options = options;
  // Others may read the log while it is written, and remove it.
  Handle h(::CreateFileW(win::WidePath(path).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    const DWORD code = ::GetLastError();
    const int err = win::ErrnoOf(code);
    // A named pipe whose every instance is taken has nobody to read this.
    throw FileError(path + ": cannot open: " +
                        (code == ERROR_PIPE_BUSY ? std::string("a FIFO that nobody reads")
                                                 : WriteCause(err)),
                    err);
  }
  s->way = WindowsOutput::WayOf(h.get());
  if (s->way == WindowsOutput::Way::kDirect) {
    // Emptied as O_TRUNC would; CREATE_ALWAYS would refuse a hidden file.
    if (!::SetEndOfFile(h.get())) {
      const int err = LastErrno();
      throw FileError(path + ": cannot open: " + FileCause(err), err);
    }
    IdentityOf(h.get(), &s->device, &s->inode);
  }
  s->fd = Adopt(std::move(h), path);
  if (s->way != WindowsOutput::Way::kDirect) WindowsOutput::StartWriter(s);
  return OutputFile(std::move(s));
}

OutputFile OutputFile::FromDescriptor(int fd, const std::string& name, const Options& options) {
  auto s = std::make_shared<WindowsOutput>();
  s->path = name;
  s->options = options;
  // A window program has no standard output unless it was given one.
  const HANDLE given = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (given == INVALID_HANDLE_VALUE || given == nullptr ||
      reinterpret_cast<intptr_t>(given) == -2) {
    throw FileError(name + ": cannot open: " + FileCause(EBADF), EBADF);
  }
  // The runtime's text mode would turn every line feed that others write
  // to the descriptor into CR LF; the bytes go as they are, ours too.
  if (fd == _fileno(stdout)) std::fflush(stdout);
  if (fd == _fileno(stderr)) std::fflush(stderr);
  ::_setmode(fd, _O_BINARY);
  // A handle of our own on the same file, which the descriptor's other
  // users never see closed. Windows has no non-blocking mode to share, so
  // the writer thread writes it blocking, and a close that gives up
  // cancels its write (reopen_descriptor changes nothing here).
  HANDLE own = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), given, ::GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    const int err = LastErrno();
    throw FileError(name + ": cannot open: " + FileCause(err), err);
  }
  Handle h(own);
  s->way = WindowsOutput::WayOf(h.get());
  IdentityOf(h.get(), &s->device, &s->inode);
  s->fd = Adopt(std::move(h), name);
  if (s->way != WindowsOutput::Way::kDirect) WindowsOutput::StartWriter(s);
  return OutputFile(std::move(s));
}

}  // namespace plat
