#include "system/font_lookup.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/files.h"

namespace plat {

namespace {

// Fontconfig's own configuration folder, where its fonts.conf lies and
// where a configuration file named without a folder is looked for.
constexpr const char* kConfigFolder = "/etc/fonts";

// The outline faces fontconfig lists for `pattern`, the regular upright
// ones first. Ties go to the file name that sorts first, then the lower
// index, so the order does not depend on the order of the font cache.
std::vector<FontFace> ListInOrder(FcConfig* config, FcPattern* pattern) {
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* fs = FcFontList(config, pattern, os);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pattern);
  struct Listed {
    FontFace face;
    int score;
  };
  std::vector<Listed> listed;
  if (fs) {
    for (int n = 0; n < fs->nfont; ++n) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(fs->fonts[n], FC_FILE, 0, &file) != FcResultMatch) continue;
      int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(fs->fonts[n], FC_INDEX, 0, &index);
      FcPatternGetInteger(fs->fonts[n], FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(fs->fonts[n], FC_SLANT, 0, &slant);
      const int score = std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 1000 : 0);
      listed.push_back({{reinterpret_cast<const char*>(file), index & 0xFFFF}, score});
    }
    FcFontSetDestroy(fs);
  }
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    if (a.score != b.score) return a.score < b.score;
    if (a.face.path != b.face.path) return a.face.path < b.face.path;
    return a.face.index < b.face.index;
  });
  std::vector<FontFace> faces;
  faces.reserve(listed.size());
  for (Listed& l : listed) faces.push_back(std::move(l.face));
  return faces;
}

// The first of ListInOrder's faces, or an empty path.
FontFace ListBest(FcConfig* config, FcPattern* pattern) {
  std::vector<FontFace> faces = ListInOrder(config, pattern);
  return faces.empty() ? FontFace{} : std::move(faces.front());
}

// Whether the face's Latin letters differ in width: its i narrower or
// wider than its M, in the face's own advances. A Japanese face drawn to
// one width for every Latin letter (VL Gothic, TakaoGothic, IPAGothic) sets
// the game's Latin text spread out ("D r i f t e l l e"), while the family
// beside it (VL PGothic, TakaoPGothic, IPAPGothic) sets it as it is meant
// to be. Fontconfig's spacing cannot tell them apart: it marks TakaoGothic
// and IPAGothic dual-width but lists VL Gothic with no spacing at all, as
// a few of its glyphs have widths of their own. A face that cannot be read,
// or has no i or M, is not known to be proportional.
bool LatinIsProportional(FT_Library library, const FontFace& face) {
  FT_Face ft = nullptr;
  if (FT_New_Face(library, face.path.c_str(), face.index, &ft) != 0) return false;
  const FT_UInt i = FT_Get_Char_Index(ft, 'i');
  const FT_UInt m = FT_Get_Char_Index(ft, 'M');
  FT_Fixed i_width = 0, m_width = 0;
  const bool proportional =
      i != 0 && m != 0 && FT_Get_Advance(ft, i, FT_LOAD_NO_SCALE, &i_width) == 0 &&
      FT_Get_Advance(ft, m, FT_LOAD_NO_SCALE, &m_width) == 0 && i_width != m_width;
  FT_Done_Face(ft);
  return proportional;
}

// The first of `faces` (in ListInOrder's order) whose Latin letters differ
// in width, else the first of them; an empty path when there are none.
// Faces are read only until one is found.
FontFace FirstProportional(const std::vector<FontFace>& faces) {
  if (faces.empty()) return {};
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return faces.front();
  FontFace chosen = faces.front();
  for (const FontFace& face : faces) {
    if (LatinIsProportional(library, face)) {
      chosen = face;
      break;
    }
  }
  FT_Done_FreeType(library);
  return chosen;
}

// The face of the first of `families` that `config` lists, or an empty path.
FontFace ListFirstFamily(FcConfig* config, const std::vector<std::string>& families) {
  for (const std::string& family : families) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FontFace face = ListBest(config, p);
    if (!face.path.empty()) return face;
  }
  return {};
}

