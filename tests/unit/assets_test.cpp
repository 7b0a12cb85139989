// The game folder that the build makes with driftelle-assets: every file
// loads through the game's own loaders and has the size and format the game
// expects; and the generator itself keeps a player's save, gives the same
// files every run, and names the file and line of a broken sprite source.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "toolkit/bitmap.h"
#include "toolkit/encoding.h"
#include "audio/mixer.h"
#include "toolkit/picture.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The generator's own copy of the game's files: the game folder's dat/ is
// the save folder of whoever played the build, which no test touches.
const std::string kGame = std::string(DRIFTELLE_DEFAULTS_DIR) + "/";
// The generator is built beside the game folder, in tools/.
const std::string kTool = DRIFTELLE_ASSETS_TOOL;

int MaxChannel(plat::Color c) {
  return std::max({plat::RedOf(c), plat::GreenOf(c), plat::BlueOf(c)});
}

std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

struct RunResult {
  int exit_code;
  std::string stderr_text;
};

RunResult RunTool(const std::string& src, const std::string& game, const std::string& scratch) {
  const std::string err = scratch + "stderr.txt";
  const std::string cmd = "'" + kTool + "' '" + src + "' '" + game + "' >/dev/null 2>'" + err + "'";
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(err)};
}

// Sprites are drawn by OR: black must be exactly 0 or it tints the
// playfield, and any other pixel must be bright enough to be seen.
TEST(GameAssets, SpritesAre20By20WithCleanBlackAndBrightColours) {
  for (const char* name : {"my", "e1", "e2", "e3", "e4", "e5"}) {
    SCOPED_TRACE(name);
    const plat::Bitmap bmp = plat::LoadBmp(kGame + "cg/" + name + ".bmp");
    ASSERT_EQ(bmp.width(), 20);
    ASSERT_EQ(bmp.height(), 20);
    int drawn = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        const plat::Color c = bmp.Pixel(x, y);
        if (c == 0) continue;
        ++drawn;
        EXPECT_GE(MaxChannel(c), 0x40) << "near-black pixel at " << x << "," << y;
      }
    EXPECT_GE(drawn, 30) << "too little to see";
    EXPECT_LE(drawn, 330) << "no room left for the playfield to show through";
    // Transparent corners: no sprite shows as a box.
    for (const auto& [x, y] : {std::pair{0, 0}, {19, 0}, {0, 19}, {19, 19}}) {
      EXPECT_EQ(bmp.Pixel(x, y), 0u) << "corner " << x << "," << y;
    }
  }
}

// The four takes flicker every 30 ms, so they must be one picture in
// slightly different light: close to each other, yet not the same.
TEST(GameAssets, TitleTakesAreOnePictureInShimmeringLight) {
  std::vector<plat::Bitmap> takes;
  for (int k = 1; k <= 4; ++k) {
    takes.push_back(plat::LoadJpeg(kGame + "cg/h" + std::to_string(k) + ".jpg"));
    const plat::Bitmap& b = takes.back();
    ASSERT_GE(b.width(), 185) << "h" << k;
    ASSERT_GE(b.height(), 485) << "h" << k;
    int lo = 255, hi = 0;
    for (plat::Color c : b.pixels()) {
      lo = std::min(lo, MaxChannel(c));
      hi = std::max(hi, MaxChannel(c));
    }
    EXPECT_LT(lo, 24) << "h" << k << " has no dark silhouette";
    EXPECT_GT(hi, 200) << "h" << k << " has no light";
  }
  for (int k = 1; k < 4; ++k) {
    ASSERT_EQ(takes[k].width(), takes[0].width());
    ASSERT_EQ(takes[k].height(), takes[0].height());
    double sum = 0;
    for (std::size_t i = 0; i < takes[0].pixels().size(); ++i) {
      const plat::Color a = takes[0].pixels()[i], b = takes[k].pixels()[i];
      for (int shift : {0, 8, 16}) sum += std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
    }
    const double mean = sum / (3.0 * takes[0].pixels().size());
    EXPECT_GT(mean, 0.5) << "h" << k + 1 << " is the same as h1";
    EXPECT_LT(mean, 12.0) << "h" << k + 1 << " jumps away from h1";
  }
}

struct WaveCase {
  const char* file;
  double min_seconds, max_seconds;
};

