#include "system/output_file.h"

// The output file's opening and its one way of writing on the web; the rest
// is system/output_file.cpp. The web build has no threads, so no writer
// thread: every output file, a pipe or a terminal too, gets each Write
// straight from the system, in the caller's own thread, as a regular file
// does everywhere. A page has no pipes; node writes to one by waiting for
// its reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "system/files.h"
#include "system/output_queue.h"

namespace plat {
namespace {

struct WebOutput final : OutputQueue {
  bool Buffered() const override { return false; }

  bool WriteDirect(std::string_view bytes, int* err) override {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t put = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        *err = errno;
        return false;
      }
      done += static_cast<std::size_t>(put);
    }
    return true;
  }

  // There is never a writer thread to write a batch or to be told to end.
  bool WriteOut(const std::string& /*out*/) override { return false; }
  std::chrono::milliseconds InterruptWriter() override { return kGiveUpWait; }
};

}  // namespace

// The options are a writer thread's and a pipe's opened anew; none applies.
OutputFile OutputFile::Create(const std::string& path, const Options& /*options*/) {
  // Node opens a FIFO by waiting for its reader, and Emscripten drops the
  // O_NONBLOCK that would refuse one without a reader: a FIFO is refused
  // rather than waited on, whether or not anyone reads it.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    throw FileError(path + ": cannot open: " +
                    (S_ISSOCK(st.st_mode) ? std::string("a socket")
                                          : std::string("a FIFO, which the web build cannot open "
                                                        "without waiting for its reader")));
  }
  auto s = std::make_shared<WebOutput>();
  s->path = path;
  s->fd = FileDescriptor(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644));
  if (!s->fd) {
    const int err = errno;
    throw FileError(path + ": cannot open: " + WriteCause(err), err);
  }
  if (::fstat(s->fd.get(), &st) != 0) {
    const int err = errno;
    throw FileError(path + ": cannot open: " + FileCause(err), err);
  }
  s->device = st.st_dev;
  s->inode = st.st_ino;
  return OutputFile(std::move(s));
}

OutputFile OutputFile::FromDescriptor(int fd, const std::string& name, const Options& /*options*/) {
  auto s = std::make_shared<WebOutput>();
  s->path = name;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    throw FileError(name + ": cannot open: " + FileCause(err), err);
  }
  s->device = st.st_dev;
  s->inode = st.st_ino;
  s->fd = FileDescriptor(::dup(fd));
  if (!s->fd) {
    const int err = errno;
    throw FileError(name + ": cannot open: " + FileCause(err), err);
  }
  return OutputFile(std::move(s));
}

}  // namespace plat