using ConfigPtr = std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)>;

// The elements of fontconfig's configuration that decide which faces exist
// and where their caches lie, gathered from the files the configuration
// includes, in the order fontconfig reads them. Everything else (aliases,
// matches on patterns and fonts, rendering defaults) never changes what a
// font list by family holds.
class FontSetScan {
 public:
  // False when the configuration holds something this scan cannot follow
  // as fontconfig would; the caller then asks fontconfig itself.
  bool ReadFile(const std::string& path, int depth) {
    if (depth > kMaxIncludeDepth) return false;
    std::string text;
    try {
      text = ReadRegularFile(path, kMaxConfigBytes, "a font configuration");
    } catch (const FileError&) {
      return false;
    }
    return ScanDocument(text, path, depth);
  }

  // The gathered elements as one configuration document: the font folders
  // and selection rules in order, then the cache folders in order, or in
  // their place `cachedirs` when given (already written as elements).
  std::string Document(const std::string* cachedirs = nullptr) const {
    return "<fontconfig>" + kept_ + (cachedirs ? *cachedirs : kept_cachedirs_) + "</fontconfig>";
  }
  // Only the cache folders, for finding where they are.
  std::string CacheDirDocument() const { return "<fontconfig>" + kept_cachedirs_ + "</fontconfig>"; }
  bool has_dirs() const { return dirs_ > 0; }
  bool has_cachedirs() const { return cachedirs_ > 0; }

 private:
  static constexpr int kMaxIncludeDepth = 8;
  static constexpr std::size_t kMaxConfigBytes = 4 << 20;

  struct Tag {
    std::string_view name;
    std::string_view attrs;  // the raw text between the name and the closing >
    bool closing = false, empty = false;
    std::size_t begin = 0, end = 0;  // of the whole tag, end past its >
  };

