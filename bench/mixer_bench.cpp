#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "audio/mixer.h"

namespace {

// A sawtooth of the given peak.
plat::WaveHandle Tone(std::size_t frames, int step, int peak = 10000) {
  auto w = std::make_shared<plat::Wave>();
  w->path = "tone";
  w->samples.resize(frames * plat::kMixChannels);
  for (std::size_t i = 0; i < w->samples.size(); ++i)
    w->samples[i] = static_cast<std::int16_t>(
        ((static_cast<int>(i) * step) % 20000 - 10000) * peak / 10000);
  return w;
}

// One device buffer's worth of mixing with every channel of the game busy
// (five open, each starting a new wave now and then so the ramps are in).
// The second argument is each tone's peak: at 10000 the sum passes the
// limiter's knee often, at 5000 never.
void BM_MixFiveChannels(benchmark::State& state) {
  const std::size_t frames = static_cast<std::size_t>(state.range(0));
  const int peak = static_cast<int>(state.range(1));
  std::vector<plat::ChannelQueue> channels(5);
  for (int c = 0; c < 5; ++c) channels[c].queue.push_back(Tone(44100, 37 + c, peak));
  std::vector<std::int16_t> out(frames * plat::kMixChannels);
  for (auto _ : state) {
    for (plat::ChannelQueue& q : channels)
      if (q.position + frames > q.queue[0]->frames()) q.position = 0;
    plat::MixChannels(channels, out.data(), frames);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
  // Mixing must take far less than the buffer lasts.
  state.counters["buffer_ms"] = frames * 1000.0 / plat::kMixRate;
}
BENCHMARK(BM_MixFiveChannels)->Args({512, 10000})->Args({1024, 10000})->Args({512, 5000});

// From Play to the device callback having mixed the wave's first frames:
// at most one device buffer, plus whatever the driver queues after it.
void BM_PlayToMixedOnDevice(benchmark::State& state) {
  plat::WaveMix mix;
  mix.SetActivated(true);
  mix.SetChannels(31);
  // The device opens on the mixer's own thread; give it a few seconds.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (mix.device_buffer_frames() == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (mix.device_buffer_frames() == 0) {
    state.SkipWithError("no audio device (try SDL_AUDIODRIVER=dummy)");
    return;
  }
  const plat::WaveHandle blip = Tone(64, 101);
  for (auto _ : state) {
    const std::uint64_t before = mix.frames_rendered();
    mix.Play(0, blip);
    while (mix.frames_rendered() == before) std::this_thread::yield();
  }
  state.counters["buffer_ms"] = mix.device_buffer_frames() * 1000.0 / plat::kMixRate;
}
BENCHMARK(BM_PlayToMixedOnDevice)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

}  // namespace
