// Which font file the game's text is drawn with, asked of fontconfig.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// A face in a font file: the file and the face's index in it.
struct FontFace {
  std::string path;
  int index = 0;
  bool operator==(const FontFace&) const = default;
};

// The regular upright outline face of the first of `families` that
// fontconfig lists with its full configuration (FONTCONFIG_FILE and the
// like honoured), or an empty path when it lists none.
FontFace FindFaceWithFullConfig(const std::vector<std::string>& families);

// The same face found from fontconfig's caches with only the parts of the
// configuration under `config_file` that decide which faces exist, without
// parsing the rest: nothing when that cannot answer as the full
// configuration would (a configuration it cannot follow, a font folder
// without a valid cache) or finds none of the families.
std::optional<FontFace> FindFaceFromCaches(const std::vector<std::string>& families,
                                           const std::string& config_file);

// The game's face: the family `pinned` when it is not empty, else
// IPAPGothic, then Noto Sans CJK JP, then any outline face fontconfig offers
// for Japanese, one whose Latin letters are not all one width first (VL
// PGothic rather than VL Gothic). Throws with the cause when there is none.
FontFace FindJapaneseFace(const std::string& pinned);

// A family name as fontconfig compares them: without blanks, and ASCII
// letters in lower case. For the lookups that have no fontconfig to ask.
std::string FamilyKey(std::string_view name);

}  // namespace plat
