// The title labels laid out with the Japanese face named on the command
// line: every story page, the START label and the other labels keep all
// their ink inside their own rectangles, so nothing is cut. A binary of its
// own, as the text renderer picks its face once per process.
//   label_fit_test FAMILY [gtest options]
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/text.h"
#include "unit/window_fixture.h"

namespace {

using plat::Bitmap;
using plat::Label;
using plat::TextRenderer;

std::string g_family;

// Where the label's text would leave ink if nothing clipped it: the label
// sits at (kMargin, kMargin) in a white picture with room around it.
constexpr int kMargin = 40;

// The ink outside the label, as rows of the picture with the label's
// rectangle framed, or an empty string when there is none.
std::string InkOutside(const Label& label) {
  TextRenderer& tr = TextRenderer::Get();
  const auto& st = label.style();
  const int w = label.bounds().width, h = label.bounds().height;
  const auto lines = tr.Layout(label.text(), st.text, w, h, st.halign, st.valign, st.wrap);
  Bitmap pic(w + 2 * kMargin, h + 2 * kMargin, 0xFFFFFF);
  for (const plat::TextLine& line : lines) {
    tr.Draw(pic, kMargin + line.x, kMargin + line.y, line.text, st.text, 0x000000,
            plat::Rect{0, 0, pic.width(), pic.height()});
  }
  bool outside = false;
  std::string rows;
  for (int y = 0; y < pic.height(); ++y) {
    std::string row;
    bool ink = false;
    for (int x = 0; x < pic.width(); ++x) {
      const bool in = x >= kMargin && x < kMargin + w && y >= kMargin && y < kMargin + h;
      const bool inked = pic.Pixel(x, y) != 0xFFFFFF;
      if (inked && !in) outside = true;
      ink |= inked;
      row += inked ? (in ? '#' : 'X') : (in ? '.' : ' ');
    }
    if (ink || (y >= kMargin && y < kMargin + h)) rows += row + "\n";
  }
  return outside ? rows : std::string();
}

class LabelFitTest : public testing_support::WindowFixture {};

TEST_F(LabelFitTest, EveryStoryPageAndTitleLabelFits) {
  std::printf("face: %s\n", TextRenderer::Get().face_path().c_str());
  Start();
  // A high score that reveals all three further pages.
  my.hiscore = 35000;
  TitleSteps(1);  // one title step fills the score label
  std::vector<std::string> pages;
  for (int press = 0; press <= 3; ++press) {
    if (press > 0) Press(form->story_l);
    // Each press shows the next page; the last reveal is page 3.
    EXPECT_TRUE(pages.empty() || form->story_l.text() != pages.back()) << press;
    pages.push_back(form->story_l.text());
    EXPECT_EQ(InkOutside(form->story_l), "") << "story page " << press;
  }
  for (const Label* label : {&form->Label2, &form->Label1, &form->Label3, &form->score_l}) {
    EXPECT_NE(label->text(), "") << label->name();
    EXPECT_EQ(InkOutside(*label), "") << label->name();
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: label_fit_test FAMILY [gtest options]\n");
    return 2;
  }
  TextRenderer::PinFamily(argv[1]);
  return RUN_ALL_TESTS();
}
