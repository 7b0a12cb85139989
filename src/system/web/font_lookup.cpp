#include "system/font_lookup.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "system/files.h"
#include "system/paths.h"

// The web has no fontconfig and no fonts of the system's: the game's face,
// IPAPGothic, is one file at a fixed place in the program's folder. A page
// carries the subset of it that holds the game's characters, under a name
// of its own, fonts/driftelle-gothic.ttf (in /driftelle/), as the font's
// licence asks of a derived font; the replay tool under node has the whole
// face beside it, fonts/ipagp.ttf, where the build puts it.
namespace plat {
namespace {

constexpr std::string_view kFamily = "IPAPGothic";
constexpr const char* kFiles[] = {"fonts/driftelle-gothic.ttf", "fonts/ipagp.ttf"};

// A family name compared as fontconfig compares them: without blanks, and
// ASCII letters in either case.
std::string Key(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == ' ') continue;
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// The first of the files that is there; the whole face's path when neither
// is, for the message.
std::string FacePath() {
  for (const char* file : kFiles) {
    const std::string path = ExecutableFolder() + file;
    if (LookUpName(path, /*follow_links=*/true) == NameState::kExists) return path;
  }
  return ExecutableFolder() + kFiles[1];
}

bool FaceThere() { return LookUpName(FacePath(), /*follow_links=*/true) == NameState::kExists; }

}  // namespace

FontFace FindFaceWithFullConfig(const std::vector<std::string>& families) {
  for (const std::string& family : families) {
    if (Key(family) == Key(kFamily) && FaceThere()) return {FacePath(), 0};
  }
  return {};
}

// There are no caches to answer from: the one file is the answer.
std::optional<FontFace> FindFaceFromCaches(const std::vector<std::string>& /*families*/,
                                           const std::string& /*config_file*/) {
  return std::nullopt;
}

FontFace FindJapaneseFace(const std::string& pinned) {
  if (!pinned.empty() && Key(pinned) != Key(kFamily)) {
    throw std::runtime_error("no face of the family \"" + pinned +
                             "\": the web build has IPAPGothic alone (" + FacePath() + ")");
  }
  if (!FaceThere()) {
    throw std::runtime_error("no Japanese font: " + FacePath() + " (IPAPGothic) is missing");
  }
  return {FacePath(), 0};
}

}  // namespace plat
