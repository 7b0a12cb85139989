#include "toolkit/pause_sign.h"

#include <algorithm>
#include <cstdint>

namespace plat {

namespace {

constexpr int kSide = 12;
// One character a client pixel: 'o' the dark square, 'W' the bars.
constexpr const char* kSign[kSide] = {
    "oooooooooooo", "oooooooooooo", "oooooooooooo", "oooWWooWWooo",
    "oooWWooWWooo", "oooWWooWWooo", "oooWWooWWooo", "oooWWooWWooo",
    "oooWWooWWooo", "oooooooooooo", "oooooooooooo", "oooooooooooo",
};
constexpr std::uint32_t kDark = 0xFF202020u, kLight = 0xFFF0F0F0u;

}  // namespace

Rect PauseSignArea(Size client) {
  const Rect sign{(client.width - kSide) / 2, (client.height - kSide) / 2, kSide, kSide};
  return sign.Intersect(Rect{0, 0, client.width, client.height});
}

void DrawPauseSign(const Layout& layout, SurfaceBuffer out) {
  if (!out.pixels || layout.scale < 1) return;
  const int s = layout.scale;
  // The sign's top-left client pixel before any cut, so that a cut sign
  // keeps its pattern where it stands.
  const int cx0 = (layout.client.width - kSide) / 2, cy0 = (layout.client.height - kSide) / 2;
  const Rect area = PauseSignArea(layout.client);
  const Rect dst = BlocksOf(layout, area).Intersect(Rect{0, 0, out.width, out.height});
  for (int y = dst.top; y < dst.bottom(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(out.pixels + static_cast<std::ptrdiff_t>(y) * out.pitch);
    const char* line = kSign[(y - layout.picture.top) / s - cy0];
    for (int x = dst.left; x < dst.right(); ++x) {
      row[x] = line[(x - layout.picture.left) / s - cx0] == 'W' ? kLight : kDark;
    }
  }
}

}  // namespace plat
