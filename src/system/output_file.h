// A log the program writes as it goes (a trace, a recording), to a regular
// file or to whatever reads it: a pipe, a FIFO, a terminal. A regular file
// gets each Write straight from the system, so a killed program has lost
// nothing that was written. A reader of a pipe may stop reading (a pager
// left on its first page, a FIFO nobody empties); the caller's thread must
// not stop with it, so those lines go through a bounded buffer that a thread
// of the file's own writes out, and what the reader does not take in time is
// left out, said once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

struct OutputQueue;  // system/output_queue.h

class OutputFile {
 public:
  struct Options {
    // How much a reader that is slow may fall behind before lines are left
    // out (the pipe's own buffer comes on top).
    std::size_t buffer_bytes = 256 * 1024;
    // How long a Write waits for room in the buffer at most.
    std::chrono::milliseconds write_wait{100};
    // How long Close gives the reader to take what is still buffered.
    std::chrono::milliseconds drain{1000};
    // FromDescriptor opens the descriptor's pipe or terminal anew (through
    // /proc) for an open file of its own that it may make non-blocking.
    // Without that, or where it fails, the shared descriptor is written
    // blocking, no more than poll() says it takes without waiting, and a
    // close that must give up leaves its thread to end with the program.
    bool reopen_descriptor = true;
  };

  OutputFile();
  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  // Closes as Close does, saying nothing of what was lost.
  ~OutputFile();

  // Creates `path` or empties it (links followed), mode 0644. A FIFO with
  // nobody reading it is refused at once instead of waited on. Errors:
  // "PATH: cannot open: CAUSE".
  static OutputFile Create(const std::string& path);
  static OutputFile Create(const std::string& path, const Options& options);
  // Writes to `fd` (standard output: 1), which stays open for its other
  // users; `name` stands for the path in messages ("standard output").
  // The flags of the open file that `fd` shares with other descriptors and
  // processes (its blocking mode) are left as they are. Errors: "NAME:
  // cannot open: CAUSE".
  static OutputFile FromDescriptor(int fd, const std::string& name);
  static OutputFile FromDescriptor(int fd, const std::string& name, const Options& options);

  bool is_open() const;
  const std::string& path() const;
  // True for a pipe, FIFO, terminal or socket: written beside the caller.
  bool buffered() const;
  // The opened file as fstat saw it, to tell whether it is a file that the
  // program also reads or writes under another name.
  std::uint64_t device() const;
  std::uint64_t inode() const;

  // Hands `bytes` (whole lines) on. A regular file has them when this
  // returns; for a pipe they are buffered, and this waits at most
  // `write_wait` for room. Throws FileError ("PATH: cannot write: CAUSE")
  // once when the file fails: the system refused a write, the reader went
  // away, or the buffer stayed full past the wait. Those bytes and all that
  // follow are left out; after the throw, Write does nothing.
  void Write(std::string_view bytes);

  // What went wrong ("PATH: cannot write: CAUSE"), empty while all is well.
  // Safe from any thread; a reader that goes away is seen here before the
  // next Write.
  std::string failure() const;

  // Gives the reader up to `drain` to take what is buffered, then closes.
  // Throws FileError when something was left out that no Write has thrown
  // for yet. Nothing waits longer than the drain, whatever the reader does.
  void Close();

 private:
  explicit OutputFile(std::shared_ptr<OutputQueue> state);
  std::shared_ptr<OutputQueue> state_;
};

}  // namespace plat
