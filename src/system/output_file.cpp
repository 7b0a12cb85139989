#include "system/output_file.h"

// What every system's output file does alike: the buffer, the writer
// thread's loop, the failure said once and the close's drain. Each system's
// output_file.cpp opens the file and writes it (system/output_queue.h).
#include <algorithm>
#include <cerrno>
#include <utility>

#include "system/output_queue.h"

namespace plat {

std::string WriteCause(int error) {
  if (error == ENOENT || error == ENOTDIR) return "no such folder";
  if (error == EPIPE) return "the reader went away";
  return FileCause(error);
}

void OutputQueue::Fail(const std::string& cause, int err) {
  if (!failure.empty()) return;
  failure = path + ": cannot write: " + cause;
  error = err;
}

bool OutputQueue::ThrowFailureOnce() {
  if (failure.empty()) return false;
  if (!reported) {
    reported = true;
    throw FileError(failure, error);
  }
  return true;
}

void OutputQueue::FailHere(const std::string& cause, int err) {
  std::lock_guard<std::mutex> lock(mu);
  Fail(cause, err);
  queue.clear();
  in_flight = 0;
  room.notify_all();
}

bool OutputQueue::Written(std::size_t count) {
  std::lock_guard<std::mutex> lock(mu);
  in_flight -= std::min(in_flight, count);
  room.notify_all();
  return !give_up;
}

bool OutputQueue::GivingUp() {
  std::lock_guard<std::mutex> lock(mu);
  return give_up;
}

void OutputQueue::Run() {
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

OutputFile::OutputFile() = default;
OutputFile::OutputFile(std::shared_ptr<OutputQueue> state) : state_(std::move(state)) {}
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

OutputFile OutputFile::FromDescriptor(int fd, const std::string& name) {
  return FromDescriptor(fd, name, Options{});
}

bool OutputFile::is_open() const { return state_ && state_->fd && !state_->closed; }

const std::string& OutputFile::path() const {
  static const std::string none;
  return state_ ? state_->path : none;
}

bool OutputFile::buffered() const { return state_ && state_->Buffered(); }
std::uint64_t OutputFile::device() const { return state_ ? state_->device : 0; }
std::uint64_t OutputFile::inode() const { return state_ ? state_->inode : 0; }

std::string OutputFile::failure() const {
  if (!state_) return std::string();
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->failure;
}

void OutputFile::Write(std::string_view bytes) {
  if (!state_) throw FileError("cannot write: not open");
  OutputQueue& s = *state_;
  std::unique_lock<std::mutex> lock(s.mu);
  if (s.ThrowFailureOnce()) return;
  if (s.closed) throw FileError(s.path + ": cannot write: closed");
  if (!s.Buffered()) {
    // Straight to the system, under the lock only so that failure() may be
    // asked from another thread.
    int err = 0;
    if (!s.WriteDirect(bytes, &err)) {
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
  OutputQueue& s = *state_;
  std::unique_lock<std::mutex> lock(s.mu);
  if (s.closed) return;
  s.closed = true;
  if (!s.Buffered()) {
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
    // The thread may be stuck in a write, or about to write rather than in
    // its write yet: it is told again, as its system wants, until it has
    // ended.
    const auto until = std::chrono::steady_clock::now() + OutputQueue::kGiveUpWait;
    while (!ended && std::chrono::steady_clock::now() < until) {
      ended = s.room.wait_for(lock, s.InterruptWriter(), [&] { return s.done; });
    }
  }
  lock.unlock();
  if (ended) {
    s.writer.join();
    s.fd.Reset();
  } else {
    // Stuck in a write that does not give up (on a descriptor shared with
    // others, a console held by a selection of the player's): the thread
    // holds its own share of the state and ends with the program.
    s.writer.detach();
  }
  lock.lock();
  s.ThrowFailureOnce();
}

}  // namespace plat
