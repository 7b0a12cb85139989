// The data files a fresh game folder starts with: the save file and the
// name list, in Shift-JIS with CR LF line ends as the game reads them.
#pragma once

#include <string>
#include <string_view>

namespace assets {

inline constexpr int kSaveLines = 19;
inline constexpr int kNameLines = 255;

// dat/my.dat for a player who has never played: every value 0, and the name
// line the game shows before anyone has renamed it.
std::string DefaultSave();

// dat/name.dat from its UTF-8 source: one name a line, lines beginning with
// ';' are notes. Exactly kNameLines names are required; errors name the
// source (`name`) and the line.
std::string NameList(const std::string& name, std::string_view utf8);

}  // namespace assets
