#include "persist/save_data.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>

#include "game/game_state.h"
#include "toolkit/encoding.h"
#include "system/files.h"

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

// A save file is a few hundred bytes; one of this size is no save of ours.
constexpr std::size_t kMaxSaveBytes = 16u << 20;

// A my.dat that stood there but could not be read: without moving it aside
// the next save would write the defaults over the player's data for good.
// Nothing is moved at load, so a game killed before it saves leaves it be.
struct UnreadSave {
  bool held = false;
  std::string root;
  std::string path;  // the file itself, links followed
};
UnreadSave unread;

std::string ReadFile(const std::string& path) {
  try {
    return plat::ReadRegularFile(path, kMaxSaveBytes, "a save file");
  } catch (const plat::FileError& e) {
    throw InOutError(e.what());
  }
}

// The first free name of X.bad, X.bad.1, X.bad.2, ...: an older copy is
// never replaced.
std::string FreeBadName(const std::string& path, int from = 0) {
  for (int n = from;; ++n) {
    std::string name = path + ".bad";
    if (n > 0) name += '.' + std::to_string(n);
    if (plat::LookUpName(name) != plat::NameState::kExists) return name;
  }
}

// `path` as the player knows it: inside the save folder, relative to it.
std::string ShownName(const std::string& root, const std::string& path) {
  return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
}

// Returns the name the file now has, as the player knows it.
std::string MoveUnreadSaveAside() {
  std::string kept;
  for (int n = 0;; ++n) {
    const std::string bad = FreeBadName(unread.path, n);
    try {
      if (plat::RenameWithoutReplacing(unread.path, bad)) {
        kept = ShownName(unread.root, bad);
        break;
      }
    } catch (const plat::FileError& e) {
      // Gone meanwhile: there is nothing left to keep.
      if (e.error() == ENOENT) break;
      throw SaveError(unread.root + "dat/my.dat: cannot keep the unreadable save as " +
                          ShownName(unread.root, bad) + ": " + plat::FileCause(e.error()),
                      SaveError::kNothingWritten);
    }
  }
  unread = UnreadSave{};
  return kept;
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
// the CR belongs to that line end; a lone LF is part of the line's text.
// Only a file with no CR at all (what editors and dos2unix write) ends its
// lines at LF instead: read the CR way, it would be one long line and load
// as zeros. The end of the file is no error: it reads as 0 or as an empty
// line.
class TextReader {
 public:
  TextReader(const std::string& path, std::string_view bytes)
      : path_(path),
        text_(bytes.substr(0, bytes.find(kEndOfFile))),
        end_(text_.find('\r') == std::string_view::npos ? '\n' : '\r') {}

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

  // The bytes up to the next line end, which is left for SkipLineEnd.
  std::string ReadLine() {
    const size_t end = std::min(text_.find(end_, pos_), text_.size());
    std::string line(text_.substr(pos_, end - pos_));
    pos_ = end;
    return line;
  }

  // Goes past the next line end, dropping whatever is left of the line.
  void SkipLineEnd() {
    pos_ = std::min(text_.find(end_, pos_), text_.size());
    if (pos_ == text_.size()) return;
    ++pos_;
    if (end_ == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  }

 private:
  static bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

  int LineAt(size_t pos) const {
    return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + pos, end_));
  }

  const std::string& path_;
  std::string_view text_;
  char end_;  // the byte that ends a line
  size_t pos_ = 0;
};

// Writes one file of the save through the one atomic writer.
void WriteSaveFile(const std::string& path, const std::string& bytes,
                   const SaveOptions& options, SaveError::Written written,
                   const std::string& kept_as = "") {
  try {
    plat::WriteFileAtomically(path, bytes, plat::WriteOptions{options.sync});
  } catch (const plat::FolderNotSynced& e) {
    // The new file has its name already: say so, not that the old one stayed.
    throw SaveError(e.what(),
                    written == SaveError::kSaveFileWritten ? SaveError::kRecordFileNotSynced
                                                           : SaveError::kSaveFileNotSynced,
                    kept_as);
  } catch (const plat::FileError& e) {
    throw SaveError(e.what(), written, kept_as);
  }
}

}  // namespace

