#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/box_window.h"
#include "desktop/system_box.h"
#include "system/lifeline.h"
#include "toolkit/text.h"

namespace plat {
namespace {

// The lines of the box's text as its label lays them out.
std::vector<TextLine> Shown(const BoxLayout& b) {
  return TextRenderer::Get().Layout(b.text, BoxTextStyle(), b.message.width, b.message.height,
                                    HAlign::Left, VAlign::Top, true);
}

// Every line is inside the message, the message and OK inside the box, and
// the box on the screen.
void ExpectFits(const BoxLayout& b, Size screen, const std::string& what) {
  const std::vector<TextLine> lines = Shown(b);
  ASSERT_FALSE(lines.empty()) << what;
  const int line_height = TextRenderer::Get().LineHeight(BoxTextStyle());
  for (const TextLine& line : lines) {
    EXPECT_LE(line.width, b.message.width) << what << ": " << line.text;
    EXPECT_LE(line.y + line_height, b.message.height) << what << ": " << line.text;
  }
  EXPECT_TRUE((Rect{0, 0, b.width, b.height}.Contains(b.message))) << what;
  EXPECT_TRUE((Rect{0, 0, b.width, b.height}.Contains(b.button))) << what;
  EXPECT_GE(b.button.top, b.message.bottom()) << what;
  EXPECT_LE(b.width * b.scale, screen.width) << what;
  EXPECT_LE(b.height * b.scale, screen.height) << what;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

// What a close that could not save says, with a long player folder.
const std::string kFailedSave =
    "/home/a-player-with-a-long-name/.local/share/driftelle/dat/my.dat.tmp-123456: cannot "
    "write: No space left on device\n\n"
    "Neither the save file dat/my.dat nor the record file 記録.txt was written; the previous "
    "save file was left as it was. The game stays open so that nothing is lost. Close the "
    "window again to retry the save.";

TEST(BoxLayoutTest, EveryTextFitsItsBoxAndTheScreen) {
  struct Case {
    const char* what;
    std::string text;
    Size screen;
    int scale;
    int want_scale;
  };
  const Case cases[] = {
      {"one line", "Driftelle is already running.", {1008, 712}, 1, 1},
      {"the failed save at scale 2", kFailedSave, {1008, 712}, 2, 2},
      // Eight copies at 360 wide would be taller than the screen.
      {"a failed save said eight times", Repeat(kFailedSave + "\n", 8), {1008, 712}, 1, 1},
      {"too tall at scale 3, not at 2", Repeat(kFailedSave + "\n", 6), {1900, 1000}, 3, 2},
      {"Japanese with no space", Repeat("ミルアは気が狂った", 60), {1008, 712}, 1, 1},
  };
  for (const Case& c : cases) {
    const BoxLayout b = LayOutBox(c.text, c.screen, c.scale);
    ExpectFits(b, c.screen, c.what);
    EXPECT_EQ(b.scale, c.want_scale) << c.what;
    // Nothing is cut.
    std::string whole = c.text;
    for (char& ch : whole) ch = ch == '\n' ? '\r' : ch;
    EXPECT_EQ(b.text, whole) << c.what;
  }
  // A short text keeps the box at its usual width; a long one widens it
  // rather than running off the screen.
  EXPECT_EQ(LayOutBox("OK?", {1008, 712}, 1).width, 360);
  EXPECT_GT(LayOutBox(Repeat(kFailedSave + "\n", 8), {1008, 712}, 1).width, 360);
}

TEST(BoxLayoutTest, LinesBreakAtSpacesOrBetweenJapaneseCharacters) {
  // Latin words: each break takes the place of a space, no word is split.
  const std::string words = Repeat("the save is tried again when the window closes ", 12);
  const BoxLayout latin = LayOutBox(words, {1008, 712}, 1);
  std::string joined;
  for (const TextLine& line : Shown(latin)) joined += line.text + " ";
  EXPECT_EQ(joined, words);
  EXPECT_GT(Shown(latin).size(), 3u);

  // Japanese: broken between characters, every character kept in order.
  const std::string japanese = Repeat("ミルアは気が狂った", 40);
  const BoxLayout jp = LayOutBox(japanese, {1008, 712}, 1);
  const std::vector<TextLine> lines = Shown(jp);
  EXPECT_GT(lines.size(), 3u);
  std::string all;
  for (const TextLine& line : lines) all += line.text;
  EXPECT_EQ(all, japanese);
}

TEST(BoxLayoutTest, AScreenTooSmallKeepsTheFirstLines) {
  const Size tiny{400, 200};
  const BoxLayout b = LayOutBox(Repeat(kFailedSave + "\n", 4), tiny, 2);
  ASSERT_LT(b.text.size(), kFailedSave.size() * 4);
  ExpectFits(b, tiny, "tiny screen");
  EXPECT_EQ(b.scale, 1);
  // The cause, said first, is there.
  EXPECT_EQ(b.text.rfind("/home/a-player", 0), 0u);
}

TEST(BreakLinesTest, LinesFitTheColumns) {
  struct Case {
    std::string text;
    int columns;
    std::string want;
  };
  const Case cases[] = {
      {"short", 10, "short"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"exactly ten", 11, "exactly ten"},
      {"a space at the edge", 7, "a space\nat the\nedge"},
      {"kept\nbreaks stay", 20, "kept\nbreaks stay"},
      {"averyveryverylongword x", 8, "averyver\nyverylon\ngword x"},
      // A Japanese character takes two columns.
      {"ミルアは気が狂った", 8, "ミルアは\n気が狂っ\nた"},
      {"font \"IPAPGothic\" or", 12, "font\n\"IPAPGothic\"\nor"},
  };
  for (const Case& c : cases) EXPECT_EQ(BreakLines(c.text, c.columns), c.want) << c.text;
}

TEST(BreakLinesTest, TheNoFontErrorFitsASmallScreen) {
  const std::string error =
      "no Japanese font: fontconfig knows no face of the family \"IPAPGothic\" or "
      "\"Noto Sans CJK JP\" and no outline face for the language ja "
      "(the package fonts-ipafont-gothic provides one)";
  const std::string broken = BreakLines(error, 64);
  std::size_t start = 0;
  int lines = 0;
  while (start <= broken.size()) {
    std::size_t end = broken.find('\n', start);
    if (end == std::string::npos) end = broken.size();
    EXPECT_LE(end - start, 64u);
    ++lines;
    start = end + 1;
  }
  EXPECT_GE(lines, 3);
  // Only spaces became breaks.
  std::string back = broken;
  for (char& c : back) c = c == '\n' ? ' ' : c;
  EXPECT_EQ(back, error);
}

}  // namespace
}  // namespace plat
