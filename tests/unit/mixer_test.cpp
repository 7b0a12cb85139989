#include "audio/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using plat::MixEvent;
using plat::MixEventKind;
using plat::WaveHandle;
using plat::WaveMix;
using plat::WaveMixError;

namespace {

// A wave already in the output format, every frame (left, right).
WaveHandle Flat(const std::string& path, std::size_t frames, int left, int right) {
  auto w = std::make_shared<plat::Wave>();
  w->path = path;
  for (std::size_t i = 0; i < frames; ++i) {
    w->samples.push_back(static_cast<std::int16_t>(left));
    w->samples.push_back(static_cast<std::int16_t>(right));
  }
  return w;
}

// What MixChannels promises for frame i of an n-frame wave of value v.
int Ramped(int v, std::size_t i, std::size_t n) {
  const std::size_t g = std::min<std::size_t>({plat::kRampFrames, i, n - 1 - i});
  return v * static_cast<int>(g) / plat::kRampFrames;
}

std::vector<std::int16_t> Render(WaveMix& mix, std::size_t frames) {
  std::vector<std::int16_t> out(frames * plat::kMixChannels, 12345);
  mix.Render(out.data(), frames);
  return out;
}

struct MixerCapture : ::testing::Test {
  void SetUp() override {
    mix.UseCapture();
    mix.SetActivated(true);
    mix.SetChannels(31);
  }
  WaveMix mix;
};

std::string Describe(const std::vector<MixEvent>& events) {
  std::string s;
  for (const MixEvent& e : events) {
    static const char* kKinds[] = {"start", "end", "cut"};
    s += std::to_string(e.frame) + " ch" + std::to_string(e.channel) + " " +
         e.path + " " + kKinds[static_cast<int>(e.kind)] + "\n";
  }
  return s;
}

}  // namespace

TEST_F(MixerCapture, NextWaveOnAChannelStartsInTheFrameAfterTheLastEnds) {
  mix.Play(0, Flat("a", 100, 1000, 1000));
  mix.Play(0, Flat("b", 80, 2000, 2000));
  // Rendered in odd pieces so that the hand-over falls inside a piece.
  std::vector<std::int16_t> out;
  for (std::size_t n : {7u, 90u, 13u, 70u, 20u}) {
    auto piece = Render(mix, n);
    out.insert(out.end(), piece.begin(), piece.end());
  }
  ASSERT_EQ(out.size(), 200u * 2);
  for (std::size_t i = 0; i < 200; ++i) {
    const int want = i < 100 ? Ramped(1000, i, 100) : i < 180 ? Ramped(2000, i - 100, 80) : 0;
    ASSERT_EQ(out[2 * i], want) << "frame " << i;
    ASSERT_EQ(out[2 * i + 1], want) << "frame " << i;
  }
  EXPECT_EQ(Describe(mix.TakeEvents()),
            "0 ch0 a start\n100 ch0 a end\n100 ch0 b start\n180 ch0 b end\n");
  EXPECT_FALSE(mix.Busy(0));
  EXPECT_EQ(mix.frames_rendered(), 200u);
}

TEST(MixChannels, RampsFadeTheEndsOfWavesOfEveryLength) {
  for (std::size_t n : {1u, 2u, 10u, 63u, 64u, 65u, 300u}) {
    std::vector<plat::ChannelQueue> channels(1);
    channels[0].queue.push_back(Flat("w", n, 16000, -8000));
    std::vector<std::int16_t> out((n + 3) * 2);
    plat::MixChannels(channels, out.data(), n + 3);
    for (std::size_t i = 0; i < n + 3; ++i) {
      ASSERT_EQ(out[2 * i], i < n ? Ramped(16000, i, n) : 0) << n << " frames, frame " << i;
      ASSERT_EQ(out[2 * i + 1], i < n ? Ramped(-8000, i, n) : 0) << n << " frames, frame " << i;
    }
    EXPECT_TRUE(channels[0].idle());
  }
}

