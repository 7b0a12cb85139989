#include "toolkit/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace plat {
namespace {

TextRenderer& Tr() { return TextRenderer::Get(); }

constexpr TextStyle kRegular12{12, false, false};

// Total coverage the text leaves on white when drawn in black.
long Ink(std::string_view text, const TextStyle& style, Bitmap* out = nullptr) {
  Bitmap b(Tr().Measure(text, style) + style.pixel_height, Tr().LineHeight(style) + 4, 0xFFFFFF);
  Tr().Draw(b, 2, 2, text, style, 0x000000, Rect{0, 0, b.width(), b.height()});
  long ink = 0;
  for (Color c : b.pixels()) ink += 255 - RedOf(c);
  if (out) *out = b;
  return ink;
}

TEST(TextRendererTest, FindsAJapaneseFace) {
  EXPECT_TRUE(std::filesystem::exists(Tr().face_path())) << Tr().face_path();
}

TEST(TextRendererTest, SizesAreSaneAtTheGamesHeights) {
  int last_width = 0;
  for (int px : {12, 13, 20, 33}) {
    const TextStyle style{px, false, false};
    const int lh = Tr().LineHeight(style);
    EXPECT_GE(lh, px) << px;
    EXPECT_LE(lh, px * 3 / 2) << px;
    // A full-width character is about one em wide; ASCII letters narrower.
    const int kana = Tr().Measure("ミ", style);
    EXPECT_GE(kana, px * 3 / 4) << px;
    EXPECT_LE(kana, px + 1) << px;
    const int start = Tr().Measure("START", style);
    EXPECT_GT(start, 5 * px / 3) << px;
    EXPECT_LT(start, 5 * px) << px;
    EXPECT_GT(start, last_width) << px;
    last_width = start;
    // No kerning: a text is as wide as its characters, which is what lets
    // the layout add cached advances.
    EXPECT_EQ(Tr().Measure("ミルアSTART", style), Tr().Measure("ミルア", style) + start);
  }
  EXPECT_EQ(Tr().Measure("", kRegular12), 0);
}

TEST(TextRendererTest, BoldIsHeavierAndItalicLeans) {
  for (int px : {12, 20}) {
    const TextStyle regular{px, false, false}, bold{px, true, false}, italic{px, false, true};
    EXPECT_GE(Tr().Measure("START", bold), Tr().Measure("START", regular));
    EXPECT_GT(Ink("START", bold), Ink("START", regular) * 11 / 10) << px;

    // The ink of an "l" at the top of the stem lies further right than at
    // its foot once slanted.
    auto lean = [](const Bitmap& b) {
      auto centre = [&b](int y) {
        long sum = 0, n = 0;
        for (int x = 0; x < b.width(); ++x) {
          const int a = 255 - RedOf(b.Pixel(x, y));
          sum += a * x, n += a;
        }
        return n ? double(sum) / n : 0.0;
      };
      int top = 0, bottom = b.height() - 1;
      while (top < bottom && centre(top) == 0.0) ++top;
      while (bottom > top && centre(bottom) == 0.0) --bottom;
      return centre(top) - centre(bottom);
    };
    Bitmap upright, slanted;
    Ink("l", regular, &upright);
    Ink("l", italic, &slanted);
    EXPECT_GT(lean(slanted), lean(upright) + px * 0.1) << px;
  }
}

TEST(TextRendererTest, InvalidUtf8BecomesReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case { std::string bytes, same_as; };
  const Case cases[] = {
      {"\xFF", replacement},
      {"\xC3", replacement},                     // cut short at the end
      {"\xE3\x81" "A", replacement + "A"},      // cut short before a letter
      {"\x80\x80", replacement + replacement},  // stray continuation bytes
      {"\xC0\xAF", replacement + replacement},  // overlong
      {"\xED\xA0\x80", replacement + replacement + replacement},  // surrogate
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tr().Measure(c.bytes, kRegular12), Tr().Measure(c.same_as, kRegular12));
    Ink(c.bytes, kRegular12);
  }
}

// Every pixel a text touches is its colour blended over what was there,
// by the coverage that the same text leaves in white on black, rounded to
// the nearest value; pixels outside the clip or without coverage keep all
// four bytes. The background mixes every channel value and sets the top
// byte, and the clips cut through glyphs at both sides and off the bitmap.
TEST(TextRendererTest, BlendsByCoverageOverAnyBackgroundAndKeepsOutsideTheClip) {
  const std::string text = "X100pt.ミ";
  struct Case { TextStyle style; int x, y; Rect clip; };
  const Case cases[] = {
      {{12, false, false}, 3, 2, {0, 0, 200, 60}},
      {{28, true, false}, 1, 0, {0, 0, 200, 60}},
      {{35, false, true}, -7, -5, {0, 0, 200, 60}},
      {{28, true, false}, 2, 3, {9, 6, 37, 21}},
      {{20, true, false}, 5, 1, {9, 0, 3, 60}},
      {{33, false, false}, 150, 10, {0, 0, 170, 40}},
  };
  for (const Color colour : {Color{0xF0ECE6}, Color{0x00C700}, Color{0x716146}}) {
    for (const Case& c : cases) {
      Bitmap cover(200, 60, 0x000000);
      Tr().Draw(cover, c.x, c.y, text, c.style, 0xFFFFFF, Rect{0, 0, 200, 60});
      Bitmap below(200, 60);
      for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
          below.SetPixel(x, y, (x * 37 + y * 101) % 256 | (x * 11 + y * 5) % 256 << 8 |
                                   (x * y + 3 * x) % 256 << 16 | Color(x % 3) << 24);
        }
      }
      Bitmap out = below;
      Tr().Draw(out, c.x, c.y, text, c.style, colour, c.clip);
      long inked = 0;
      for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
          const int a = RedOf(cover.Pixel(x, y));
          const Color d = below.Pixel(x, y);
          Color expected = d;
          if (a != 0 && c.clip.Contains(x, y)) {
            auto mix = [a](int under, int over) {
              return (2 * (under * (255 - a) + over * a) + 255) / 510;
            };
            expected = MakeColor(mix(RedOf(d), RedOf(colour)), mix(GreenOf(d), GreenOf(colour)),
                                 mix(BlueOf(d), BlueOf(colour)));
            ++inked;
          }
          ASSERT_EQ(out.Pixel(x, y), expected)
              << "at " << x << "," << y << " coverage " << a << " size " << c.style.pixel_height;
        }
      }
      EXPECT_GT(inked, 0) << c.style.pixel_height;
    }
  }
}

