// The log writer on Windows: a regular file has every line when Write
// returns; an anonymous pipe (standard output sent to another program)
// whose reader stops reading, or goes away, holds up neither the writing
// thread nor the close, and what is lost is said once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "system/files.h"
#include "system/output_file.h"
#include "system/windows/win32.h"
#include "test_support.h"

namespace {

using plat::FileError;
using plat::OutputFile;
using plat::win::Handle;
using plat::win::WidePath;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Line(int i) { return "{\"t\": " + std::to_string(i) + ", \"ev\": \"tick\"}\n"; }

// Runs `work` on a thread of its own and waits for it, generously. A writer
// that blocks is freed by `unblock` so that the test fails instead of
// hanging.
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

TEST(WindowsOutputFile, ARegularFileHasEveryLineWhenWriteReturns) {
  const struct {
    const char* what;
    std::function<OutputFile(const std::string& path, int* fd)> open;
  } ways[] = {
      {"by its name", [](const std::string& path, int*) { return OutputFile::Create(path); }},
      {"as standard output sent to the file",
       [](const std::string& path, int* fd) {
         *fd = ::_wopen(WidePath(path).c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
         EXPECT_GE(*fd, 0);
         return OutputFile::FromDescriptor(*fd, "standard output");
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    TempDir dir;
    const std::string path = dir.path() + "記録.trace";
    WriteFile(path, "an older and longer trace\n");
    int fd = -1;
    OutputFile out = way.open(path, &fd);
    EXPECT_FALSE(out.buffered());
    const std::optional<plat::FileIdentity> identity = plat::IdentifyFile(path);
    ASSERT_TRUE(identity);
    EXPECT_EQ(out.device(), identity->device);
    EXPECT_EQ(out.inode(), identity->inode);

    std::string expected;
    for (int i = 0; i < 50; ++i) {
      out.Write(Line(i));
      expected += Line(i);
      ASSERT_EQ(ReadFile(path), expected) << "after line " << i;
    }
    out.Close();
    EXPECT_EQ(out.failure(), "");
    if (fd >= 0) {
      // The descriptor stays open for its other users, at the file's end.
      EXPECT_EQ(::_write(fd, "x", 1), 1);
      ::_close(fd);
      EXPECT_EQ(ReadFile(path), expected + "x");
    }
  }
}

constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

// Reads the pipe until `limit` bytes or its end, blocking as a reader does.
std::string ReadUpTo(HANDLE h, std::size_t limit) {
  std::string text;
  char buffer[4096];
  while (text.size() < limit) {
    DWORD got = 0;
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, limit - text.size()));
    if (!::ReadFile(h, buffer, want, &got, nullptr) || got == 0) break;
    text.append(buffer, got);
  }
  return text;
}

// What is left in the pipe, without blocking; true in `ended` once every
// writer has closed it.
std::string ReadWhatIsLeft(HANDLE h, bool* ended) {
  std::string text;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    DWORD available = 0;
    if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
      *ended = ::GetLastError() == ERROR_BROKEN_PIPE;
      return text;
    }
    if (available == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    text += ReadUpTo(h, available);
  }
  return text;
}

TEST(WindowsOutputFile, APipeReaderThatStopsHoldsNothingUpAndTheLossIsSaidOnce) {
  struct Reader {
    const char* what;
    std::size_t buffer_bytes;
    std::chrono::milliseconds wait;  // write_wait and drain
    int lines;
    std::size_t reads;  // the bytes it takes before it stops; kAll: to the end
    bool goes_away;     // closes its end after the first line instead
    const char* says;   // how the one failure starts; empty: none
  };
  using std::chrono::milliseconds;
  const Reader readers[] = {
      // Only order and completeness are looked at here, not a loaded
      // machine's scheduling of the reader.
      {"a reader that takes everything", 16 * 1024, milliseconds(10000), 40000, kAll, false, ""},
      {"a reader that takes 64 kB and stops", 16 * 1024, milliseconds(200), 200000, 64 * 1024,
       false, "the reader has stopped reading; the rest is left out"},
      {"a reader that never reads", 16 * 1024, milliseconds(200), 200000, 0, false,
       "the reader has stopped reading; the rest is left out"},
      // More than the pipe holds, less than the buffer: no Write has a
      // reason to fail, the close gives up.
      {"a reader that stops before the close", 4 * 1024 * 1024, milliseconds(300), 30000, 0, false,
       "the reader did not take the last "},
      {"a reader that goes away", 256 * 1024, milliseconds(100), 2000, 0, true,
       "the reader went away"},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.what);
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    Handle read_handle(read_end);
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY);
    ASSERT_GE(fd, 0);
    OutputFile::Options options;
    options.buffer_bytes = reader.buffer_bytes;
    options.write_wait = reader.wait;
    options.drain = reader.wait;
    OutputFile out = OutputFile::FromDescriptor(fd, "standard output", options);
    // The file writes a handle of its own: the pipe ends when it closes.
    ::_close(fd);
    EXPECT_TRUE(out.buffered());

    std::future<std::string> got;
    if (!reader.goes_away) {
      got = std::async(std::launch::async, ReadUpTo, read_handle.get(), reader.reads);
    }
    int thrown = 0;
    std::string message;
    std::string expected;
    const bool in_time = EndsInTime(
        [&] {
          for (int i = 0; i < reader.lines; ++i) {
            try {
              out.Write(Line(i));
            } catch (const FileError& e) {
              ++thrown;
              message = e.what();
            }
            expected += Line(i);
            if (i == 0 && reader.goes_away) read_handle.Reset();
          }
          try {
            out.Close();
          } catch (const FileError& e) {
            ++thrown;
            message = e.what();
          }
        },
        [&] { read_handle.Reset(); });
    ASSERT_TRUE(in_time) << "a write or the close waited on the reader";
    // Said once: a second close says nothing more.
    EXPECT_NO_THROW(out.Close());
    if (*reader.says == '\0') {
      EXPECT_EQ(thrown, 0) << message;
      EXPECT_EQ(out.failure(), "");
      EXPECT_EQ(got.get(), expected);
      continue;
    }
    EXPECT_EQ(thrown, 1);
    EXPECT_EQ(message.rfind(std::string("standard output: cannot write: ") + reader.says, 0), 0u)
        << message;
    EXPECT_EQ(out.failure(), message);
    if (reader.goes_away) continue;
    // What the reader gets is the trace's start, in order, and then the
    // pipe's end: the close left no write of its own behind.
    std::string taken = got.get();
    bool ended = false;
    taken += ReadWhatIsLeft(read_handle.get(), &ended);
    EXPECT_TRUE(ended);
    EXPECT_LT(taken.size(), expected.size());
    EXPECT_EQ(expected.compare(0, taken.size(), taken), 0);
  }
}

}  // namespace