TEST(MixChannels, ChannelsSumAndLoudSumsBendUnderFullScale) {
  struct Case {
    std::vector<std::pair<int, int>> channels;  // (left, right) per channel
    int left, right;
  };
  const Case cases[] = {
      {{{1000, -500}, {-300, 200}}, 700, -300},
      // A lone sound at the game's own peak, and sums up to the knee, keep
      // their level exactly.
      {{{29195, -29195}}, 29195, -29195},
      {{{20000, -20000}, {9491, -9491}}, plat::kLimiterKnee, -plat::kLimiterKnee},
  };
  for (const Case& c : cases) {
    std::vector<plat::ChannelQueue> channels(c.channels.size());
    for (std::size_t k = 0; k < c.channels.size(); ++k)
      channels[k].queue.push_back(Flat("w", 200, c.channels[k].first, c.channels[k].second));
    std::vector<std::int16_t> out(200 * 2);
    plat::MixChannels(channels, out.data(), 200);
    // Frame 100 is past every ramp.
    EXPECT_EQ(out[200], c.left);
    EXPECT_EQ(out[201], c.right);
  }
}

// Over every sum eight channels can make: unchanged up to the knee, odd,
// rising by at most one step per step of the sum, and under full scale.
TEST(Limit, IsASmoothCurveOverEverySum) {
  constexpr std::int32_t kMost = 8 * 32768;
  std::int32_t before = plat::Limit(-kMost);
  for (std::int32_t s = -kMost + 1; s <= kMost; ++s) {
    const std::int32_t v = plat::Limit(s);
    if (std::abs(s) <= plat::kLimiterKnee) {
      ASSERT_EQ(v, s);
    }
    ASSERT_LE(std::abs(v), 32766) << s;
    ASSERT_EQ(plat::Limit(-s), -v) << s;
    ASSERT_TRUE(v - before == 0 || v - before == 1) << s;
    before = v;
  }
  // Not flattened early: twice the game's peak still sounds near full scale.
  EXPECT_GT(plat::Limit(2 * 29195), 32000);
}

// A burst of loud waves starting one after another on every channel: no
// sample reaches full scale, and no output step is larger than the steps
// of the channels' own (faded) signals together.
TEST_F(MixerCapture, ABurstOnEveryChannelStaysUnderFullScaleWithoutHarshSteps) {
  mix.SetChannels(0xFF);
  constexpr std::size_t kFrames = 6000;
  // inputs[c][2 * i + side]: what channel c adds in frame i.
  std::vector<std::vector<int>> inputs(plat::kMaxMixChannels,
                                       std::vector<int>(kFrames * 2, 0));
  for (int c = 0; c < plat::kMaxMixChannels; ++c) {
    const std::size_t lead = 90u * static_cast<std::size_t>(c);
    const std::size_t n = 4000 + 150u * static_cast<std::size_t>(c);
    const std::size_t period = 20 + 7u * static_cast<std::size_t>(c);
    auto w = std::make_shared<plat::Wave>();
    w->path = "loud" + std::to_string(c);
    for (std::size_t i = 0; i < n; ++i) {
      // Square waves at full scale, the right side in opposite phase.
      const int v = (i / (period / 2)) % 2 ? -32768 : 32767;
      w->samples.push_back(static_cast<std::int16_t>(v));
      w->samples.push_back(static_cast<std::int16_t>(v == 32767 ? -32768 : 32767));
      for (int side = 0; side < 2; ++side)
        inputs[c][2 * (lead + i) + side] = Ramped(w->samples[2 * i + side], i, n);
    }
    if (lead > 0) mix.Play(c, Flat("quiet", lead, 0, 0));
    mix.Play(c, w);
  }
  const auto out = Render(mix, kFrames);
  int loudest_sum = 0;
  for (std::size_t k = 0; k < kFrames * 2; ++k) {
    int sum = 0, steps = 0;
    for (const auto& in : inputs) {
      sum += in[k];
      if (k >= 2) steps += std::abs(in[k] - in[k - 2]);
    }
    loudest_sum = std::max(loudest_sum, std::abs(sum));
    ASSERT_LT(std::abs(out[k]), 32767) << "sample " << k;
    if (k >= 2) {
      ASSERT_LE(std::abs(out[k] - out[k - 2]), steps) << "sample " << k;
    }
  }
  // The channels together went far past what 16 bits hold.
  EXPECT_GT(loudest_sum, 4 * 32767);
}

