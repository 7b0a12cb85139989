/*
 * Builds the bytes of the two starting data files in memory and leaves writing them to the caller.
 * Text goes from UTF-8 to code page 932 line by line, and every line, including the last, ends in
 * CR LF.
 */
#include "default_data.h"

#include <stdexcept>

#include "asset_files.h"
#include "toolkit/encoding.h"

namespace assets {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kDefaultName = "交響曲１２番";

}  // namespace

// Line 3 holds the name; the other eighteen are the sixteen reserved values,
// the high score and the run count, all 0.
std::string DefaultSave() {
  std::string out;
  for (int line = 1; line <= kSaveLines; ++line) {
    out += line == 3 ? plat::Utf8ToCp932(kDefaultName) : std::string("0");
    out += kLineEnd;
  }
  return out;
}

std::string NameList(const std::string& name, std::string_view utf8) {
  std::string out;
  int names = 0;
  int line_no = 0;
  std::size_t at = 0;
  while (at < utf8.size()) {
    std::size_t end = utf8.find('\n', at);
    if (end == std::string_view::npos) end = utf8.size();
    std::string_view line = utf8.substr(at, end - at);
    // When the last line has no newline this steps past the end, which stops the loop; a final
    // newline adds no empty line.
    at = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A note still counts towards line_no, so errors give the line an editor shows, but not
    // towards names.
    if (!line.empty() && line.front() == ';') continue;
    const std::string where = name + ":" + std::to_string(line_no) + ": ";
    if (line.empty()) throw AssetError(where + "empty line; every line is a name or a ';' note");
    if (++names > kNameLines) {
      throw AssetError(where + "more than " + std::to_string(kNameLines) + " names");
    }
    try {
      out += plat::Utf8ToCp932(line);
    } catch (const std::runtime_error& e) {
      throw AssetError(where + e.what());
    }
    out += kLineEnd;
  }
  if (names < kNameLines) {
    throw AssetError(name + ": " + std::to_string(names) + " names, expected " +
                     std::to_string(kNameLines));
  }
  return out;
}

}  // namespace assets
