// The quick face lookup from fontconfig's caches against fontconfig's full
// configuration, on this machine's own configuration and on small ones
// built over it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "system/font_lookup.h"
#include "test_support.h"

namespace plat {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

constexpr const char* kSystemConfig = "/etc/fonts/fonts.conf";

// FONTCONFIG_FILE pointed at `file` while the object lives (or left alone
// for the system's configuration), so the full configuration reads the
// same files as the quick lookup is given.
class ConfigFileEnv {
 public:
  explicit ConfigFileEnv(const std::string& file) {
    if (file != kSystemConfig) ::setenv("FONTCONFIG_FILE", file.c_str(), 1);
  }
  ~ConfigFileEnv() { ::unsetenv("FONTCONFIG_FILE"); }
};

bool EnvironmentNamesAConfig() {
  return std::getenv("FONTCONFIG_FILE") || std::getenv("FONTCONFIG_PATH") ||
         std::getenv("FONTCONFIG_SYSROOT");
}

// The quick lookup either gives the full configuration's face or, when
// the full one finds none, nothing.
void ExpectSameFace(const std::vector<std::string>& families, const std::string& config_file) {
  FontFace full;
  {
    ConfigFileEnv env(config_file);
    full = FindFaceWithFullConfig(families);
  }
  const std::optional<FontFace> quick = FindFaceFromCaches(families, config_file);
  if (full.path.empty()) {
    EXPECT_FALSE(quick) << quick->path;
    return;
  }
  ASSERT_TRUE(quick) << "the quick lookup did not answer; the full one gave " << full.path;
  EXPECT_EQ(quick->path, full.path);
  EXPECT_EQ(quick->index, full.index) << full.path;
}

class FontLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (EnvironmentNamesAConfig())
      GTEST_SKIP() << "the environment names a fontconfig configuration of its own";
    if (FindFaceWithFullConfig({"IPAPGothic", "Noto Sans CJK JP"}).path.empty())
      GTEST_SKIP() << "neither IPAPGothic nor Noto Sans CJK JP is installed";
  }
};

TEST_F(FontLookupTest, GivesTheFullConfigurationsFaceForTheGamesFamilies) {
  const std::vector<std::vector<std::string>> cases = {
      {"IPAPGothic", "Noto Sans CJK JP"},
      {"IPAPGothic"},
      {"Noto Sans CJK JP"},
      {"noto sans cjk jp"},  // fontconfig compares families without case
      {"No Such Family", "Noto Sans CJK JP"},
  };
  for (const auto& families : cases) {
    SCOPED_TRACE(families.front());
    ExpectSameFace(families, kSystemConfig);
  }
}

TEST_F(FontLookupTest, AnswersNothingForAFamilyNoFontHas) {
  EXPECT_FALSE(FindFaceFromCaches({"No Such Family"}, kSystemConfig));
  EXPECT_TRUE(FindFaceWithFullConfig({"No Such Family"}).path.empty());
}