// Muted, what is heard is silence while the queues run on exactly as
// before, so nothing plays late once sound is back.
TEST_F(MixerCapture, MutedTheChannelsPlayOnInSilence) {
  WaveHandle a = Flat("a", 300, 1000, -1000);
  WaveHandle b = Flat("b", 300, 2000, 2000);
  mix.Play(0, a);
  mix.Play(0, b);
  mix.SetMuted(true);
  EXPECT_TRUE(mix.muted());
  const auto silent = Render(mix, 300);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::int16_t v) { return v == 0; }));
  mix.SetMuted(false);
  const auto heard = Render(mix, 300);
  EXPECT_EQ(heard[2 * 150], Ramped(2000, 150, 300));  // b, from its start
  EXPECT_EQ(Describe(mix.TakeEvents()), "0 ch0 a start\n300 ch0 a end\n300 ch0 b start\n600 ch0 b end\n");
}

TEST_F(MixerCapture, FreeWaveCutsEveryUseOnEveryChannelAndReleasesIt) {
  WaveHandle a = Flat("a", 1000, 1000, 1000);
  std::weak_ptr<const plat::Wave> watch = a;
  mix.Play(0, a);
  mix.Play(0, Flat("b", 100, 2000, 2000));
  mix.Play(1, Flat("c", 60, 300, 300));
  mix.Play(1, a);
  Render(mix, 40);
  mix.FreeWave(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_TRUE(watch.expired());
  auto out = Render(mix, 200);
  // From frame 40 on, b takes channel 0 at once; channel 1 ends with c.
  EXPECT_EQ(out[0], Ramped(2000, 0, 100) + Ramped(300, 40, 60));
  EXPECT_EQ(out[2 * 32], 2000);
  EXPECT_EQ(Describe(mix.TakeEvents()),
            "0 ch0 a start\n0 ch1 c start\n40 ch0 a cut\n40 ch0 b start\n"
            "60 ch1 c end\n140 ch0 b end\n");
  EXPECT_FALSE(mix.Busy(0));
  EXPECT_FALSE(mix.Busy(1));
}

TEST_F(MixerCapture, FinishedWavesAreReleasedByTheMixer) {
  std::weak_ptr<const plat::Wave> watch;
  {
    WaveHandle w = Flat("w", 10, 1, 1);
    watch = w;
    mix.Play(2, w);
  }
  Render(mix, 5);
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(mix.Busy(2));
  Render(mix, 5);
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(mix.Busy(2));
}

TEST_F(MixerCapture, PlayAndFreeRefuseWhatTheyCannotDo) {
  WaveHandle w = Flat("dat/up.wav", 10, 1, 1);
  struct Case {
    int channel;
    bool empty;
    const char* message;
  };
  const Case cases[] = {
      {5, false, "dat/up.wav: channel 5 is not open"},
      {8, false, "dat/up.wav: channel 8 is not open"},
      {-1, false, "dat/up.wav: channel -1 is not open"},
      {0, true, "Play: no wave (empty handle)"},
  };
  for (const Case& c : cases) {
    try {
      mix.Play(c.channel, c.empty ? WaveHandle() : w);
      ADD_FAILURE() << "channel " << c.channel << " played";
    } catch (const WaveMixError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  WaveHandle none;
  EXPECT_THROW(mix.FreeWave(none), WaveMixError);
  for (int ch = 0; ch < plat::kMaxMixChannels; ++ch) EXPECT_FALSE(mix.Busy(ch));
}

TEST_F(MixerCapture, ClosingAChannelDropsItsQueue) {
  mix.Play(4, Flat("w", 100, 1, 1));
  mix.SetChannels(15);
  EXPECT_FALSE(mix.Busy(4));
  EXPECT_THROW(mix.Play(4, Flat("w", 100, 1, 1)), WaveMixError);
  EXPECT_THROW(mix.SetChannels(1u << plat::kMaxMixChannels), WaveMixError);
}

