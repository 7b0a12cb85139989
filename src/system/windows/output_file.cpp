#include "system/output_file.h"

#include "system/windows/win32.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "system/files.h"

namespace plat {
namespace {

using win::Handle;
using win::LastErrno;

// How long a writer thread told to give up may take to notice: its write
// is cancelled again every kCancelEvery until then.
constexpr std::chrono::milliseconds kGiveUpWait{200};
constexpr std::chrono::milliseconds kCancelEvery{20};
// The most one WriteFile hands on at once: a cancelled write then loses
// little that was meant to go.
constexpr std::size_t kPiece = 16 * 1024;

// A write that finds no folder for its file can only have lost the folder.
std::string WriteCause(int error) {
  if (error == ENOENT || error == ENOTDIR) return "no such folder";
  if (error == EPIPE) return "the reader went away";
  return FileCause(error);
}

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

}  // namespace

struct OutputFile::State {
  // How bytes reach the file.
  enum class Way {
    kDirect,   // a file on a disk, written by Write itself
    kConsole,  // a console window: its characters, through the writer thread
    kPipe,     // a pipe or another device: its bytes, through the writer thread
  };

  std::string path;
  Options options;
  FileDescriptor fd;
  Way way = Way::kDirect;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  mutable std::mutex mu;
  std::condition_variable work;  // the writer thread waits for bytes, or the close
  std::condition_variable room;  // Write waits for room; Close for the writer's end
  std::string queue;             // not yet taken by the writer thread
  std::size_t in_flight = 0;     // taken, not yet written
  std::string failure;
  int error = 0;
  bool reported = false;  // `failure` has been thrown
  bool closed = false;
  bool stopping = false;  // write what is queued, then end
  bool give_up = false;   // end at once
  bool done = false;      // the writer thread has ended
  Handle writer_handle;   // the writer thread, for cancelling its blocked write
  std::thread writer;

  void Fail(const std::string& cause, int err) {
    if (!failure.empty()) return;
    failure = path + ": cannot write: " + cause;
    error = err;
  }

  // Throws the failure once; true when Write should leave its bytes out.
  bool ThrowFailureOnce() {
    if (failure.empty()) return false;
    if (!reported) {
      reported = true;
      throw FileError(failure, error);
    }
    return true;
  }

  // Drops what is left, for good.
  void FailHere(const std::string& cause, int err) {
    std::lock_guard<std::mutex> lock(mu);
    Fail(cause, err);
    queue.clear();
    in_flight = 0;
    room.notify_all();
  }

