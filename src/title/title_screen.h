// The title screen: the flickering pictures, the score label and the story.
#pragma once

#include <string>

namespace plat {
class Image;
class Label;
}  // namespace plat

// The title panel's parts that the animation draws on; t1..t4 hold the
// four pictures it copies from.
struct TitleControls {
  plat::Image& title_cg;
  plat::Image& title_cg2;
  plat::Image& t1;
  plat::Image& t2;
  plat::Image& t3;
  plat::Image& t4;
  plat::Label& score_l;
};

// What one step drew on each image: the picture 1..4, 0 when it left the
// image unchanged, -1 when it cleared it.
struct TitleStep {
  int left;
  int right;
};

// One step of the animation (Timer2's, while the title shows): the next
// title_frame, both images in turn, the score label.
TitleStep AnimateTitle(const TitleControls& c);

// A press on the story label: the click sound and the next page the high
// score has earned, or back to page 0.
void TurnStoryPage(plat::Label& story_l);

// The score label's text.
std::string ScoreText();
