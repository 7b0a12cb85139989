#include "persist/save_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

#include "game/game_state.h"
#include "platform/encoding.h"

namespace {

constexpr int kNameLines = 255;
// An integer is read from at most this many bytes; the rest of its line is
// skipped with the line end.
constexpr size_t kMaxNumberLength = 32;
// Ctrl-Z: an old end-of-file mark; nothing after it is read.
constexpr char kEndOfFile = 26;

// The lines of my.dat from the first, for loading and writing alike; the
// null entry is line 3, the name.
constexpr std::int32_t tmy::*kSaveLines[] = {
    &tmy::stat_r, &tmy::stat_q, nullptr,      &tmy::stat_i, &tmy::stat_a,
    &tmy::stat_c, &tmy::stat_d, &tmy::stat_k, &tmy::stat_n, &tmy::stat_l,
    &tmy::stat_m, &tmy::stat_o, &tmy::stat_p, &tmy::stat_e, &tmy::stat_f,
    &tmy::stat_g, &tmy::stat_h, &tmy::hiscore, &tmy::play_count,
};

std::function<int(const std::string&)> write_fault;

// A my.dat that was opened but could not be read in full: without this copy
// the next save would write the defaults over the player's data for good.
struct DamagedSave {
  bool held = false;
  std::string root;
  std::string bytes;
};
DamagedSave damaged;

std::string Cause(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "disk full";
    case EACCES:
    case EPERM:
    case EROFS:
      return "access denied";
    default:
      return std::error_code(error, std::generic_category()).message();
  }
}

// A path that vanishes while a file is written can only be its folder.
std::string WriteCause(int error) {
  return error == ENOENT || error == ENOTDIR ? "no such folder" : Cause(error);
}

std::string ReadFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw InOutError(path + ": cannot open: " + Cause(errno));
  std::string bytes;
  char buffer[4096];
  while (true) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      throw InOutError(path + ": cannot read: " + Cause(error));
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  if (close(fd) != 0) throw InOutError(path + ": cannot close: " + Cause(errno));
  return bytes;
}

bool ParseDecimal(std::string_view text, std::int32_t& value) {
  size_t pos = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') pos = 1;
  if (pos == text.size()) return false;
  std::int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return false;
    magnitude = magnitude * 10 + (text[pos] - '0');
    if (magnitude > std::int64_t{1} << 31) return false;
  }
  if (!negative && magnitude == std::int64_t{1} << 31) return false;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

// The line reader of both files. A line ends at a CR, and an LF right after
// the CR belongs to that line end; a lone LF is part of the line's text. The
// end of the file is no error: it reads as 0 or as an empty line.
class TextReader {
 public:
  TextReader(const std::string& path, std::string_view bytes)
      : path_(path), text_(bytes.substr(0, bytes.find(kEndOfFile))) {}

  // Skips every byte of code 32 or less, across line ends too, and converts
  // the bytes up to the next such byte as an optionally signed decimal.
  std::int32_t ReadInteger() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    const size_t start = pos_;
    while (pos_ < text_.size() && pos_ - start < kMaxNumberLength &&
           !IsBlank(text_[pos_])) {
      ++pos_;
    }
    const std::string_view token = text_.substr(start, pos_ - start);
    std::int32_t value = 0;
    if (!token.empty() && !ParseDecimal(token, value)) {
      throw InOutError(path_ + " line " + std::to_string(LineAt(start)) +
                       ": not a number: \"" + plat::Cp932ToUtf8(token) + "\"");
    }
    return value;
  }

  // The bytes up to the next CR, which is left for SkipLineEnd.
  std::string ReadLine() {
    const size_t end = std::min(text_.find('\r', pos_), text_.size());
    std::string line(text_.substr(pos_, end - pos_));
    pos_ = end;
    return line;
  }

  // Goes past the next line end, dropping whatever is left of the line.
  void SkipLineEnd() {
    pos_ = std::min(text_.find('\r', pos_), text_.size());
    if (pos_ == text_.size()) return;
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  }

 private:
  static bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

  int LineAt(size_t pos) const {
    return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + pos, '\r'));
  }

  const std::string& path_;
  std::string_view text_;
  size_t pos_ = 0;
};

// Writes `bytes` to a new file beside `path` and renames it over `path` once
// it is complete and on the disk, then syncs the folder so that the rename
// lasts too. On a failure before the rename the old file is untouched and the
// new one is removed.
void WriteFileReplacing(const std::string& path, std::string_view bytes) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string temp = path + ".tmp-" + std::to_string(getpid());

  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw InOutError(path + ": " + WriteCause(errno));
  const auto fail = [&](int error) {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    throw InOutError(path + ": " + WriteCause(error));
  };

  if (const int injected = write_fault ? write_fault(path) : 0) fail(injected);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<size_t>(put);
  }
  if (fsync(fd) != 0) fail(errno);
  const int closed = close(fd);
  fd = -1;
  if (closed != 0) fail(errno);
  if (rename(temp.c_str(), path.c_str()) != 0) fail(errno);

  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throw InOutError(path + ": cannot sync its folder: " + WriteCause(errno));
  // Some file systems cannot sync a folder (EINVAL); their renames are
  // as durable as they get.
  if (fsync(dir) != 0 && errno != EINVAL) {
    const int error = errno;
    close(dir);
    throw InOutError(path + ": cannot sync its folder: " + WriteCause(error));
  }
  close(dir);
}

}  // namespace

void LoadSaveData(const std::string& root) {
  damaged = DamagedSave{};
  const std::string save_path = root + "dat/my.dat";
  const std::string save = ReadFile(save_path);
  try {
    TextReader in(save_path, save);
    for (const auto field : kSaveLines) {
      if (field != nullptr) {
        my.*field = in.ReadInteger();
      } else {
        my.name = plat::Cp932ToUtf8(in.ReadLine());
      }
      in.SkipLineEnd();
    }
  } catch (const InOutError& e) {
    damaged = DamagedSave{true, root, save};
    throw InOutError(std::string(e.what()) +
                     "; the file could not be read in full, so its unreadable"
                     " copy will be kept as dat/my.dat.bad when the game saves");
  }

  const std::string names_path = root + "dat/name.dat";
  const std::string list = ReadFile(names_path);
  TextReader in(names_path, list);
  for (int k = 0; k < kNameLines; ++k) {
    names[k] = plat::Cp932ToUtf8(in.ReadLine());
    in.SkipLineEnd();
  }
}

void WriteSaveData(const std::string& root) {
  const std::string save_path = root + "dat/my.dat";
  std::string save;
  for (const auto field : kSaveLines) {
    if (field != nullptr) {
      save += std::to_string(my.*field);
    } else {
      try {
        save += plat::Utf8ToCp932(my.name);
      } catch (const std::runtime_error& e) {
        throw InOutError(save_path + ": cannot write the name: " + e.what());
      }
    }
    save += "\r\n";
  }

  if (damaged.held && damaged.root == root) {
    WriteFileReplacing(root + "dat/my.dat.bad", damaged.bytes);
    damaged = DamagedSave{};
  }
  WriteFileReplacing(save_path, save);

  const std::string record =
      plat::Utf8ToCp932("★Ｄｒｉｆｔｅｌｌｅ記録\r\n"
                        "ハイスコア：" + std::to_string(my.hiscore) + "Pt.\r\n"
                        "恋落下回数：" + std::to_string(my.play_count) + "回\r\n");
  WriteFileReplacing(root + "記録.txt", record);
}

void SetWriteFaultForTesting(std::function<int(const std::string& path)> fault) {
  write_fault = std::move(fault);
}
