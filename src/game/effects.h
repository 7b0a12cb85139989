// The effect ring: score texts, shimmer, sparks and crash marks.
#pragma once

#include <string_view>

namespace plat {
class Canvas;
}

inline constexpr int kEffectScoreText = 4;
inline constexpr int kEffectSparks = 6;
inline constexpr int kEffectShimmer = 13;
inline constexpr int kEffectCrashMarks = 20;

// Fills the slot after effect_cursor with a new effect of age 1, whether or
// not the effect there is still live.
void AddEffect(int kind, int x, int y, std::string_view text);
// Ages and draws every live slot, 0 to 49; the last step of DrawFrame.
void DrawEffects(plat::Canvas& cg);
