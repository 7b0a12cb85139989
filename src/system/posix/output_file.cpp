#include "system/output_file.h"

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
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "system/files.h"

namespace plat {
namespace {

// How long a writer thread told to give up may take to notice: it is
// waiting in poll() on the wake-up pipe, so this is only a safety margin.
constexpr std::chrono::milliseconds kGiveUpWait{200};

// A write that finds no folder for its file can only have lost the folder.
std::string WriteCause(int error) {
  if (error == ENOENT || error == ENOTDIR) return "no such folder";
  if (error == EPIPE) return "the reader went away";
  return FileCause(error);
}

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

}  // namespace

struct OutputFile::State {
  // How the writer thread hands bytes to the file.
  enum class Way {
    kDirect,      // a regular file, written by Write itself
    kOwnOpen,     // an open file of ours alone, non-blocking
    kSocket,      // send() without blocking and without SIGPIPE
    kSharedOpen,  // blocking, shared with others: poll() first, a pipe's atomic size at a time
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
  FileDescriptor wake_read, wake_write;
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

  // The writer thread: everything Write queued, in order, until the close.
  void Run() {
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

  // False when the writer thread should end: the file failed or the close
  // gave up on it.
  bool WriteOut(const std::string& out) {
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
        std::lock_guard<std::mutex> lock(mu);
        in_flight -= static_cast<std::size_t>(put);
        room.notify_all();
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

namespace {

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

OutputFile OutputFile::Create(const std::string& path) { return Create(path, Options{}); }

OutputFile OutputFile::Create(const std::string& path, const Options& options) {
  auto s = std::make_shared<State>();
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
    s->way = State::Way::kDirect;
    return OutputFile(std::move(s));
  }
  // The open file is ours alone: it may stay non-blocking.
  s->way = State::Way::kOwnOpen;
  s->Start();
  s->writer = StartQuietThread([s] { s->Run(); });
  return OutputFile(std::move(s));
}

OutputFile OutputFile::FromDescriptor(int fd, const std::string& name) {
  return FromDescriptor(fd, name, Options{});
}

OutputFile OutputFile::FromDescriptor(int fd, const std::string& name, const Options& options) {
  auto s = std::make_shared<State>();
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
    s->way = State::Way::kDirect;
    return OutputFile(std::move(s));
  }
  if (S_ISSOCK(st.st_mode)) {
    s->fd = duplicate();
    s->way = State::Way::kSocket;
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
      s->way = State::Way::kOwnOpen;
    } else {
      s->fd = duplicate();
      s->way = State::Way::kSharedOpen;
    }
  }
  s->Start();
  s->writer = StartQuietThread([s] { s->Run(); });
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
    // Straight to the system, under the lock only so that failure() may be
    // asked from another thread.
    int err = 0;
    if (!WriteAll(s.fd.get(), bytes.data(), bytes.size(), &err)) {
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
    const char byte = 1;
    [[maybe_unused]] const ssize_t put = ::write(s.wake_write.get(), &byte, 1);
    ended = s.room.wait_for(lock, kGiveUpWait, [&] { return s.done; });
  }
  lock.unlock();
  if (ended) {
    s.writer.join();
    s.fd.Reset();
  } else {
    // Stuck in a write on a descriptor shared with others: it holds its own
    // share of the state and ends with the program.
    s.writer.detach();
  }
  lock.lock();
  s.ThrowFailureOnce();
}

}  // namespace plat