  // The writer thread: everything Write queued, in order, until the close.
  void Run() {
    {
      HANDLE self = nullptr;
      ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self,
                        0, FALSE, DUPLICATE_SAME_ACCESS);
      std::lock_guard<std::mutex> lock(mu);
      writer_handle = Handle(self);
    }
    std::string out;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mu);
        work.wait(lock, [&] { return !queue.empty() || stopping || give_up; });
        if (give_up || queue.empty()) break;
        out.swap(queue);
        queue.clear();
        in_flight = out.size();
      }
      if (!WriteOut(out)) break;
      out.clear();
    }
    std::lock_guard<std::mutex> lock(mu);
    done = true;
    room.notify_all();
  }

  bool GivingUp() {
    std::lock_guard<std::mutex> lock(mu);
    return give_up;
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
    std::lock_guard<std::mutex> lock(mu);
    in_flight -= std::min<std::size_t>(in_flight, put);
    room.notify_all();
    return !give_up;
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
  // thread left stuck at the close keeps what it uses.
  static void StartWriter(const std::shared_ptr<State>& s) {
    std::shared_ptr<State> keep = s;
    s->writer = std::thread([keep] { keep->Run(); });
  }

  bool WriteOut(const std::string& out) {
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
};

OutputFile::OutputFile() = default;
OutputFile::OutputFile(std::shared_ptr<State> state) : state_(std::move(state)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    try {
      Close();
    } catch (const std::exception&) {
    }
    state_ = std::move(other.state_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  try {
    Close();
  } catch (const std::exception&) {
  }
}

OutputFile OutputFile::Create(const std::string& path) { return Create(path, Options{}); }

OutputFile OutputFile::Create(const std::string& path, const Options& options) {
  auto s = std::make_shared<State>();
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
  s->way = State::WayOf(h.get());
  if (s->way == State::Way::kDirect) {
    // Emptied as O_TRUNC would; CREATE_ALWAYS would refuse a hidden file.
    if (!::SetEndOfFile(h.get())) {
      const int err = LastErrno();
      throw FileError(path + ": cannot open: " + FileCause(err), err);
    }
    IdentityOf(h.get(), &s->device, &s->inode);
  }
  s->fd = Adopt(std::move(h), path);
  if (s->way != State::Way::kDirect) State::StartWriter(s);
  return OutputFile(std::move(s));
}

OutputFile OutputFile::FromDescriptor(int fd, const std::string& name) {
  return FromDescriptor(fd, name, Options{});
}

OutputFile OutputFile::FromDescriptor(int fd, const std::string& name, const Options& options) {
  auto s = std::make_shared<State>();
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
  s->way = State::WayOf(h.get());
  IdentityOf(h.get(), &s->device, &s->inode);
  s->fd = Adopt(std::move(h), name);
  if (s->way != State::Way::kDirect) State::StartWriter(s);
  return OutputFile(std::move(s));
}

bool OutputFile::is_open() const { return state_ && state_->fd && !state_->closed; }

const std::string& OutputFile::path() const {
  static const std::string none;
  return state_ ? state_->path : none;
}

bool OutputFile::buffered() const { return state_ && state_->way != State::Way::kDirect; }
std::uint64_t OutputFile::device() const { return state_ ? state_->device : 0; }
std::uint64_t OutputFile::inode() const { return state_ ? state_->inode : 0; }

std::string OutputFile::failure() const {
  if (!state_) return std::string();
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->failure;
}

void OutputFile::Write(std::string_view bytes) {
  if (!state_) throw FileError("cannot write: not open");
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mu);
  if (s.ThrowFailureOnce()) return;
  if (s.closed) throw FileError(s.path + ": cannot write: closed");
  if (s.way == State::Way::kDirect) {
    // Straight to the system, one WriteFile for the lines, under the lock
    // only so that failure() may be asked from another thread.
    int err = 0;
    if (!WriteAll(HandleOf(s.fd), bytes.data(), bytes.size(), &err)) {
      s.Fail(WriteCause(err), err);
      s.ThrowFailureOnce();
    }
    return;
  }
  const auto fits = [&] {
    const std::size_t held = s.queue.size() + s.in_flight;
    return held == 0 || held + bytes.size() <= s.options.buffer_bytes || !s.failure.empty();
  };
  if (!s.room.wait_for(lock, s.options.write_wait, fits)) {
    // The writer thread goes on giving the reader what is queued; nothing
    // more is queued.
    s.Fail("the reader has stopped reading; the rest is left out", 0);
  }
  if (s.ThrowFailureOnce()) return;
  s.queue.append(bytes.data(), bytes.size());
  s.work.notify_one();
}

void OutputFile::Close() {
  if (!state_) return;
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mu);
  if (s.closed) return;
  s.closed = true;
  if (s.way == State::Way::kDirect) {
    s.fd.Reset();
    if (!s.failure.empty()) s.ThrowFailureOnce();
    return;
  }
  s.stopping = true;
  s.work.notify_one();
  bool ended = s.room.wait_for(lock, s.options.drain, [&] { return s.done; });
  if (!ended) {
    const std::size_t left = s.queue.size() + s.in_flight;
    s.Fail("the reader did not take the last " + std::to_string(left) + " bytes; they are left out",
           0);
    s.give_up = true;
    s.work.notify_one();
    // The thread may be about to write rather than in its write yet: the
    // cancel is sent again until it has ended.
    const auto until = std::chrono::steady_clock::now() + kGiveUpWait;
    while (!ended && std::chrono::steady_clock::now() < until) {
      if (s.writer_handle) ::CancelSynchronousIo(s.writer_handle.get());
      ended = s.room.wait_for(lock, kCancelEvery, [&] { return s.done; });
    }
  }
  lock.unlock();
  if (ended) {
    s.writer.join();
    s.fd.Reset();
  } else {
    // Stuck in a write that does not cancel (a console held by a selection
    // of the player's): it holds its own share of the state and ends with
    // the program.
    s.writer.detach();
  }
  lock.lock();
  s.ThrowFailureOnce();
}

}  // namespace plat
