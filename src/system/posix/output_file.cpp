#include "system/output_file.h"

// The output file's opening and its ways of writing with POSIX calls; the
// buffer, the writer thread's loop and the close are system/output_file.cpp.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "system/files.h"
#include "system/output_queue.h"

namespace plat {
namespace {

bool WriteAll(int fd, const char* data, std::size_t size, int* error) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// A write to a pipe whose reader has gone raises SIGPIPE at the writing
// thread. The writer thread blocks every signal, so the signal waits there;
// this takes it back before it can do any harm.
void TakeBackBrokenPipe() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  const timespec now{0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
  }
}

struct PosixOutput final : OutputQueue {
  // How the writer thread hands bytes to the file.
  enum class Way {
    kDirect,      // a regular file, written by Write itself
    kOwnOpen,     // an open file of ours alone, non-blocking
    kSocket,      // send() without blocking and without SIGPIPE
    kSharedOpen,  // blocking, shared with others: poll() first, a pipe's atomic size at a time
  };

  Way way = Way::kDirect;
  // The close that gives up writes a byte here, which ends the writer
  // thread's wait in poll().
  FileDescriptor wake_read, wake_write;

  bool Buffered() const override { return way != Way::kDirect; }

  bool WriteDirect(std::string_view bytes, int* err) override {
    return WriteAll(fd.get(), bytes.data(), bytes.size(), err);
  }

  // The wake-up pipe stays readable once written: the writer thread, waiting
  // in poll(), needs telling only once, and the rest of the give-up wait is
  // only a safety margin.
  std::chrono::milliseconds InterruptWriter() override {
    const char byte = 1;
    [[maybe_unused]] const ssize_t put = ::write(wake_write.get(), &byte, 1);
    return kGiveUpWait;
  }

  // Waits until the descriptor takes bytes again; false when the close gives
  // up or poll() itself fails. An error on the file counts as ready: the
  // write says which.
  bool WaitWritable() {
    pollfd fds[2] = {{fd.get(), POLLOUT, 0}, {wake_read.get(), POLLIN, 0}};
    for (;;) {
      const int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        FailHere(FileCause(err), err);
        return false;
      }
      if (fds[1].revents != 0) return false;
      if (fds[0].revents != 0) return true;
    }
  }

  bool WriteOut(const std::string& out) override {
    for (std::size_t off = 0; off < out.size();) {
      std::size_t count = out.size() - off;
      if (way == Way::kSharedOpen) {
        // Up to PIPE_BUF bytes go into a pipe that poll() called writable
        // without waiting; a descriptor shared with others stays blocking.
        if (!WaitWritable()) return false;
        count = std::min<std::size_t>(count, PIPE_BUF);
      }
      const ssize_t put = way == Way::kSocket ? ::send(fd.get(), out.data() + off, count,
                                                       MSG_DONTWAIT | MSG_NOSIGNAL)
                                              : ::write(fd.get(), out.data() + off, count);
      if (put > 0) {
        off += static_cast<std::size_t>(put);
        // A close that gives up need not be asked after here: the next wait
        // in poll() sees the wake-up pipe.
        Written(static_cast<std::size_t>(put));
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitWritable()) return false;
        continue;
      }
      const int err = put < 0 ? errno : EIO;
      if (err == EPIPE) TakeBackBrokenPipe();
      FailHere(WriteCause(err), err);
      return false;
    }
    return true;
  }

  void Start() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      const int err = errno;
      throw FileError(path + ": cannot open: " + FileCause(err), err);
    }
    wake_read = FileDescriptor(ends[0]);
    wake_write = FileDescriptor(ends[1]);
  }
};

// Starts the writer thread with every signal blocked, so that the program's
// signals go to its other threads and a broken pipe stays with this one.
template <typename F>
std::thread StartQuietThread(F&& run) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  std::thread thread(std::forward<F>(run));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}

}  // namespace

OutputFile OutputFile::Create(const std::string& path, const Options& options) {
  auto s = std::make_shared<PosixOutput>();
  s->path = path;
  s->options = options;
  // Non-blocking for the open: a FIFO without a reader then fails with
  // ENXIO instead of hanging the program.
  s->fd = FileDescriptor(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644));
  if (!s->fd) {
    const int err = errno;
    struct stat st;
    const bool socket = err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    throw FileError(
        path + ": cannot open: " +
            (err == ENXIO ? std::string(socket ? "a socket" : "a FIFO that nobody reads")
                          : WriteCause(err)),
        err);
  }
  struct stat st;
  if (::fstat(s->fd.get(), &st) != 0) {
    const int err = errno;
    throw FileError(path + ": cannot open: " + FileCause(err), err);
  }
  s->device = st.st_dev;
  s->inode = st.st_ino;
  if (S_ISREG(st.st_mode)) {
    const int flags = ::fcntl(s->fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(s->fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      const int err = errno;
      throw FileError(path + ": cannot open: " + FileCause(err), err);
    }
    s->way = PosixOutput::Way::kDirect;
    return OutputFile(std::move(s));
  }
  // The open file is ours alone: it may stay non-blocking.
  s->way = PosixOutput::Way::kOwnOpen;
  s->Start();
  s->writer = StartQuietThread([s] { s->Run(); });
  return OutputFile(std::move(s));
}

OutputFile OutputFile::FromDescriptor(int fd, const std::string& name, const Options& options) {
  auto s = std::make_shared<PosixOutput>();
  s->path = name;
  s->options = options;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    throw FileError(name + ": cannot open: " + FileCause(err), err);
  }
  s->device = st.st_dev;
  s->inode = st.st_ino;
  const auto duplicate = [&] {
    FileDescriptor copy(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!copy) {
      const int err = errno;
      throw FileError(name + ": cannot open: " + FileCause(err), err);
    }
    return copy;
  };
  if (S_ISREG(st.st_mode)) {
    s->fd = duplicate();
    s->way = PosixOutput::Way::kDirect;
    return OutputFile(std::move(s));
  }
  if (S_ISSOCK(st.st_mode)) {
    s->fd = duplicate();
    s->way = PosixOutput::Way::kSocket;
  } else {
    // Opening the descriptor's file anew gives an open file of our own,
    // whose blocking mode is nobody else's business: setting O_NONBLOCK on
    // a shared terminal would make the shell's reads and our standard error
    // fail with EAGAIN.
    const std::string again = "/proc/self/fd/" + std::to_string(fd);
    FileDescriptor own;
    if (options.reopen_descriptor) {
      own = FileDescriptor(::open(again.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    }
    struct stat own_st;
    if (own && ::fstat(own.get(), &own_st) == 0 && own_st.st_dev == st.st_dev &&
        own_st.st_ino == st.st_ino) {
      s->fd = std::move(own);
      s->way = PosixOutput::Way::kOwnOpen;
    } else {
      s->fd = duplicate();
      s->way = PosixOutput::Way::kSharedOpen;
    }
  }
  s->Start();
  s->writer = StartQuietThread([s] { s->Run(); });
  return OutputFile(std::move(s));
}

}  // namespace plat
