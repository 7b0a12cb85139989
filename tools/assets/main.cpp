// driftelle-assets SRC_ASSETS_DIR GAME_DIR
//
// Makes the game folder's pictures, sounds and starting data from the
// sources in SRC_ASSETS_DIR: the six sprites from sprites/*.txt, the four
// title pictures and the five sounds from code, the save file and the name
// list (from names.txt). The same sources always give the same files.
// Pictures and sounds are rewritten on every run; dat/my.dat and
// dat/name.dat are written only when absent, so a player's save survives
// every rebuild.
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "asset_files.h"
#include "default_data.h"
#include "toolkit/picture.h"
#include "sounds.h"
#include "sprite_source.h"
#include "title_picture.h"

namespace {

// Slot order of the game's sprite table: the heroine, then e1 to e5.
constexpr const char* kSprites[] = {"my", "e1", "e2", "e3", "e4", "e5"};

// Quality 90 keeps the soft gradients of the shaft free of banding.
constexpr int kJpegQuality = 90;

void Generate(const std::string& src, const std::string& game) {
  // Every source is read and checked before anything is written, so a
  // mistake in one leaves the game folder as it was.
  std::vector<std::pair<std::string, plat::Bitmap>> sprites;
  for (const char* name : kSprites) {
    sprites.emplace_back(name, assets::LoadSprite(src + "/sprites/" + name + ".txt"));
  }
  const std::string names_path = src + "/names.txt";
  const std::string names = assets::NameList(names_path, assets::ReadSource(names_path));

  const std::string cg = game + "/cg/", dat = game + "/dat/";
  assets::MakeFolder(cg);
  assets::MakeFolder(dat);

  for (const auto& [name, bmp] : sprites) plat::SaveBmp24(cg + name + ".bmp", bmp);
  for (int take = 0; take < assets::kTitleTakes; ++take) {
    plat::SaveJpeg(cg + "h" + std::to_string(take + 1) + ".jpg",
                   assets::DrawTitlePicture(take), kJpegQuality);
  }
  for (const assets::SoundAsset& sound : assets::MakeSounds()) {
    assets::WriteReplacing(dat + sound.file, assets::EncodeWave(sound.samples, assets::kSoundRate));
  }
  if (assets::WriteIfAbsent(dat + "my.dat", assets::DefaultSave())) {
    std::printf("driftelle-assets: made a fresh %smy.dat\n", dat.c_str());
  }
  if (assets::WriteIfAbsent(dat + "name.dat", names)) {
    std::printf("driftelle-assets: made %sname.dat\n", dat.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: driftelle-assets SRC_ASSETS_DIR GAME_DIR\n");
    return 2;
  }
  try {
    Generate(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "driftelle-assets: %s\n", e.what());
    return 1;
  }
  return 0;
}
