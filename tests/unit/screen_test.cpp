// What the player sees: the composited client area of the title screen and
// of the status panel, checked at pixels whose colour the layout fixes.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "game/game_state.h"
#include "shell/game_window.h"
#include "test_support.h"

using testing_support::MakeGameRoot;
using testing_support::TempDir;

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameState();
    MakeGameRoot(dir.path());
    form = std::make_unique<TForm1>(dir.path());
    form->Create(frontend, 7, true);
  }
  // Rows of `r` in which some pixel is close to `c`.
  std::vector<int> InkRows(const plat::Bitmap& fb, plat::Rect r, plat::Color c) {
    std::vector<int> rows;
    for (int y = r.top; y < r.bottom(); ++y) {
      for (int x = r.left; x < r.right(); ++x) {
        const plat::Color p = fb.Pixel(x, y);
        if (std::abs(plat::RedOf(p) - plat::RedOf(c)) < 24 &&
            std::abs(plat::GreenOf(p) - plat::GreenOf(c)) < 24 &&
            std::abs(plat::BlueOf(p) - plat::BlueOf(c)) < 24) {
          rows.push_back(y);
          break;
        }
      }
    }
    return rows;
  }
  // Runs of consecutive rows, as text lines.
  static int Bands(const std::vector<int>& rows) {
    int bands = 0;
    for (size_t i = 0; i < rows.size(); ++i) bands += i == 0 || rows[i] != rows[i - 1] + 1;
    return bands;
  }

  TempDir dir;
  plat::HeadlessFrontend frontend;
  std::unique_ptr<TForm1> form;
};

TEST_F(ScreenTest, TheTitleScreenShowsItsLabelsInTheirColours) {
  frontend.AdvanceTo(6 * form->Timer2.interval());  // six title steps
  plat::Bitmap fb;
  form->window.Composite(fb);
  ASSERT_EQ(fb.width(), 481);
  ASSERT_EQ(fb.height(), 305);
  // Opaque labels fill their rectangles: START and the score label.
  EXPECT_EQ(fb.Pixel(185, 217), 0x2E121Bu);
  EXPECT_EQ(fb.Pixel(157, 257), 0x10050Au);
  // The black panel between the pictures.
  EXPECT_EQ(fb.Pixel(150, 10), 0x000000u);
  // START, the title and the score are written in the panel's text colour.
  EXPECT_FALSE(InkRows(fb, {184, 216, 109, 28}, 0xC08080).empty());
  EXPECT_FALSE(InkRows(fb, {132, 76, 221, 45}, 0xC08080).empty());
  // The score label holds two lines.
  EXPECT_EQ(Bands(InkRows(fb, {156, 256, 165, 41}, 0xC08080)), 2);
  // The first story text: a line, an empty line, a line.
  const auto story = InkRows(fb, {156, 120, 165, 81}, 0xC08080);
  ASSERT_EQ(Bands(story), 2);
}

TEST_F(ScreenTest, TheLeftPictureShowsFromItsFortiethColumn) {
  // Make the left image hold a picture whose column 40 is marked.
  plat::Bitmap picture(185, 305, 0x203040);
  for (int y = 0; y < 305; ++y) picture.SetPixel(40, y, 0x00FF00);
  form->title_cg.GetCanvas().Draw(0, 0, picture);
  plat::Bitmap fb;
  form->window.Composite(fb);
  EXPECT_EQ(fb.Pixel(0, 300), 0x00FF00u);
  EXPECT_EQ(fb.Pixel(1, 300), 0x203040u);
  // The right image shows rows from 180 down at the top of the panel.
  plat::Bitmap tall(185, 485, 0x102030);
  for (int x = 0; x < 185; ++x) tall.SetPixel(x, 180, 0x0000FF);
  form->title_cg2.GetCanvas().Draw(0, 0, tall);
  form->window.Composite(fb);
  EXPECT_EQ(fb.Pixel(470, 0), 0x0000FFu);
  EXPECT_EQ(fb.Pixel(470, 1), 0x102030u);
}

TEST_F(ScreenTest, ThePlayfieldShowsTheStatusPanelOnceTheRunStarts) {
  form->window.on_key_down(13);
  frontend.AdvanceTo(50);  // Timer1's first event runs the first tick
  plat::Bitmap fb;
  form->window.Composite(fb);
  // The status frames: outline and fill.
  EXPECT_EQ(fb.Pixel(305, 5), 0xC08080u);
  EXPECT_EQ(fb.Pixel(310, 240), 0x3D1C18u);
  EXPECT_EQ(fb.Pixel(310, 290), 0x3D1C18u);
  // Five lines of white status text with empty lines between: name,
  // distance, score and high score, multiplier.
  EXPECT_EQ(Bands(InkRows(fb, {312, 12, 157, 225}, 0xFFFFFF)), 5);
  // The window's black shows in the gap left of the playfield.
  EXPECT_EQ(fb.Pixel(0, 100), 0x000000u);
}

}  // namespace
