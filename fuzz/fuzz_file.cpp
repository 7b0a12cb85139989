/*
 * A function-local static owns the folder, so the first request creates it and static destruction
 * deletes it, while PutFile overwrites one file with each new input.
 */
#include "fuzz_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzz {

namespace {

struct Scratch {
  std::string path;
  Scratch() {
    std::error_code ec;
    const char* base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : nullptr;
    std::string tmpl = std::string(base ? base : std::filesystem::temp_directory_path().c_str()) +
                       "/driftelle-fuzz-XXXXXX";
    // mkdtemp replaces the trailing Xs in place, so tmpl holds the real folder name only after
    // this call.
    if (!mkdtemp(tmpl.data())) {
      std::perror("driftelle fuzz: mkdtemp");
      std::abort();
    }
    path = tmpl + "/";
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& ScratchFolder() {
  static const Scratch scratch;
  return scratch.path;
}

void PutFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  // write may take fewer bytes than asked: with 100 due and 60 taken, the next pass sends 40 from
  // data + 60.
  for (std::size_t done = 0; done < size;) {
    const ssize_t put = write(fd, data + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      std::perror(path.c_str());
      std::abort();
    }
    done += static_cast<std::size_t>(put);
  }
  close(fd);
}

}  // namespace fuzz