  // The next tag from `pos`, past comments, declarations and processing
  // instructions; false at the end of the text or on what is not plain XML
  // markup as configuration files use it (CDATA, an unclosed tag).
  static bool NextTag(std::string_view s, std::size_t& pos, Tag& tag, bool& odd) {
    for (;;) {
      const std::size_t lt = s.find('<', pos);
      if (lt == std::string_view::npos) return false;
      if (s.compare(lt, 4, "<!--") == 0) {
        const std::size_t close = s.find("-->", lt + 4);
        if (close == std::string_view::npos) return odd = true, false;
        pos = close + 3;
        continue;
      }
      if (s.compare(lt, 9, "<![CDATA[") == 0) return odd = true, false;
      if (s.compare(lt, 2, "<?") == 0 || s.compare(lt, 2, "<!") == 0) {
        const std::size_t close = s.find('>', lt);
        if (close == std::string_view::npos) return odd = true, false;
        pos = close + 1;
        continue;
      }
      std::size_t i = lt + 1;
      tag = Tag{};
      tag.begin = lt;
      if (i < s.size() && s[i] == '/') tag.closing = true, ++i;
      const std::size_t name_begin = i;
      while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '>' &&
             s[i] != '/')
        ++i;
      tag.name = s.substr(name_begin, i - name_begin);
      const std::size_t attrs_begin = i;
      // The first > outside a quoted value.
      for (std::size_t from = attrs_begin;;) {
        i = s.find('>', from);
        if (i == std::string_view::npos) return odd = true, false;
        const std::string_view before = s.substr(0, i);
        const std::size_t q = std::min(before.find('"', from), before.find('\'', from));
        if (q == std::string_view::npos) break;
        const std::size_t close = s.find(s[q], q + 1);
        if (close == std::string_view::npos) return odd = true, false;
        from = close + 1;
      }
      if (tag.name.empty()) return odd = true, false;
      tag.empty = s[i - 1] == '/';
      tag.attrs = s.substr(attrs_begin, i - attrs_begin - (tag.empty ? 1 : 0));
      tag.end = i + 1;
      pos = tag.end;
      return true;
    }
  }

  static std::string Attr(std::string_view attrs, std::string_view name) {
    const std::string key = std::string(name) + "=";
    for (std::size_t at = attrs.find(key); at != std::string_view::npos;
         at = attrs.find(key, at + 1)) {
      if (at > 0 && !std::isspace(static_cast<unsigned char>(attrs[at - 1]))) continue;
      const std::size_t q = at + key.size();
      if (q >= attrs.size() || (attrs[q] != '"' && attrs[q] != '\'')) return {};
      const std::size_t close = attrs.find(attrs[q], q + 1);
      if (close == std::string_view::npos) return {};
      return std::string(attrs.substr(q + 1, close - q - 1));
    }
    return {};
  }

  static std::string Trim(std::string_view v) {
    const auto first = v.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(v.substr(first, v.find_last_not_of(" \t\r\n") - first + 1));
  }

  static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
  }

  // Where fontconfig looks for an included file: a relative name (no
  // prefix) in its own configuration folder, "xdg" under the user's
  // configuration folder, "~" in the home folder, "relative" beside the
  // including file. Empty for what this scan does not follow.
  static std::string IncludePath(const std::string& name, const std::string& prefix,
                                 const std::string& from) {
    if (name.empty() || name.find('&') != std::string::npos) return {};
    if (prefix == "xdg") {
      std::string home = Env("XDG_CONFIG_HOME");
      if (home.empty()) {
        const std::string h = Env("HOME");
        if (h.empty()) return {};
        home = h + "/.config";
      }
      return home + "/" + name;
    }
    if (!prefix.empty() && prefix != "default" && prefix != "relative") return {};
    if (name[0] == '/') return name;
    if (name[0] == '~') {
      const std::string h = Env("HOME");
      if (h.empty() || (name.size() > 1 && name[1] != '/')) return {};
      return h + name.substr(1);
    }
    if (prefix == "relative") return from.substr(0, from.rfind('/') + 1) + name;
    return std::string(kConfigFolder) + "/" + name;
  }

  // A folder's configuration files: those named [0-9]*.conf, in byte order.
  bool ReadFolder(const std::string& folder, int depth) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() > 5 && name[0] >= '0' && name[0] <= '9' &&
          name.compare(name.size() - 5, 5, ".conf") == 0)
        names.push_back(name);
    }
    if (ec) return false;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      if (!ReadFile(folder + "/" + name, depth + 1)) return false;
    return true;
  }

  bool Include(const Tag& tag, const std::string& name, const std::string& from, int depth) {
    const std::string path = IncludePath(name, Attr(tag.attrs, "prefix"), from);
    if (path.empty()) return false;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found)
      return Attr(tag.attrs, "ignore_missing") == "yes";
    if (ec) return false;
    if (std::filesystem::is_directory(status)) return ReadFolder(path, depth);
    return ReadFile(path, depth + 1);
  }

  // A font or cache folder is kept only when the document alone says where
  // it is: an absolute path, one under the home folder, or one under the
  // user's data or cache folder.
  static bool PlaceIsSelfContained(const Tag& tag, const std::string& place) {
    const std::string prefix = Attr(tag.attrs, "prefix");
    if (place.empty() || place.find('&') != std::string::npos) return false;
    if (prefix == "xdg") return true;
    if (!prefix.empty() && prefix != "default") return false;
    return place[0] == '/' || place[0] == '~';
  }

  bool ScanDocument(std::string_view s, const std::string& path, int depth) {
    std::size_t pos = 0;
    bool odd = false;
    Tag tag;
    // The root element first.
    while (NextTag(s, pos, tag, odd) && tag.name != "fontconfig") {
    }
    if (odd || tag.name != "fontconfig" || tag.closing) return false;
    if (tag.empty) return true;
    for (;;) {
      if (!NextTag(s, pos, tag, odd)) return false;  // no closing </fontconfig>
      if (tag.closing) return tag.name == "fontconfig";
      if (tag.empty) {
        // <reset-dirs/> forgets the font folders named so far.
        if (tag.name == "reset-dirs")
          kept_.append(s.substr(tag.begin, tag.end - tag.begin));
        else if (tag.name != "rescan" && tag.name != "config")
          return false;
        continue;
      }
      const Tag open = tag;
      if (open.name == "match" || open.name == "alias" || open.name == "description" ||
          open.name == "config" || open.name == "its:rules") {
        // These never nest in themselves: the element ends at the first
        // close tag of its name, and nothing inside it needs reading.
        const std::string close = "</" + std::string(open.name) + ">";
        const std::size_t at = s.find(close, open.end);
        if (at == std::string_view::npos) return false;
        pos = at + close.size();
        continue;
      }
      // The element's end: the matching close tag, nested ones counted.
      int level = 1;
      std::size_t content_end = 0;
      while (level > 0) {
        if (!NextTag(s, pos, tag, odd)) return false;
        if (tag.empty) continue;
        level += tag.closing ? -1 : 1;
        content_end = tag.begin;
      }
      if (tag.name != open.name) return false;
      const std::string_view whole = s.substr(open.begin, tag.end - open.begin);
      const std::string_view content = s.substr(open.end, content_end - open.end);
      if (open.name == "include") {
        if (!Include(open, Trim(content), path, depth)) return false;
      } else if (open.name == "dir" || open.name == "cachedir") {
        if (!PlaceIsSelfContained(open, Trim(content))) return false;
        // Cache folders form a list of their own, searched in order; where
        // they stand among the font folders does not matter.
        (open.name == "dir" ? kept_ : kept_cachedirs_).append(whole);
        ++(open.name == "dir" ? dirs_ : cachedirs_);
      } else if (open.name == "selectfont") {
        kept_.append(whole);
      } else if (open.name == "reset-dirs") {
        kept_.append(whole);
      } else if (open.name != "rescan") {
        // remap-dir, and anything newer than this scan knows of.
        return false;
      }
    }
  }

  std::string kept_, kept_cachedirs_;
  int dirs_ = 0, cachedirs_ = 0;
};

