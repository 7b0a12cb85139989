/*
 * Builds a comparison key: "VL PGothic" gives "vlpgothic", while tabs and non-ASCII bytes stay
 * unchanged.
 */
#include "system/font_lookup.h"

namespace plat {

std::string FamilyKey(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == ' ') continue;
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace plat
