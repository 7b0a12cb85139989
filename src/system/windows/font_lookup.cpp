#include "system/font_lookup.h"

#include "system/windows/win32.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/files.h"
#include "system/paths.h"

// Windows has no fontconfig: the faces are found by reading the font files
// themselves, their name and OS/2 tables, in the folders where a font for
// this game may be. First the folder "fonts" beside the executable, where
// the package puts the face the game is drawn with, and the executable's own
// folder; then Windows' fonts folder and the fonts this user installed
// alone.
namespace plat {
namespace {

// One face of a font file as its tables describe it.
struct FaceInfo {
  FontFace face;
  std::vector<std::string> families;  // every family name it gives, as FamilyKey() makes them
  int weight = 400;
  bool italic = false;
  bool japanese = false;  // its code pages include JIS
  int folder_rank = 0;
};

std::uint32_t U32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
std::uint16_t U16(const unsigned char* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::uint32_t Tag(const char (&t)[5]) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

// Bytes of the file, or nothing when it is shorter.
std::optional<std::string> Bytes(const ReadAtFile& file, std::uint64_t at, std::size_t count) {
  if (count > (1u << 20) || at + count > file.size()) return std::nullopt;
  std::string out(count, '\0');
  if (file.ReadAt(at, out.data(), count) != count) return std::nullopt;
  return out;
}

// A name record's text as UTF-8: UTF-16 big-endian on the Unicode and
// Windows platforms, single bytes (of which only ASCII matters) on the
// Macintosh one.
std::optional<std::string> NameText(std::uint16_t platform, std::uint16_t encoding,
                                    const std::string& raw) {
  if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10 || encoding == 0))) {
    std::wstring wide;
    for (std::size_t k = 0; k + 1 < raw.size(); k += 2) {
      wide += static_cast<wchar_t>((static_cast<unsigned char>(raw[k]) << 8) |
                                   static_cast<unsigned char>(raw[k + 1]));
    }
    return win::Narrow(wide);
  }
  if (platform == 1 && encoding == 0) {
    std::string ascii;
    for (const char c : raw) {
      if (static_cast<unsigned char>(c) < 0x80) ascii += c;
    }
    return ascii;
  }
  return std::nullopt;
}

// The face at `offset` (a font's offset table) of `file`, when it is an
// outline face whose names can be read.
std::optional<FaceInfo> ReadFace(const ReadAtFile& file, std::uint64_t offset, int index) {
  const auto head = Bytes(file, offset, 12);
  if (!head) return std::nullopt;
  const auto* h = reinterpret_cast<const unsigned char*>(head->data());
  const std::uint16_t tables = U16(h + 4);
  const auto records = Bytes(file, offset + 12, std::size_t{tables} * 16);
  if (!records) return std::nullopt;
  std::uint64_t name_at = 0, name_size = 0, os2_at = 0, os2_size = 0;
  bool outline = false;
  for (std::uint16_t t = 0; t < tables; ++t) {
    const auto* r = reinterpret_cast<const unsigned char*>(records->data()) + t * 16;
    const std::uint32_t tag = U32(r);
    if (tag == Tag("name")) name_at = U32(r + 8), name_size = U32(r + 12);
    if (tag == Tag("OS/2")) os2_at = U32(r + 8), os2_size = U32(r + 12);
    if (tag == Tag("glyf") || tag == Tag("CFF ") || tag == Tag("CFF2")) outline = true;
  }
  if (!outline || name_size < 6 || name_size > (1u << 20)) return std::nullopt;

  FaceInfo info;
  info.face = {file.path(), index};
  const auto names = Bytes(file, name_at, static_cast<std::size_t>(name_size));
  if (!names) return std::nullopt;
  const auto* n = reinterpret_cast<const unsigned char*>(names->data());
  const std::uint16_t count = U16(n + 2);
  const std::uint16_t strings = U16(n + 4);
  for (std::uint16_t k = 0; k < count && 6 + (k + 1) * 12u <= name_size; ++k) {
    const unsigned char* r = n + 6 + k * 12;
    const std::uint16_t platform = U16(r), encoding = U16(r + 2), id = U16(r + 6);
    const std::uint16_t length = U16(r + 8), at = U16(r + 10);
    // The family, and the typographic family that groups more weights.
    if (id != 1 && id != 16) continue;
    if (std::size_t{strings} + at + length > name_size) continue;
    const auto text = NameText(platform, encoding, names->substr(strings + at, length));
    if (!text || text->empty()) continue;
    const std::string key = FamilyKey(*text);
    if (std::find(info.families.begin(), info.families.end(), key) == info.families.end()) {
      info.families.push_back(key);
    }
  }
  if (info.families.empty()) return std::nullopt;
  if (os2_size >= 64) {
    const auto os2 = Bytes(file, os2_at, os2_size >= 82 ? 82 : 64);
    if (os2) {
      const auto* o = reinterpret_cast<const unsigned char*>(os2->data());
      info.weight = U16(o + 4);
      info.italic = (U16(o + 62) & 1) != 0;
      // Code page 932, JIS/Japan, is bit 17 of the first range (version 1 on).
      info.japanese = os2->size() >= 82 && U16(o) >= 1 && (U32(o + 78) & (1u << 17)) != 0;
    }
  }
  return info;
}