TEST(TextLayoutTest, CarriageReturnsStartLines) {
  const int lh = kRegular12.pixel_height;
  const auto lines = Tr().Layout("ab\r\rc\r\nd", kRegular12, 100, 100, HAlign::Left,
                                 VAlign::Top, false);
  ASSERT_EQ(lines.size(), 4u);
  const char* texts[] = {"ab", "", "c", "d"};  // the LF is dropped
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(lines[n].text, texts[n]);
    EXPECT_EQ(lines[n].x, 0);
    EXPECT_EQ(lines[n].y, n * lh);
    EXPECT_EQ(lines[n].width, Tr().Measure(texts[n], kRegular12));
  }
  // Without wrapping a line may run past the box; LF alone breaks nothing.
  const auto one = Tr().Layout("aaaaaaaaaa\nbbbb", kRegular12, 10, 10, HAlign::Left,
                               VAlign::Top, false);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text, "aaaaaaaaaabbbb");
  EXPECT_TRUE(Tr().Layout("", kRegular12, 10, 10, HAlign::Left, VAlign::Top, true).empty());
}

TEST(TextLayoutTest, JapaneseWrapsBetweenAnyCharactersAndFillsEachLine) {
  const TextStyle story{13, false, true};
  const std::string text =
      "ミルアが恋した相手は、ミルアが孤独な日々を送るうちに、ミルアの夢の中に現れるようになった"
      "長い髪を持つ百夜の王子だった";
  const auto lines = Tr().Layout(text, story, 165, 81, HAlign::Center, VAlign::Center, true);
  ASSERT_GE(lines.size(), 4u);
  std::string joined;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const TextLine& line = lines[n];
    joined += line.text;
    EXPECT_LE(line.width, 165) << n;
    EXPECT_EQ(line.width, Tr().Measure(line.text, story));
    if (n + 1 < lines.size()) {
      // The first character of the next line would not have fitted.
      const std::string next = lines[n + 1].text.substr(0, 3);
      EXPECT_GT(line.width + Tr().Measure(next, story), 165) << n;
    }
  }
  EXPECT_EQ(joined, text);
}

TEST(TextLayoutTest, LatinWrapsAtSpaces) {
  const auto texts = [](const std::vector<TextLine>& lines) {
    std::vector<std::string> out;
    for (const TextLine& l : lines) out.push_back(l.text);
    return out;
  };
  auto wrap = [](std::string_view s, int width) {
    return Tr().Layout(s, kRegular12, width, 100, HAlign::Left, VAlign::Top, true);
  };
  using Lines = std::vector<std::string>;
  const int lh = kRegular12.pixel_height;
  EXPECT_EQ(texts(wrap("aaa aaa aaa", Tr().Measure("aaa aaa", kRegular12))),
            (Lines{"aaa aaa", "aaa"}));
  const auto three = wrap("aaa aaa aaa", Tr().Measure("aaa aa", kRegular12));
  EXPECT_EQ(texts(three), (Lines{"aaa", "aaa", "aaa"}));
  EXPECT_EQ(three[2].y, 2 * lh);
  // A word longer than the box breaks where it overflows.
  EXPECT_EQ(texts(wrap("aaaaaaaa", Tr().Measure("aaa", kRegular12))), (Lines{"aaa", "aaa", "aa"}));
  // Latin text next to Japanese may break at the change of script.
  EXPECT_EQ(texts(wrap("Pt.ミルア", Tr().Measure("Pt.ミ", kRegular12))), (Lines{"Pt.ミ", "ルア"}));
  // A box too narrow for anything still takes one character a line.
  EXPECT_EQ(texts(wrap("ab", 0)), (Lines{"a", "b"}));
}

TEST(TextLayoutTest, CentresLinesAndTheBlock) {
  const int lh = kRegular12.pixel_height;
  const int w_ab = Tr().Measure("ab", kRegular12), w_c = Tr().Measure("ccc", kRegular12);
  const auto lines = Tr().Layout("ab\rccc", kRegular12, 101, 50, HAlign::Center,
                                 VAlign::Center, false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].x, (101 - w_ab) / 2);
  EXPECT_EQ(lines[1].x, (101 - w_c) / 2);
  EXPECT_EQ(lines[0].y, (50 - 2 * lh) / 2);
  EXPECT_EQ(lines[1].y, lines[0].y + lh);

  // A block taller than the box overhangs it evenly above and below.
  const auto tall = Tr().Layout("a\ra\ra\ra", kRegular12, 10, lh, HAlign::Left,
                                VAlign::Center, false);
  ASSERT_EQ(tall.size(), 4u);
  EXPECT_EQ(tall[0].y, -3 * lh / 2 - (3 * lh % 2));
  EXPECT_EQ(tall[0].x, 0);
}

}  // namespace
}  // namespace plat
