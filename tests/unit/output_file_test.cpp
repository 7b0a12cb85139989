// The log writer: a regular file has every line when Write returns, and a
// reader that stops reading, or goes away, never holds up the writing thread
// nor the close; what is lost is said once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "system/files.h"
#include "system/output_file.h"
#include "test_support.h"

namespace {

using plat::FileDescriptor;
using plat::FileError;
using plat::OutputFile;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Line(int i) { return "{\"t\": " + std::to_string(i) + ", \"ev\": \"tick\"}\n"; }

// Runs `work` on a thread of its own and waits for it, generously. A writer
// that blocks is freed by `unblock` (closing the reader makes a stuck write
// fail) so that the test fails instead of hanging.
bool EndsInTime(const std::function<void()>& work, const std::function<void()>& unblock) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread thread(std::move(task));
  const bool in_time = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!in_time) unblock();
  thread.join();
  done.get();
  return in_time;
}

// Everything readable on `fd` until its writers are gone.
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

void SetBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

// One kind of file that is not a regular one, and its reading end.
struct Reader {
  OutputFile out;
  FileDescriptor read_end;
  // The bytes arrive as written (a terminal turns "\n" into "\r\n").
  bool exact = true;
};

struct StreamKind {
  const char* name;
  std::function<Reader(const std::string& dir, const OutputFile::Options&)> make;
};

Reader Pipe(OutputFile::Options options, bool reopen) {
  options.reopen_descriptor = reopen;
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  Reader r{OutputFile::FromDescriptor(ends[1], "standard output", options),
           FileDescriptor(ends[0])};
  ::close(ends[1]);
  return r;
}

