// Writing the client area into a window surface: the whole picture at the
// scales a player meets (2 on a 1920 x 1080 desktop, 3 in its fullscreen),
// and one playfield-sized dirty rectangle.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "toolkit/present.h"

namespace {

void Present(benchmark::State& state, plat::Size surface, plat::Rect dirty) {
  plat::Bitmap client(481, 305);
  for (int y = 0; y < 305; ++y) {
    for (int x = 0; x < 481; ++x) client.SetPixel(x, y, plat::MakeColor(x, y, x ^ y));
  }
  const plat::Layout layout = plat::FitLayout({481, 305}, surface);
  std::vector<std::uint32_t> words(static_cast<std::size_t>(surface.width) * surface.height);
  const plat::SurfaceBuffer out{reinterpret_cast<std::uint8_t*>(words.data()), surface.width,
                                surface.height, surface.width * 4};
  plat::PaintBars(layout, out);
  for (auto _ : state) {
    plat::PresentScaled(client, layout, plat::PixelOrder::kRedHigh, dirty, out);
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
}

void BM_PresentScale1(benchmark::State& s) { Present(s, {481, 305}, {0, 0, 481, 305}); }
void BM_PresentScale2(benchmark::State& s) { Present(s, {962, 610}, {0, 0, 481, 305}); }
void BM_PresentFullscreen1080(benchmark::State& s) { Present(s, {1920, 1080}, {0, 0, 481, 305}); }
void BM_PresentScale4(benchmark::State& s) { Present(s, {1924, 1220}, {0, 0, 481, 305}); }
// The 300 x 300 playfield alone, as a dirty rectangle.
void BM_PresentPlayfieldScale2(benchmark::State& s) { Present(s, {962, 610}, {0, 0, 300, 300}); }

BENCHMARK(BM_PresentScale1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentScale2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentFullscreen1080)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentScale4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentPlayfieldScale2)->Unit(benchmark::kMicrosecond);

}  // namespace
