// The pure mixer: channels with a queue each, summed into one output under
// a smooth limiter. No device, no thread, no clock: a caller hands it
// frames to fill, so it can be checked sample by sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/wave.h"

namespace plat {

inline constexpr int kMaxMixChannels = 8;

// One channel's queue. Waves before `current` have finished; they stay in
// the vector so that their last reference is dropped by the owner of the
// queues (on its own thread, see ReleaseFinished), never inside the mix.
struct ChannelQueue {
  std::vector<WaveHandle> queue;
  std::size_t current = 0;   // index of the wave playing, or queue.size()
  std::size_t position = 0;  // frames of the current wave already mixed

  bool idle() const { return current >= queue.size(); }
  // Moves the finished waves to the end of `graveyard`.
  void ReleaseFinished(std::vector<WaveHandle>& graveyard);
};

// What the capture tells about the queues, frame-exact.
enum class MixEventKind { kStarted, kEnded, kCut };
struct MixEvent {
  std::uint64_t frame;  // output frame at which the wave began, or the first
                        // frame it no longer sounded in
  int channel;
  std::string path;
  MixEventKind kind;
};

// The first and last kRampFrames of every wave are faded linearly, so no
// wave starts or ends with a click: frame i of an n-frame wave sounds at
// FadeGain(i, n) / kRampFrames of its level.
inline constexpr int kRampFrames = 32;
int FadeGain(std::size_t i, std::size_t n);

// The limiter's knee: sums up to this size pass unchanged, so a lone sound
// keeps its level (the game's own peak at -1 dBFS, 29195). Above it a sum
// bends smoothly towards full scale and never reaches it; the curve's slope
// is 1 at the knee and less beyond, so no output step is larger than the
// step of the sum that made it.
inline constexpr std::int32_t kLimiterKnee = 29491;  // 90% of full scale
std::int16_t Limit(std::int32_t sum);

// Mixes `frames` frames from `channels` into `out` (interleaved stereo; null
// to advance the queues without mixing), advancing the queues: each channel
// plays its current wave, faded at its ends, and the next one starts in the
// frame right after the last one ended. With `events`, each start and end is
// appended in order of time, numbered from `first_frame`. Allocates nothing
// unless `events` is given.
void MixChannels(std::vector<ChannelQueue>& channels, std::int16_t* out,
                 std::size_t frames, std::vector<MixEvent>* events = nullptr,
                 std::uint64_t first_frame = 0);

}  // namespace plat