// Every configured font folder that exists, and every folder below it, has
// a valid cache: the fonts can be listed without scanning a single file.
// A scan here would miss the configuration's rules for scanned fonts and
// write its cache without them, so a folder without one sends the lookup
// to fontconfig's full configuration instead. The caches stay loaded (in
// `held`) until the font set is built from them.
bool AllFoldersCached(FcConfig* config, std::vector<FcCache*>& held) {
  std::vector<std::string> folders;
  if (FcStrList* list = FcConfigGetFontDirs(config)) {
    while (FcChar8* dir = FcStrListNext(list)) folders.emplace_back(reinterpret_cast<char*>(dir));
    FcStrListDone(list);
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folders[i], ec)) {
      if (ec && ec != std::errc::no_such_file_or_directory) return false;
      continue;
    }
    FcCache* cache =
        FcDirCacheLoad(reinterpret_cast<const FcChar8*>(folders[i].c_str()), config, nullptr);
    if (!cache) return false;
    held.push_back(cache);
    for (int n = 0; n < FcCacheNumSubdir(cache); ++n)
      folders.emplace_back(reinterpret_cast<const char*>(FcCacheSubdir(cache, n)));
  }
  return true;
}

// `text` as the content of an XML element.
std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

FontFace FindFaceWithFullConfig(const std::vector<std::string>& families) {
  ConfigPtr config(FcInitLoadConfigAndFonts(), &FcConfigDestroy);
  if (!config) throw std::runtime_error("fontconfig: cannot load its configuration and fonts");
  return ListFirstFamily(config.get(), families);
}

