// The title screen: flickering pictures, the score label and the story.
#include "title/title_screen.h"

#include <string>

#include "game/game_state.h"
#include "toolkit/controls.h"
#include "sound/wave_slots.h"

namespace {

// Picture drawn for each residue of title_frame mod 33: 1..4 for t1..t4,
// 0 where the image is left as it is.
constexpr int kPictureByResidue[33] = {
    1, 2, 3, 4, 3, 1, 0, 4, 0, 2, 1, 3, 0, 4, 2, 1, 2,
    0, 3, 0, 4, 0, 3, 2, 0, 1, 2, 0, 4, 0, 3, 4, 1};

const char* const kStoryPage1 =
    "ミルアが恋した相手は、ミルアが孤独な日々を送るうちに、ミルアの夢の中に現れる"
    "ようになった長い髪を持つ百夜の王子だった";
const char* const kStoryPage2 =
    "夢の相手に心を奪われたミルアを人々は笑ったが、夢で見た王子がどこかに必ずいる"
    "とミルアは信じていた。";
const char* const kStoryPage3 =
    "やがてミルアは気が触れ、幻影を見たり幻聴を聞くようになった。";

}  // namespace

std::string ScoreText() {
  return "前回のスコア > " + std::to_string(my.score) + "Pt.\r最高スコア > " +
         std::to_string(my.hiscore) + "Pt.";
}

TitleStep AnimateTitle(const TitleControls& c) {
  if (++title_frame > 999) title_frame = 0;
  const int picture = kPictureByResidue[title_frame % 33];
  plat::Image* const pictures[] = {nullptr, &c.t1, &c.t2, &c.t3, &c.t4};

  // Both images draw their own number, left first, whatever it leads to.
  auto step = [&](plat::Image& image) {
    if (Random(4) == 0) {
      image.Clear();
      return -1;
    }
    if (picture == 0) return 0;
    // An image without a surface gets a white one first, even when the
    // picture itself failed to load and so draws nothing.
    plat::Image& source = *pictures[picture];
    if (source.has_surface()) {
      image.DrawPicture(source.Surface());
    } else {
      image.GetCanvas();
    }
    return picture;
  };
  const int left = step(c.title_cg);
  const int right = step(c.title_cg2);

  c.score_l.SetText(ScoreText());
  return TitleStep{left, right};
}

void TurnStoryPage(plat::Label& story_l) {
  PlayWave0("1.wav");
  ++story_page;
  if (my.hiscore > 10000 && story_page == 1) {
    story_l.SetText(kStoryPage1);
  } else if (my.hiscore > 20000 && story_page == 2) {
    story_l.SetText(kStoryPage2);
  } else if (my.hiscore > 30000 && story_page == 3) {
    story_l.SetText(kStoryPage3);
  } else {
    story_page = 0;
  }
}
