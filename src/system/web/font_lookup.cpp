#include "system/font_lookup.h"

#include <optional>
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

// The first of the files that is there, if one is.
std::optional<std::string> FacePath() {
  for (const char* file : kFiles) {
    const std::string path = ExecutableFolder() + file;
    if (LookUpName(path, /*follow_links=*/true) == NameState::kExists) return path;
  }
  return std::nullopt;
}

// The whole face's path, which the messages name when neither is there.
std::string ExpectedPath() { return ExecutableFolder() + kFiles[1]; }

}  // namespace

FontFace FindFaceWithFullConfig(const std::vector<std::string>& families) {
  for (const std::string& family : families) {
    if (FamilyKey(family) != FamilyKey(kFamily)) continue;
    if (const auto path = FacePath()) return {*path, 0};
  }
  return {};
}

// There are no caches to answer from: the one file is the answer.
std::optional<FontFace> FindFaceFromCaches(const std::vector<std::string>& /*families*/,
                                           const std::string& /*config_file*/) {
  return std::nullopt;
}

FontFace FindJapaneseFace(const std::string& pinned) {
  const std::optional<std::string> path = FacePath();
  if (!pinned.empty() && FamilyKey(pinned) != FamilyKey(kFamily)) {
    throw std::runtime_error("no face of the family \"" + pinned +
                             "\": the web build has IPAPGothic alone (" +
                             path.value_or(ExpectedPath()) + ")");
  }
  if (!path) {
    throw std::runtime_error("no Japanese font: " + ExpectedPath() + " (IPAPGothic) is missing");
  }
  return {*path, 0};
}

}  // namespace plat