std::optional<FontFace> FindFaceFromCaches(const std::vector<std::string>& families,
                                           const std::string& config_file) {
  FontSetScan scan;
  if (!scan.ReadFile(config_file, 0) || !scan.has_dirs() || !scan.has_cachedirs())
    return std::nullopt;
  // A cache folder that does not exist holds no cache: fontconfig would
  // only fail to open every font folder's cache file in it, so the folders
  // are worked out (their ~ and XDG forms resolved by fontconfig itself)
  // and only those that exist are kept, in their order.
  std::string cachedirs;
  {
    ConfigPtr places(FcConfigCreate(), &FcConfigDestroy);
    const std::string doc = scan.CacheDirDocument();
    if (!places || !FcConfigParseAndLoadFromMemory(
                       places.get(), reinterpret_cast<const FcChar8*>(doc.c_str()), FcFalse))
      return std::nullopt;
    FcStrList* list = FcConfigGetCacheDirs(places.get());
    if (!list) return std::nullopt;
    while (const FcChar8* dir = FcStrListNext(list)) {
      const std::string path = reinterpret_cast<const char*>(dir);
      std::error_code ec;
      if (std::filesystem::is_directory(path, ec)) cachedirs += "<cachedir>" + XmlText(path) + "</cachedir>";
    }
    FcStrListDone(list);
  }
  if (cachedirs.empty()) return std::nullopt;
  ConfigPtr config(FcConfigCreate(), &FcConfigDestroy);
  if (!config) return std::nullopt;
  const std::string document = scan.Document(&cachedirs);
  if (!FcConfigParseAndLoadFromMemory(config.get(),
                                      reinterpret_cast<const FcChar8*>(document.c_str()), FcFalse))
    return std::nullopt;
  std::vector<FcCache*> held;
  const bool cached = AllFoldersCached(config.get(), held);
  const bool built = cached && FcConfigBuildFonts(config.get());
  for (FcCache* cache : held) FcDirCacheUnload(cache);
  if (!built) return std::nullopt;
  FontFace face = ListFirstFamily(config.get(), families);
  if (face.path.empty()) return std::nullopt;
  return face;
}

// The game's face: its families in order, else any outline face for
// Japanese, one whose Latin letters differ in width first: where only
// fonts-vlgothic or fonts-takao-gothic is installed neither family is
// there, and each ships a fixed-width family that sorts before its
// proportional one. The lookup runs on a configuration of its own, freed
// once the face is chosen, rather than on fontconfig's process-wide one,
// which would live on until exit.
//
// It is tried first from the font caches with only the configuration's
// font folders, cache folders and font selection rules (accepted and
// rejected files and patterns), which gives the very list the full
// configuration would: aliases and matches do not enter a list by family,
// and the rules for scanned fonts are already in the caches. Fontconfig's
// full configuration answers instead when the environment points it at
// another configuration (FONTCONFIG_FILE, FONTCONFIG_PATH,
// FONTCONFIG_SYSROOT), when a configuration file holds what the quick scan
// does not follow (a remapped folder, a folder named relative to its file,
// an include it cannot resolve, an element it does not know), when a font
// folder has no valid cache, and when none of the families is found.
FontFace FindJapaneseFace(const std::string& pinned) {
  const std::vector<std::string> families =
      pinned.empty() ? std::vector<std::string>{"IPAPGothic", "Noto Sans CJK JP"}
                     : std::vector<std::string>{pinned};
  const bool own_config = std::getenv("FONTCONFIG_FILE") || std::getenv("FONTCONFIG_PATH") ||
                          std::getenv("FONTCONFIG_SYSROOT");
  if (!own_config) {
    if (auto face = FindFaceFromCaches(families, std::string(kConfigFolder) + "/fonts.conf"))
      return *std::move(face);
  }
  ConfigPtr config(FcInitLoadConfigAndFonts(), &FcConfigDestroy);
  if (!config) throw std::runtime_error("fontconfig: cannot load its configuration and fonts");
  FontFace face = ListFirstFamily(config.get(), families);
  if (!face.path.empty()) return face;
  if (!pinned.empty())
    throw std::runtime_error("fontconfig knows no face of the family \"" + pinned + "\"");
  face = FirstProportional(
      ListInOrder(config.get(), FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"))));
  if (!face.path.empty()) return face;
  throw std::runtime_error(
      "no Japanese font: fontconfig knows no face of the family \"IPAPGothic\" or "
      "\"Noto Sans CJK JP\" and no outline face for the language ja "
      "(the package fonts-ipafont-gothic provides one)");
}

}  // namespace plat