void LoadSaveData(const std::string& root, const LoadOptions& options) {
  unread = UnreadSave{};
  bool given_missing = false;
  const auto read = [&](const char* name) {
    const std::string path = root + name;
    std::string bytes;
    if (!options.source) {
      bytes = ReadFile(path);
    } else if (auto given = options.source(name)) {
      bytes = std::move(*given);
    } else {
      // As the disk says it of a missing file.
      given_missing = true;
      throw InOutError(path + ": cannot open: " + plat::FileCause(ENOENT));
    }
    if (options.on_read) options.on_read(name, bytes);
    return bytes;
  };

  const std::string save_path = root + "dat/my.dat";
  try {
    const std::string save = read("dat/my.dat");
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
    // A file that is missing (a dangling link too) has nothing to keep; the
    // save then simply makes it.
    if (options.source) {
      // Nothing on disk is looked at, and nothing will be saved.
      if (given_missing) throw;
      throw InOutError(std::string(e.what()) + "; the file could not be read in full, so its " +
                       "unreadable copy will be kept as dat/my.dat.bad when the game saves");
    }
    const std::string file = plat::ResolveLinks(save_path);
    if (plat::LookUpName(file) != plat::NameState::kExists) throw;
    unread = UnreadSave{true, root, file};
    throw InOutError(std::string(e.what()) + "; the file could not be read in full, so its " +
                     "unreadable copy will be kept as " + ShownName(root, FreeBadName(file)) +
                     " when the game saves");
  }

  const std::string names_path = root + "dat/name.dat";
  const std::string list = read("dat/name.dat");
  TextReader in(names_path, list);
  for (int k = 0; k < kNameLines; ++k) {
    names[k] = plat::Cp932ToUtf8(in.ReadLine());
    in.SkipLineEnd();
  }
}

void WriteSaveData(const std::string& root, const SaveOptions& options) {
  const std::string save_path = root + "dat/my.dat";
  std::string save;
  for (const auto field : kSaveLines) {
    if (field != nullptr) {
      save += std::to_string(my.*field);
    } else {
      try {
        save += plat::Utf8ToCp932(my.name);
      } catch (const std::runtime_error& e) {
        throw SaveError(save_path + ": cannot write the name: " + e.what(),
                        SaveError::kNothingWritten);
      }
    }
    save += "\r\n";
  }

  const std::string kept = unread.held && unread.root == root ? MoveUnreadSaveAside() : "";
  WriteSaveFile(save_path, save, options,
                kept.empty() ? SaveError::kNothingWritten : SaveError::kOnlyUnreadableKept,
                kept);

  const std::string record =
      plat::Utf8ToCp932("★Ｄｒｉｆｔｅｌｌｅ記録\r\n"
                        "ハイスコア：" + std::to_string(my.hiscore) + "Pt.\r\n"
                        "恋落下回数：" + std::to_string(my.play_count) + "回\r\n");
  WriteSaveFile(root + "記録.txt", record, options, SaveError::kSaveFileWritten);
}

std::string WhatWasWritten(const SaveError& e) {
  switch (e.written()) {
    case SaveError::kNothingWritten:
      return "Neither the save file dat/my.dat nor the record file 記録.txt was written; "
             "the previous save file was left as it was.";
    case SaveError::kOnlyUnreadableKept:
      return "The unreadable save file was kept as " + e.kept_as() +
             "; the new save file dat/my.dat and the record file 記録.txt were not written.";
    case SaveError::kSaveFileWritten:
      return "The save file dat/my.dat was written; the record file 記録.txt was not, "
             "and the previous record file was left as it was.";
    case SaveError::kSaveFileNotSynced:
      return std::string(e.kept_as().empty() ? ""
                                             : "The unreadable save file was kept as " +
                                                   e.kept_as() + ". ") +
             "The new save file dat/my.dat is in place, but its folder could not be "
             "synced to disk, so a power cut may still bring back the previous one; the "
             "record file 記録.txt was not written.";
    case SaveError::kRecordFileNotSynced:
      return "The new save file dat/my.dat and the new record file 記録.txt are in place, "
             "but the folder of 記録.txt could not be synced to disk, so a power cut may "
             "still bring back the previous record file.";
  }
  return "";
}

void SetWriteFaultForTesting(std::function<int(const std::string& path)> fault) {
  plat::SetWriteFaultForTesting(std::move(fault));
}