std::uint32_t Le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST(GameAssets, SoundsAreLoudUnclippedMonoPcmOfTheirLengths) {
  const WaveCase cases[] = {
      {"1.wav", 0.02, 1.0},    {"start.wav", 0.3, 2.0}, {"up.wav", 0.05, 1.0},
      {"up2.wav", 0.5, 2.0},   {"baku.wav", 0.3, 1.0},
  };
  for (const WaveCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = kGame + "dat/" + c.file;
    const std::string w = ReadFile(path);
    ASSERT_GE(w.size(), 44u);
    ASSERT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(Le(w, 4, 4), w.size() - 8);
    ASSERT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le(w, 20, 2), 1u) << "PCM";
    EXPECT_EQ(Le(w, 22, 2), 1u) << "mono";
    const std::uint32_t rate = Le(w, 24, 4);
    EXPECT_TRUE(rate == 22050 || rate == 44100) << rate;
    EXPECT_EQ(Le(w, 34, 2), 16u) << "bits";
    ASSERT_EQ(w.substr(36, 4), "data");
    const std::uint32_t bytes = Le(w, 40, 4);
    ASSERT_EQ(bytes + 44, w.size());
    const std::size_t n = bytes / 2;
    const double seconds = static_cast<double>(n) / rate;
    EXPECT_GE(seconds, c.min_seconds);
    EXPECT_LT(seconds, c.max_seconds);
    int peak = 0;
    for (std::size_t i = 0; i < n; ++i) {
      peak = std::max(peak, std::abs(int(static_cast<std::int16_t>(Le(w, 44 + 2 * i, 2)))));
    }
    EXPECT_GT(peak, 26000) << "should peak near full scale";
    EXPECT_LT(peak, 32767) << "clipped";
    // Faded at both ends: no click when it starts or stops.
    EXPECT_LT(std::abs(int(static_cast<std::int16_t>(Le(w, 44, 2)))), 300);
    EXPECT_LT(std::abs(int(static_cast<std::int16_t>(Le(w, 44 + 2 * (n - 1), 2)))), 300);
    // The game's mixer takes it as it is.
    EXPECT_EQ(plat::LoadWave(path)->frames(), n * plat::kMixRate / rate);
  }
}

// Only the shape of the data files is checked here; the exact first
// contents are checked on a fresh folder below.
TEST(GameAssets, SaveAndNameListHaveTheirLines) {
  const std::vector<std::string> save = SplitCrLf(ReadFile(kGame + "dat/my.dat"));
  ASSERT_EQ(save.size(), 19u);
  for (int i = 0; i < 19; ++i) {
    if (i == 2) continue;  // the name
    EXPECT_FALSE(save[i].empty()) << "line " << i + 1;
    EXPECT_EQ(save[i].find_first_not_of("-0123456789"), std::string::npos) << "line " << i + 1;
  }
  const std::vector<std::string> names = SplitCrLf(ReadFile(kGame + "dat/name.dat"));
  ASSERT_EQ(names.size(), 255u);
  for (const std::string& name : names) {
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(plat::Utf8ToCp932(plat::Cp932ToUtf8(name)), name);
  }
}

TEST(AssetGenerator, MakesAFreshFolderAndNeverOverwritesTheSave) {
  TempDir tmp;
  const std::string game = tmp.path() + "game/";
  ASSERT_EQ(RunTool(DRIFTELLE_SOURCE_DIR "/assets", game, tmp.path()).exit_code, 0);

  std::string expected;
  for (int line = 1; line <= 19; ++line) {
    expected += (line == 3 ? plat::Utf8ToCp932("交響曲１２番") : std::string("0")) + "\r\n";
  }
  EXPECT_EQ(ReadFile(game + "dat/my.dat"), expected);
  const std::string names = ReadFile(game + "dat/name.dat");
  const std::string jpeg = ReadFile(game + "cg/h3.jpg");
  const std::string wave = ReadFile(game + "dat/baku.wav");

  // A player's save and an edited name list survive a rebuild; the
  // pictures and sounds come back, byte for byte the same.
  WriteFile(game + "dat/my.dat", "played");
  WriteFile(game + "dat/name.dat", "edited");
  fs::remove(game + "cg/h3.jpg");
  fs::remove(game + "dat/baku.wav");
  ASSERT_EQ(RunTool(DRIFTELLE_SOURCE_DIR "/assets", game, tmp.path()).exit_code, 0);
  EXPECT_EQ(ReadFile(game + "dat/my.dat"), "played");
  EXPECT_EQ(ReadFile(game + "dat/name.dat"), "edited");
  EXPECT_EQ(ReadFile(game + "cg/h3.jpg"), jpeg);
  EXPECT_EQ(ReadFile(game + "dat/baku.wav"), wave);
  EXPECT_EQ(SplitCrLf(names).size(), 255u);
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST(AssetGenerator, BrokenSpriteSourceIsNamedWithItsLineAndNothingIsWritten) {
  TempDir tmp;
  const std::string src = tmp.path() + "assets";
  fs::copy(DRIFTELLE_SOURCE_DIR "/assets", src, fs::copy_options::recursive);
  const std::string sprite = src + "/sprites/e3.txt";
  std::string text = ReadFile(sprite);
  // Drop one pixel from the third pixel row.
  std::size_t at = text.find("pixels\n");
  ASSERT_NE(at, std::string::npos);
  const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n')) + 3;
  for (int i = 0; i < 3; ++i) at = text.find('\n', at) + 1;
  text.erase(at, 1);
  WriteFile(sprite, text);

  const std::string game = tmp.path() + "game/";
  const RunResult r = RunTool(src, game, tmp.path());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.stderr_text.find(sprite + ":" + std::to_string(line) + ":"), std::string::npos)
      << r.stderr_text;
  EXPECT_NE(r.stderr_text.find("19 characters"), std::string::npos) << r.stderr_text;
  EXPECT_FALSE(Exists(game));
}

}  // namespace