// Every outline face of the font file `path`; none when it is no font.
std::vector<FaceInfo> FacesOf(const std::string& path) {
  std::vector<FaceInfo> faces;
  try {
    const ReadAtFile file = ReadAtFile::Open(path);
    const auto head = Bytes(file, 0, 12);
    if (!head) return faces;
    const auto* h = reinterpret_cast<const unsigned char*>(head->data());
    if (U32(h) == Tag("ttcf")) {
      const std::uint32_t fonts = std::min<std::uint32_t>(U32(h + 8), 256);
      const auto offsets = Bytes(file, 12, std::size_t{fonts} * 4);
      if (!offsets) return faces;
      for (std::uint32_t k = 0; k < fonts; ++k) {
        const std::uint32_t at =
            U32(reinterpret_cast<const unsigned char*>(offsets->data()) + k * 4);
        if (auto face = ReadFace(file, at, static_cast<int>(k))) faces.push_back(*std::move(face));
      }
    } else if (U32(h) == 0x00010000 || U32(h) == Tag("OTTO") || U32(h) == Tag("true")) {
      if (auto face = ReadFace(file, 0, 0)) faces.push_back(*std::move(face));
    }
  } catch (const FileError&) {
    // Unreadable: no face of ours.
  }
  return faces;
}

bool IsFontFile(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = FamilyKey(name.substr(dot + 1));
  return ext == "ttf" || ext == "ttc" || ext == "otf" || ext == "otc";
}

std::string EnvironmentPath(const wchar_t* variable) {
  const std::optional<std::wstring> value = win::Environment(variable);
  return value ? win::PathFromSystem(*value) : "";
}

// The folders fonts are looked for in, in the order they are preferred.
std::vector<std::string> FontFolders() {
  std::vector<std::string> folders;
  try {
    const std::string exe = ExecutableFolder();
    folders.push_back(exe + "fonts/");
    folders.push_back(exe);
  } catch (const std::exception&) {
  }
  wchar_t windows[MAX_PATH + 1];
  const UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH + 1);
  if (n > 0 && n <= MAX_PATH) {
    folders.push_back(win::PathFromSystem(std::wstring_view(windows, n)) + "/Fonts/");
  }
  const std::string local = EnvironmentPath(L"LOCALAPPDATA");
  if (win::IsAbsolute(local)) folders.push_back(local + "/Microsoft/Windows/Fonts/");
  return folders;
}

// The faces of the font folders, each folder read when it is first needed.
class FontFolderScan {
 public:
  FontFolderScan() : folders_(FontFolders()), faces_(folders_.size()), read_(folders_.size()) {}
  std::size_t size() const { return folders_.size(); }

  const std::vector<FaceInfo>& FacesIn(std::size_t rank) {
    if (!read_[rank]) {
      read_[rank] = true;
      std::vector<std::string> names = NamesIn(folders_[rank]);
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        if (!IsFontFile(name)) continue;
        for (FaceInfo& face : FacesOf(folders_[rank] + name)) {
          face.folder_rank = static_cast<int>(rank);
          faces_[rank].push_back(std::move(face));
        }
      }
    }
    return faces_[rank];
  }

 private:
  std::vector<std::string> folders_;
  std::vector<std::vector<FaceInfo>> faces_;
  std::vector<bool> read_;
};

// The regular upright face among those `wanted` picks, the nearer folder
// first; ties go to the file that sorts first, then the lower index.
template <typename Wanted>
FontFace Best(FontFolderScan& scan, Wanted&& wanted) {
  for (std::size_t rank = 0; rank < scan.size(); ++rank) {
    const FaceInfo* best = nullptr;
    int best_score = 0;
    for (const FaceInfo& face : scan.FacesIn(rank)) {
      if (!wanted(face)) continue;
      const int score = std::abs(face.weight - 400) + (face.italic ? 1000 : 0);
      if (!best || score < best_score ||
          (score == best_score && (face.face.path < best->face.path ||
                                   (face.face.path == best->face.path &&
                                    face.face.index < best->face.index)))) {
        best = &face;
        best_score = score;
      }
    }
    if (best) return best->face;
  }
  return {};
}

FontFace FirstFamily(FontFolderScan& scan, const std::vector<std::string>& families) {
  for (const std::string& family : families) {
    const std::string key = FamilyKey(family);
    FontFace face = Best(scan, [&](const FaceInfo& f) {
      return std::find(f.families.begin(), f.families.end(), key) != f.families.end();
    });
    if (!face.path.empty()) return face;
  }
  return {};
}

}  // namespace

FontFace FindFaceWithFullConfig(const std::vector<std::string>& families) {
  FontFolderScan scan;
  return FirstFamily(scan, families);
}

// Windows keeps no fontconfig caches to answer from: the full lookup, which
// reads only the folders it needs, is the one answer.
std::optional<FontFace> FindFaceFromCaches(const std::vector<std::string>& /*families*/,
                                           const std::string& /*config_file*/) {
  return std::nullopt;
}

// The game's face: its families in order, then MS PGothic (which IPAPGothic
// was made to match in its widths), then any outline face for Japanese.
FontFace FindJapaneseFace(const std::string& pinned) {
  const std::vector<std::string> families =
      pinned.empty() ? std::vector<std::string>{"IPAPGothic", "Noto Sans CJK JP"}
                     : std::vector<std::string>{pinned};
  FontFolderScan scan;
  FontFace face = FirstFamily(scan, families);
  if (!face.path.empty()) return face;
  if (!pinned.empty()) {
    throw std::runtime_error("no face of the family \"" + pinned +
                             "\" among the game's fonts and Windows' fonts");
  }
  face = FirstFamily(scan, {"MS PGothic"});
  if (!face.path.empty()) return face;
  face = Best(scan, [](const FaceInfo& f) { return f.japanese; });
  if (!face.path.empty()) return face;
  throw std::runtime_error(
      "no Japanese font: no face of the family \"IPAPGothic\" or \"Noto Sans CJK JP\" and no "
      "outline face for Japanese among the game's fonts (fonts/ beside driftelle.exe) and "
      "Windows' fonts");
}

}  // namespace plat
