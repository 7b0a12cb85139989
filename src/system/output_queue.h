// What an OutputFile is behind its handle, the same on every system: the
// bounded buffer between Write and the writer thread, the failure said
// once, the writer thread's loop and the close's drain (system/output_file.cpp).
// Each system's output_file.cpp opens the file, starts the writer thread on
// Run, and says through the hooks below how bytes reach its file and how a
// writer that the close gives up on is told.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "system/files.h"
#include "system/output_file.h"

namespace plat {

// The cause of a failed write or open as the player reads it: a write that
// finds no folder for its file can only have lost the folder.
std::string WriteCause(int error);

struct OutputQueue {
  // How long a writer thread told to give up may take to notice.
  static constexpr std::chrono::milliseconds kGiveUpWait{200};

  virtual ~OutputQueue() = default;

  std::string path;
  OutputFile::Options options;
  FileDescriptor fd;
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
  std::thread writer;

  // The first failure is the one said; under `mu`.
  void Fail(const std::string& cause, int err);
  // Throws the failure once; true when Write should leave its bytes out.
  // Under `mu`.
  bool ThrowFailureOnce();
  // From the writer thread: drops what is left, for good.
  void FailHere(const std::string& cause, int err);
  // From the writer thread: `count` bytes of the batch taken have reached
  // the file. False once the close has given up on the writer.
  bool Written(std::size_t count);
  // From the writer thread: whether the close has given up on it.
  bool GivingUp();
  // The writer thread: everything Write queued, in order, until the close.
  void Run();

  // Through the writer thread (a pipe, a terminal, ...) rather than by Write
  // itself (a regular file).
  virtual bool Buffered() const = 0;
  // Write's own write of `bytes`, all of them, under `mu`; false with the
  // errno in `*err` when the system refused.
  virtual bool WriteDirect(std::string_view bytes, int* err) = 0;
  // The writer thread's write of a batch it took, reporting its progress
  // through Written and a failure through FailHere. False when the writer
  // should end: the file failed, or the close gave up on it.
  virtual bool WriteOut(const std::string& out) = 0;
  // Tells the writer thread, which may be stuck in a write, that the close
  // has given up on it, under `mu`; returns how long to wait for its end
  // before telling it again (at most kGiveUpWait in all).
  virtual std::chrono::milliseconds InterruptWriter() = 0;
};

}  // namespace plat