Reader Terminal(OutputFile::Options options, bool reopen) {
  options.reopen_descriptor = reopen;
  FileDescriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  EXPECT_TRUE(master);
  EXPECT_EQ(::grantpt(master.get()), 0);
  EXPECT_EQ(::unlockpt(master.get()), 0);
  FileDescriptor slave(::open(::ptsname(master.get()), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  EXPECT_TRUE(slave);
  Reader r{OutputFile::FromDescriptor(slave.get(), "standard output", options), std::move(master)};
  r.exact = false;
  return r;
}

// Standard output (a descriptor) opened anew as a file of our own, or, where
// that is not possible, written as it is shared; and a FIFO that we open.
const StreamKind kStreams[] = {
    {"pipe", [](const std::string&, const OutputFile::Options& o) { return Pipe(o, true); }},
    {"shared pipe",
     [](const std::string&, const OutputFile::Options& o) { return Pipe(o, false); }},
    {"fifo",
     [](const std::string& dir, const OutputFile::Options& options) {
       const std::string path = dir + "trace.fifo";
       EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
       FileDescriptor read_end(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
       SetBlocking(read_end.get());
       return Reader{OutputFile::Create(path, options), std::move(read_end)};
     }},
    {"socket",
     [](const std::string&, const OutputFile::Options& options) {
       int ends[2];
       EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
       Reader r{OutputFile::FromDescriptor(ends[1], "standard output", options),
                FileDescriptor(ends[0])};
       ::close(ends[1]);
       return r;
     }},
    {"terminal",
     [](const std::string&, const OutputFile::Options& o) { return Terminal(o, true); }},
    {"shared terminal",
     [](const std::string&, const OutputFile::Options& o) { return Terminal(o, false); }},
};

TEST(OutputFile, RegularFileHoldsEveryLineWhenWriteReturns) {
  TempDir dir;
  const std::string path = dir.path() + "game.trace";
  WriteFile(path, "an older and longer trace\n");
  OutputFile out = OutputFile::Create(path);
  EXPECT_FALSE(out.buffered());

  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(out.device(), st.st_dev);
  EXPECT_EQ(out.inode(), st.st_ino);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

  std::string expected;
  for (int i = 0; i < 50; ++i) {
    out.Write(Line(i));
    expected += Line(i);
    ASSERT_EQ(ReadFile(path), expected) << "after line " << i;
  }

  // Standard output sent to a file is written the same way.
  FileDescriptor fd(::open((dir.path() + "stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  OutputFile from_fd = OutputFile::FromDescriptor(fd.get(), "standard output");
  EXPECT_FALSE(from_fd.buffered());
  from_fd.Write(Line(1));
  EXPECT_EQ(ReadFile(dir.path() + "stdout"), Line(1));
  out.Close();
  EXPECT_EQ(out.failure(), "");
}

TEST(OutputFile, OpenErrorsNameTheFileAndTheCause) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() + "unread.fifo").c_str(), 0600), 0);
  const struct {
    std::string path, message;
  } cases[] = {
      {dir.path() + "unread.fifo",
       dir.path() + "unread.fifo: cannot open: a FIFO that nobody reads"},
      {dir.path() + "none/trace", dir.path() + "none/trace: cannot open: no such folder"},
      {dir.path(), dir.path() + ": cannot open: " + plat::FileCause(EISDIR)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      OutputFile::Create(c.path);
      ADD_FAILURE() << "opened";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(OutputFile, EveryLineReachesAReaderInOrder) {
  for (const StreamKind& kind : kStreams) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    OutputFile::Options options;
    // Only order and completeness are looked at here, not a loaded
    // machine's scheduling of the reader.
    options.write_wait = std::chrono::seconds(10);
    options.drain = std::chrono::seconds(10);
    Reader r = kind.make(dir.path(), options);
    if (!r.exact) continue;
    EXPECT_TRUE(r.out.buffered());
    std::future<std::string> got = std::async(std::launch::async, ReadToEnd, r.read_end.get());
    std::string expected;
    // Several times the buffer and the pipe, so that the writer waits for
    // room as well.
    for (int i = 0; i < 40000; ++i) {
      r.out.Write(Line(i));
      expected += Line(i);
    }
    r.out.Close();
    EXPECT_EQ(r.out.failure(), "");
    // The reader sees the end once the last writer has gone; the terminal
    // is left out above, whose master never sees one.
    EXPECT_EQ(got.get(), expected);
  }
}

TEST(OutputFile, SharedDescriptorKeepsItsBlockingMode) {
  for (const bool reopen : {true, false}) {
    SCOPED_TRACE(reopen ? "opened anew" : "shared");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor read_end(ends[0]), write_end(ends[1]);
    OutputFile::Options options;
    options.reopen_descriptor = reopen;
    OutputFile out = OutputFile::FromDescriptor(write_end.get(), "standard output", options);
    out.Write(Line(0));
    out.Close();
    EXPECT_EQ(::fcntl(write_end.get(), F_GETFL) & O_NONBLOCK, 0);
    // And it stays open for its other users.
    EXPECT_EQ(::write(write_end.get(), "x", 1), 1);
    char buffer[256];
    EXPECT_EQ(::read(read_end.get(), buffer, sizeof buffer),
              static_cast<ssize_t>(Line(0).size() + 1));
  }
}

TEST(OutputFile, AReaderThatNeverReadsHoldsNothingUpAndIsReportedOnce) {
  for (const StreamKind& kind : kStreams) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    OutputFile::Options options;
    options.buffer_bytes = 16 * 1024;
    options.drain = std::chrono::milliseconds(200);
    Reader r = kind.make(dir.path(), options);
    const std::string path = r.out.path();

    int thrown = 0;
    std::string message;
    std::string expected;
    const bool in_time = EndsInTime(
        [&] {
          // Far more than the pipe and the buffer together take.
          for (int i = 0; i < 200000; ++i) {
            try {
              r.out.Write(Line(i));
            } catch (const FileError& e) {
              ++thrown;
              message = e.what();
            }
            expected += Line(i);
          }
          r.out.Close();
        },
        [&] { r.read_end.Reset(); });
    ASSERT_TRUE(in_time) << "a write or the close waited on the reader";
    EXPECT_EQ(thrown, 1);
    EXPECT_EQ(message.rfind(path + ": cannot write: ", 0), 0u) << message;
    EXPECT_EQ(r.out.failure(), message);

    if (r.exact) {
      // What the reader gets is the trace's start, in order.
      ::fcntl(r.read_end.get(), F_SETFL, O_NONBLOCK);
      const std::string got = ReadToEnd(r.read_end.get());
      EXPECT_GT(got.size(), 0u);
      EXPECT_EQ(expected.compare(0, got.size(), got), 0);
    }
  }
}

TEST(OutputFile, CloseGivesUpOnAStuckReaderAndSaysWhatWasLeftOut) {
  for (const StreamKind& kind : kStreams) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    OutputFile::Options options;
    options.buffer_bytes = 4 * 1024 * 1024;
    options.drain = std::chrono::milliseconds(300);
    Reader r = kind.make(dir.path(), options);
    const std::string path = r.out.path();
    // More than any pipe or terminal holds, less than the buffer: no Write
    // has a reason to fail.
    for (int i = 0; i < 30000; ++i) r.out.Write(Line(i));
    EXPECT_EQ(r.out.failure(), "");

    std::string message;
    const bool in_time = EndsInTime(
        [&] {
          try {
            r.out.Close();
          } catch (const FileError& e) {
            message = e.what();
          }
        },
        [&] { r.read_end.Reset(); });
    ASSERT_TRUE(in_time) << "the close waited on the reader";
    EXPECT_EQ(message.rfind(path + ": cannot write: the reader did not take the last ", 0), 0u)
        << message;
    // Said once: the destructor says nothing more.
    EXPECT_NO_THROW(r.out.Close());
  }
}

TEST(OutputFile, AReaderThatGoesAwayIsReportedOnceAndKillsNothing) {
  // The game ignores SIGPIPE, but the writer must not rely on it: with the
  // default action a stray broken pipe would end this test's process.
  struct sigaction was;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &was);
  for (const StreamKind& kind : kStreams) {
    SCOPED_TRACE(kind.name);
    // A hung-up terminal fails with EIO, and raises no signal.
    if (std::string(kind.name).find("terminal") != std::string::npos) continue;
    TempDir dir;
    Reader r = kind.make(dir.path(), OutputFile::Options{});
    const std::string path = r.out.path();
    r.out.Write(Line(0));
    r.read_end.Reset();

    int thrown = 0;
    std::string message;
    for (int i = 1; i < 2000 && thrown == 0; ++i) {
      try {
        r.out.Write(Line(i));
      } catch (const FileError& e) {
        ++thrown;
        message = e.what();
      }
      if (thrown == 0 && r.out.failure().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    for (int i = 0; i < 100; ++i) EXPECT_NO_THROW(r.out.Write(Line(i)));
    EXPECT_NO_THROW(r.out.Close());
    EXPECT_EQ(thrown, 1);
    EXPECT_EQ(message, path + ": cannot write: the reader went away");
  }
  sigaction(SIGPIPE, &was, nullptr);
}

}  // namespace
