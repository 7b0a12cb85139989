// The title screen: the flicker by residue, the score label, the story.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "toolkit/picture.h"
#include "shell/game_window.h"
#include "test_support.h"
#include "window_fixture.h"

using testing_support::MakeGameRoot;
using testing_support::Draws;
using testing_support::TempDir;

namespace {

// Step n since Start is steps[n - 1], the left and then the right image's outcome: -1 for cleared,
// 0 for no picture, else the picture's number.
struct Steps : FormObserver {
  std::vector<std::pair<int, int>> steps;
  std::vector<std::string> labels;
  void OnTitleStep(int l, int r) override { steps.push_back({l, r}); }
  void OnLabel(const std::string&, const std::string& t) override { labels.push_back(t); }
};

// The picture for a residue, from the rows of the flicker table.
int PictureFor(int r) {
  // Set p holds the residues of title_frame modulo 33 that show picture p + 1. The sets do not
  // overlap and cover 24 of the 33 residues; the other nine, such as 6 and 8, fall through to 0,
  // no picture.
  const std::set<int> rows[4] = {{0, 5, 10, 15, 25, 32},
                                 {1, 9, 14, 16, 23, 26},
                                 {2, 4, 11, 18, 22, 30},
                                 {3, 7, 13, 20, 28, 31}};
  for (int p = 0; p < 4; ++p) {
    if (rows[p].count(r)) return p + 1;
  }
  return 0;
}

class TitleTest : public testing_support::WindowFixture {
 protected:
  void Start(const std::vector<std::string>& omit = {}) {
    // Emptied first, so that step indices count from this start even in a test that starts several
    // times.
    obs = Steps();
    WindowFixture::Start(omit, &obs, 2024);
  }
  // The window goes before the observer it reports to.
  ~TitleTest() override { form.reset(); }
  Steps obs;
};

TEST_F(TitleTest, EachStepDrawsTwiceAndFollowsTheResidueTable) {
  Start();
  title_frame = 990;  // runs through the wrap 999 -> 0
  Draws draws(rand_seed);
  TitleSteps(80);
  ASSERT_EQ(obs.steps.size(), 80u);
  int frame = 990;
  for (int i = 0; i < 80; ++i) {
    // The counter moves before it is used: the first frame checked is 991, whose residue is 991 -
    // 990 = 1, picture 2.
    if (++frame > 999) frame = 0;
    const int picture = PictureFor(frame % 33);
    // Left is drawn before right, and both draws happen even when the residue has no picture.
    // Swapping these two lines would give each image the other's draw.
    const int left = draws.Next(4) == 0 ? -1 : picture;
    const int right = draws.Next(4) == 0 ? -1 : picture;
    EXPECT_EQ(obs.steps[i], std::make_pair(left, right)) << "title_frame " << frame;
  }
  EXPECT_EQ(rand_seed, draws.seed()) << "exactly two draws a step";
  // Nine steps reach 999, the tenth gives 0 and the other 70 end at 70.
  EXPECT_EQ(title_frame, 70);
}

TEST(TitleResidues, TheFrameAfter999IsZero) {
  // 999 is 30 * 33 + 9, so the wrap jumps from residue 9 to 0 instead of going on to 10.
  EXPECT_EQ(PictureFor(999 % 33), 2);
  EXPECT_EQ(PictureFor(0), 1);
}

TEST_F(TitleTest, AZeroDrawClearsTheImageEvenOnAnEmptyResidue) {
  Start();
  // Find a seed whose left draw is 0 on the step to residue 6 (no picture).
  std::uint32_t seed = 1;
  for (;; ++seed) {
    Draws l(seed);
    // The first draw is the left image's and must be 0; the second is the right one's and must not
    // be, so the step yields both outcomes, -1 and 0.
    if (l.Next(4) == 0 && l.Next(4) != 0) break;
  }
  title_frame = 4;
  TitleSteps(1);  // residue 5: both images may get t1
  // Asks for the surface so that there is one to clear, whichever way the draws of the step before
  // went.
  form->title_cg.Surface();
  ASSERT_TRUE(form->title_cg.has_surface());
  // Set only now, because the step to residue 5 used draws of its own.
  rand_seed = seed;
  TitleSteps(1);  // residue 6
  EXPECT_EQ(title_frame, 6);
  EXPECT_FALSE(form->title_cg.has_surface());
  EXPECT_EQ(obs.steps.back().first, -1);
  EXPECT_EQ(obs.steps.back().second, 0);
}

TEST_F(TitleTest, TheFirstStepUsesFrameOneAndPicturesShowFromTheTopLeft) {
  Start();
  Draws l(rand_seed);
  const int dl = l.Next(4), dr = l.Next(4);
  TitleSteps(1);
  EXPECT_EQ(title_frame, 1);
  EXPECT_EQ(obs.steps[0].first, dl == 0 ? -1 : 2);
  EXPECT_EQ(obs.steps[0].second, dr == 0 ? -1 : 2);
  if (dl != 0) {
    // The left image is 185 x 305 and shows t2 from its own top-left corner.
    ASSERT_TRUE(form->title_cg.has_surface());
    EXPECT_EQ(form->title_cg.Surface().width(), 185);
    EXPECT_EQ(form->title_cg.Surface().height(), 305);
    EXPECT_EQ(form->title_cg.Surface().Pixel(0, 0), form->t2.Surface().Pixel(0, 0));
  }
}

TEST_F(TitleTest, AnEmptyImageGetsAWhiteSurfaceEvenForAPictureThatFailed) {
  Start({"cg/h1.jpg"});
  ASSERT_EQ(messages.size(), 1u);
  std::uint32_t seed = 1;
  // The left draw must not be 0, which would clear the image instead of giving it a surface.
  for (;; ++seed) {
    Draws l(seed);
    if (l.Next(4) != 0) break;
  }
  title_frame = 32;  // the next step is residue 0, picture t1, which failed
  rand_seed = seed;
  TitleSteps(1);
  ASSERT_TRUE(form->title_cg.has_surface());
  EXPECT_EQ(form->title_cg.Surface().Pixel(100, 100), 0xFFFFFFu);
}

TEST_F(TitleTest, TheScoreLabelShowsTheLastAndTheBestScore) {
  Start();
  TitleSteps(1);
  EXPECT_EQ(form->score_l.text(), "前回のスコア > 0Pt.\r最高スコア > 0Pt.");
  my.score = -35;
  my.hiscore = 1234;
  TitleSteps(1);
  EXPECT_EQ(form->score_l.text(), "前回のスコア > -35Pt.\r最高スコア > 1234Pt.");
  form->start_box.SetVisible(false);
  my.score = 5;
  TitleSteps(1);
  EXPECT_EQ(form->score_l.text(), "前回のスコア > -35Pt.\r最高スコア > 1234Pt.")
      << "not refreshed while the playfield shows";
}

TEST_F(TitleTest, StoryPagesFollowTheHighScore) {
  const std::string first = "～story～\r\rミルアは、恋に落下した";
  const std::string p1 =
      "ミルアが恋した相手は、ミルアが孤独な日々を送るうちに、ミルアの夢の中に現れるようになった長い髪を持つ百夜の王子だった";
  const std::string p2 =
      "夢の相手に心を奪われたミルアを人々は笑ったが、夢で見た王子がどこかに必ずいるとミルアは信じていた。";
  const std::string p3 = "やがてミルアは気が触れ、幻影を見たり幻聴を聞くようになった。";
  struct Case {
    int hiscore;
    std::vector<std::string> texts;  // after presses 1 to 5
    std::vector<int> pages;
  };
  // The first page opens above 10000, not at it. With 25000 the presses give p1, then p2, then
  // page 0 with p2 still on the label, then p1 again: going past the last open page resets
  // story_page but leaves the text.
  const Case cases[] = {
      {10000, {first, first, first, first, first}, {0, 0, 0, 0, 0}},
      {10001, {p1, p1, p1, p1, p1}, {1, 0, 1, 0, 1}},
      {25000, {p1, p2, p2, p1, p2}, {1, 2, 0, 1, 2}},
      {35000, {p1, p2, p3, p3, p1}, {1, 2, 3, 0, 1}},
  };
  for (const auto& c : cases) {
    Start();
    my.hiscore = c.hiscore;
    std::vector<std::pair<int, std::string>> plays;
    form->waves.on_play = [&](int ch, const std::string& f, bool) { plays.push_back({ch, f}); };
    for (int press = 0; press < 5; ++press) {
      form->window.MouseDown(156 + 82, 120 + 40, plat::MouseButton::Left);
      EXPECT_EQ(form->story_l.text(), c.texts[press]) << c.hiscore << " press " << press + 1;
      EXPECT_EQ(story_page, c.pages[press]) << c.hiscore << " press " << press + 1;
    }
    EXPECT_EQ(plays.size(), 5u);
    for (const auto& p : plays) EXPECT_EQ(p, std::make_pair(0, std::string("1.wav")));
    EXPECT_EQ(my.play_count, 0) << "the story label starts no run";
  }
}

}  // namespace
