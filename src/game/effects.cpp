// The effect ring and its drawing: score texts and shimmer for collections,
// sparks and crash marks for hits.
#include "game/effects.h"

#include <algorithm>
#include <string_view>

#include "game/game_state.h"
#include "toolkit/canvas.h"

namespace {

// Last age at which each kind is drawn; the slot is freed after that frame.
constexpr int kScoreTextLastAge = 51;
constexpr int kSparksLastAge = 11;
constexpr int kShimmerLastAge = 16;
constexpr int kCrashMarksLastAge = 16;

// Characters, not bytes: every byte that does not continue a UTF-8 sequence
// starts one.
int CharacterCount(std::string_view s) {
  return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Near-white to dark blue-grey and back, every ten frames.
plat::Color ScoreTextColor(int a) {
  switch (a % 10) {
    case 0: return 0xF0ECE6;
    case 1: case 9: return 0xD0C5B3;
    case 2: case 8: return 0xBBAB91;
    case 3: case 7: return 0xA6926F;
    case 4: case 6: return 0x8F7B58;
    default: return 0x716146;
  }
}

plat::Color CrashMarksColor(int a) {
  switch (a) {
    case 2: return 0x00FF00;
    case 3: return 0x00C700;
    case 4: return 0x00A100;
    case 5: return 0x008000;
    case 6: return 0x006000;
    case 7: return 0x004000;
    default: return 0x002000;
  }
}

void DrawScoreText(plat::Canvas& cg, int s, int a) {
  cg.brush.style = plat::BrushStyle::Clear;
  cg.font.size = 3 * CharacterCount(effect_text[s]) - 3;
  // The only bold the game sets; the crash marks inherit it from here on.
  cg.font.bold = true;
  cg.font.color = ScoreTextColor(a);
  cg.TextOut(effect_x[s], effect_y[s] - a, effect_text[s]);
  if (a >= kScoreTextLastAge) effect_age[s] = 0;
}

void DrawSparks(plat::Canvas& cg, int s, int a) {
  struct Offset {
    int dx, dy;
  };
  // The pen width stays as the last effect left it.
  cg.brush.style = plat::BrushStyle::Solid;
  cg.brush.color = 0xFFFFFF;
  cg.pen.color = 0x00FF00;
  const int h = 6 - a / 2;
  const Offset dots[9] = {{a, a},          {-a, 2 * a},      {-2 * a, -(a / 2)},
                          {a, -2 * a},     {a / 2, -(a / 3)}, {a / 2, a},
                          {-a, -(a / 2)},  {-(a / 3), 2 * a}, {-2 * a, 3 * a}};
  const int x = effect_x[s], y = effect_y[s];
  for (const Offset& d : dots) {
    cg.Ellipse(x + d.dx - 1, y + d.dy - 1, x + d.dx + h + 1, y + d.dy + h + 1);
  }
  if (a >= kSparksLastAge) effect_age[s] = 0;
}

void DrawShimmer(plat::Canvas& cg, int s, int a) {
  const int x = effect_x[s], y = effect_y[s];
  // Eleven fresh bars every frame, stepping 5 pixels right and 2 up; the
  // last bar's pen width is what the next frame's background and blocks get.
  for (int i = 0; i <= 10; ++i) {
    const plat::Color c = Random(2) == 0 ? 0x404000 : 0x00FF00;
    cg.brush.color = c;
    cg.pen.color = c;
    cg.pen.width = Random(2) + 1;
    const int dx = Random(3) + 5 * i;
    const int b = Random(15);
    const int t = Random(15);
    cg.Rectangle(x + dx - 11, y + 15 - 2 * i - t, x + dx - 10, y + 30 - 2 * i + b);
  }
  if (a >= kShimmerLastAge) effect_age[s] = 0;
}

void DrawCrashMarks(plat::Canvas& cg, int s, int a) {
  const int x = effect_x[s], y = effect_y[s];
  cg.pen.width = 1;
  cg.font.color = CrashMarksColor(a);
  cg.brush.style = plat::BrushStyle::Clear;
  // Size 0 on the last two frames is the face's default height, not nothing.
  // Bold is left as it is: regular until a score text has been drawn.
  cg.font.size = 30 - 2 * std::min(a, 15);
  for (int k = 0; k < 5; ++k) {
    const int r1 = Random(21);
    const int r2 = Random(21);
    cg.TextOut(x - 20 + r2, y - 20 + r1, "X");
  }
  cg.brush.style = plat::BrushStyle::Solid;
  if (a >= kCrashMarksLastAge) effect_age[s] = 0;
}

}  // namespace

void AddEffect(int kind, int x, int y, std::string_view text) {
  // Advanced before use: the first effect of the program lands in slot 1.
  effect_cursor += 1;
  if (effect_cursor > kEffectSlots - 1) effect_cursor = 0;
  const int s = effect_cursor;
  effect_age[s] = 1;
  effect_x[s] = x;
  effect_y[s] = y;
  effect_kind[s] = kind;
  effect_text[s].assign(text);
}

void DrawEffects(plat::Canvas& cg) {
  // Slot order, not age order: after the ring wraps, a newer effect in a low
  // slot lies under an older one in a higher slot.
  for (int s = 0; s < kEffectSlots; ++s) {
    if (effect_age[s] < 1) continue;
    const int a = ++effect_age[s];  // the first frame after AddEffect draws 2
    switch (effect_kind[s]) {
      case kEffectScoreText: DrawScoreText(cg, s, a); break;
      case kEffectSparks: DrawSparks(cg, s, a); break;
      case kEffectShimmer: DrawShimmer(cg, s, a); break;
      case kEffectCrashMarks: DrawCrashMarks(cg, s, a); break;
      // No other kind is ever added; one found here draws nothing and is
      // dropped rather than aging forever.
      default: effect_age[s] = 0; break;
    }
    cg.brush.style = plat::BrushStyle::Solid;
  }
}
