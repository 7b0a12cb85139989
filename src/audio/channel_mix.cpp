#include "audio/channel_mix.h"

#include <algorithm>

namespace plat {

namespace {

// The mix sums into 32 bits over this many frames at a time, on the stack.
constexpr std::size_t kChunkFrames = 256;

constexpr std::int32_t kFullScale = 32767;

// Adds frames [from, from + n) of `w`, faded at the wave's ends, to `acc`.
void AddFaded(const Wave& w, std::size_t from, std::size_t n, std::int32_t* acc) {
  const std::int16_t* src = w.samples.data();
  const std::size_t total = w.frames();
  const std::size_t end = from + n;
  for (std::size_t i = from; i < end;) {
    if (i >= kRampFrames && i + kRampFrames < total) {
      const std::size_t stop = std::min(end, total - kRampFrames);
      for (; i < stop; ++i, acc += 2) {
        acc[0] += src[2 * i];
        acc[1] += src[2 * i + 1];
      }
    } else {
      const int g = FadeGain(i, total);
      acc[0] += src[2 * i] * g / kRampFrames;
      acc[1] += src[2 * i + 1] * g / kRampFrames;
      ++i;
      acc += 2;
    }
  }
}

// Plays the next `n` frames of one channel's queue into `acc` (null: only
// advances), handing over to the next wave in the frame after one ends.
void MixChannel(ChannelQueue& q, int channel, std::int32_t* acc, std::size_t n,
                std::vector<MixEvent>* events, std::uint64_t first_frame) {
  std::size_t f = 0;
  while (f < n && !q.idle()) {
    const Wave& w = *q.queue[q.current];
    if (q.position == 0 && events)
      events->push_back({first_frame + f, channel, w.path, MixEventKind::kStarted});
    const std::size_t take = std::min(w.frames() - q.position, n - f);
    if (acc) AddFaded(w, q.position, take, acc + f * kMixChannels);
    q.position += take;
    f += take;
    if (q.position >= w.frames()) {
      if (events) events->push_back({first_frame + f, channel, w.path, MixEventKind::kEnded});
      ++q.current;
      q.position = 0;
    }
  }
}

// Most pieces never come near the knee: those are narrowed in one plain
// pass the compiler vectorises, and only the rest go sample by sample.
void WriteLimited(const std::int32_t* acc, std::size_t n, std::int16_t* out) {
  std::int32_t lo = 0, hi = 0;
  for (std::size_t k = 0; k < n; ++k) {
    lo = std::min(lo, acc[k]);
    hi = std::max(hi, acc[k]);
  }
  if (lo >= -kLimiterKnee && hi <= kLimiterKnee) {
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<std::int16_t>(acc[k]);
  } else {
    for (std::size_t k = 0; k < n; ++k) out[k] = Limit(acc[k]);
  }
}

}  // namespace

void ChannelQueue::ReleaseFinished(std::vector<WaveHandle>& graveyard) {
  const std::size_t done = std::min(current, queue.size());
  if (done == 0) return;
  for (std::size_t i = 0; i < done; ++i) graveyard.push_back(std::move(queue[i]));
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(done));
  current -= done;
}

int FadeGain(std::size_t i, std::size_t n) {
  return static_cast<int>(std::min<std::size_t>({kRampFrames, i, n - 1 - i}));
}

std::int16_t Limit(std::int32_t sum) {
  // Beyond the knee the excess e maps to k·e / (e + k), k being the room
  // left above the knee: slope 1 at e = 0, falling as e grows, and always
  // short of k, so the result stays at most one step under full scale.
  // 32 bits hold k·e for any sum of eight channels (below 2^30); beyond
  // that the excess is capped where the curve is flat to the last step.
  constexpr std::int32_t k = kFullScale - kLimiterKnee;
  constexpr std::int32_t kMostExcess = 1 << 18;
  static_assert(std::int64_t{k} * kMostExcess < (std::int64_t{1} << 31));
  const std::int32_t magnitude = sum < 0 ? -sum : sum;
  if (magnitude <= kLimiterKnee) return static_cast<std::int16_t>(sum);
  const std::int32_t e = std::min(magnitude - kLimiterKnee, kMostExcess);
  const std::int32_t bent = kLimiterKnee + k * e / (e + k);
  return static_cast<std::int16_t>(sum < 0 ? -bent : bent);
}

void MixChannels(std::vector<ChannelQueue>& channels, std::int16_t* out,
                 std::size_t frames, std::vector<MixEvent>* events,
                 std::uint64_t first_frame) {
  const std::size_t logged_before = events ? events->size() : 0;
  std::int32_t acc[kChunkFrames * kMixChannels];
  for (std::size_t done = 0; done < frames;) {
    // Without an output there is nothing to sum: one pass advances it all.
    const std::size_t n = out ? std::min(kChunkFrames, frames - done) : frames - done;
    if (out) std::fill(acc, acc + n * kMixChannels, 0);
    for (std::size_t c = 0; c < channels.size(); ++c)
      MixChannel(channels[c], static_cast<int>(c), out ? acc : nullptr, n, events,
                 first_frame + done);
    if (out) WriteLimited(acc, n * kMixChannels, out + done * kMixChannels);
    done += n;
  }
  // Each piece logs channel by channel; listeners want the order of time.
  if (events)
    std::stable_sort(events->begin() + static_cast<std::ptrdiff_t>(logged_before),
                     events->end(),
                     [](const MixEvent& a, const MixEvent& b) { return a.frame < b.frame; });
}

}  // namespace plat