// Configurations made of the system's own with one element more: those the
// quick lookup honours must give the full configuration's face, the others
// must leave the answer to the full configuration.
TEST_F(FontLookupTest, HonoursSelectionRulesAndLeavesTheRestToTheFullConfiguration) {
  TempDir tmp;
  const std::string uncached = tmp.path() + "fonts-without-cache";
  testing_support::WriteFile(uncached + "/readme.txt", "no font here, and no cache\n");
  const std::string ipa = FindFaceWithFullConfig({"IPAPGothic"}).path;
  struct Case {
    const char* what;
    std::string element;
    bool answers;
  };
  const std::vector<Case> cases = {
      {"the game's first face rejected by file name",
       "<selectfont><rejectfont><glob>" + (ipa.empty() ? "/none" : ipa) +
           "</glob></rejectfont></selectfont>",
       true},
      {"the IPA faces rejected by pattern",
       "<selectfont><rejectfont><pattern><patelt name=\"family\"><string>IPAPGothic</string>"
       "</patelt></pattern></rejectfont></selectfont>",
       true},
      {"an alias, which a list by family does not follow",
       "<alias><family>IPAPGothic</family><prefer><family>DejaVu Sans</family></prefer></alias>",
       true},
      {"a font folder without a cache", "<dir>" + uncached + "</dir>", false},
      {"a font folder named relative to its file", "<dir>fonts-without-cache</dir>", false},
      {"a remapped folder", "<remap-dir as-path=\"/usr/share/fonts\">" + uncached + "</remap-dir>",
       false},
      {"an include that is missing", "<include>" + tmp.path() + "missing.conf</include>", false},
      {"an element the scan does not know", "<fontpath>/usr/share/fonts</fontpath>", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra element is in a file of its own, read after the system's
    // configuration as a user's would be.
    const std::string extra = tmp.path() + "extra" + std::to_string(n) + ".conf";
    const std::string top = tmp.path() + "fonts" + std::to_string(n++) + ".conf";
    WriteFile(extra, "<?xml version=\"1.0\"?>\n<!-- " + std::string(c.what) +
                         " -->\n<fontconfig>\n  " + c.element + "\n</fontconfig>\n");
    WriteFile(top, std::string("<?xml version=\"1.0\"?>\n<fontconfig>\n  <include>") +
                       kSystemConfig + "</include>\n  <include>" + extra +
                       "</include>\n</fontconfig>\n");
    if (c.answers) {
      ExpectSameFace({"IPAPGothic", "Noto Sans CJK JP"}, top);
    } else {
      EXPECT_FALSE(FindFaceFromCaches({"IPAPGothic", "Noto Sans CJK JP"}, top));
    }
  }
}

// The game's face where one Debian package alone gives Japanese: none of
// the game's families is there, and the package's fixed-width family sorts
// before its proportional one. A pinned family is still taken as named.
struct PackageCase {
  const char* name;
  const char* package;
  const char* folder;              // the package's font folder, all the configuration holds
  std::vector<const char*> files;  // its fixed-width and proportional faces
  const char* pinned;
  const char* chosen;
};

void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class PackageFontsTest : public ::testing::TestWithParam<PackageCase> {};

TEST_P(PackageFontsTest, ChoosesTheExpectedFace) {
  const PackageCase& c = GetParam();
  if (EnvironmentNamesAConfig())
    GTEST_SKIP() << "the environment names a fontconfig configuration of its own";
  for (const char* file : c.files) {
    if (!std::filesystem::exists(std::string(c.folder) + file))
      GTEST_SKIP() << c.folder << file << " is missing: " << c.package << " is not installed";
  }
  TempDir tmp;
  const std::string config = tmp.path() + "fonts.conf";
  WriteFile(config, std::string("<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>") + c.folder +
                        "</dir>\n  <cachedir>" + tmp.path() + "cache</cachedir>\n</fontconfig>\n");
  ConfigFileEnv env(config);
  const FontFace face = FindJapaneseFace(c.pinned);
  EXPECT_EQ(face.path, std::string(c.folder) + c.chosen);
  EXPECT_EQ(face.index, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Debian, PackageFontsTest,
    ::testing::Values(
        PackageCase{"VlGothic", "fonts-vlgothic", "/usr/share/fonts/truetype/vlgothic/",
                    {"VL-Gothic-Regular.ttf", "VL-PGothic-Regular.ttf"}, "",
                    "VL-PGothic-Regular.ttf"},
        PackageCase{"TakaoGothic", "fonts-takao-gothic", "/usr/share/fonts/truetype/takao-gothic/",
                    {"TakaoGothic.ttf", "TakaoPGothic.ttf"}, "", "TakaoPGothic.ttf"},
        PackageCase{"VlGothicPinned", "fonts-vlgothic", "/usr/share/fonts/truetype/vlgothic/",
                    {"VL-Gothic-Regular.ttf", "VL-PGothic-Regular.ttf"}, "VL Gothic",
                    "VL-Gothic-Regular.ttf"}),
    [](const ::testing::TestParamInfo<PackageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plat
