// Shared fixtures: a throwaway game folder, and the replay tool run on a
// script with its trace read back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <stdlib.h>

// The few POSIX calls of the tests, in Windows' C library's words.
inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name)) return 0;
  return _putenv_s(name, value);
}
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
inline char* mkdtemp(char* pattern) {
  const std::size_t size = std::char_traits<char>::length(pattern) + 1;
  if (_mktemp_s(pattern, size) != 0 || _mkdir(pattern) != 0) return nullptr;
  return pattern;
}
#endif

namespace testing_support {

// A fresh folder that is removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }  // ends in '/'

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// Lays out a game folder: cg/ with six 20 x 20 sprites and four title
// pictures, dat/ with the five sounds, a save file and a name list. Pass names to leave out, such as
// "cg/h2.jpg" or "dat/1.wav".
void MakeGameRoot(const std::string& root, const std::vector<std::string>& omit = {});

// The bytes of a save file with the given high score and run count.
std::string SaveFile(int hiscore, int play_count);

// One trace line: every field as its JSON text (strings unquoted and
// unescaped, arrays as written).
struct TraceLine {
  std::map<std::string, std::string> fields;
  const std::string& operator[](const std::string& k) const;
  long long Int(const std::string& k) const;
  bool Has(const std::string& k) const { return fields.count(k) != 0; }
};

struct ReplayResult {
  int exit_code = -1;
  std::string stderr_text;
  std::vector<TraceLine> lines;
  std::vector<TraceLine> Of(const std::string& ev) const;
};

// Runs the tool in `root` as its working folder, so snapshots land there.
ReplayResult RunReplay(const std::string& root, const std::string& script);

// A second run of the game's own generator from `seed`, leaving the game's
// seed alone: what the code under test will draw next, or where a number of
// its draws leaves the seed. The generator itself is held to known answers
// in random_test.cpp, so this copy needs no arithmetic of its own.
class Draws {
 public:
  explicit Draws(std::uint32_t seed) : seed_(seed) {}
  // Random(n) as the game would draw it next.
  std::int32_t Next(std::int32_t n);
  // `count` draws, whatever n they take: the seed moves the same for any n.
  Draws& Skip(int count);
  std::uint32_t seed() const { return seed_; }

 private:
  std::uint32_t seed_;
};

}  // namespace testing_support
