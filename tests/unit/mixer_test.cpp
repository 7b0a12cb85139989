#include "platform/mixer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using plat::MixEvent;
using plat::MixEventKind;
using plat::WaveHandle;
using plat::WaveMix;
using plat::WaveMixError;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A chunk with its header; `declared` overrides the length field to make
// damaged files. Odd bodies get their pad byte.
Bytes Chunk(const char* id, const Bytes& body, long declared = -1) {
  Bytes b(id, id + 4);
  Put32(b, declared < 0 ? static_cast<std::uint32_t>(body.size())
                        : static_cast<std::uint32_t>(declared));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
  return b;
}

Bytes Fmt(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits) {
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * channels * bits / 8);
  Put16(b, channels * bits / 8);
  Put16(b, bits);
  return b;
}

Bytes Pcm16(const std::vector<int>& samples) {
  Bytes b;
  for (int s : samples) Put16(b, static_cast<unsigned>(s) & 0xFFFF);
  return b;
}

Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes body{'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b{'R', 'I', 'F', 'F'};
  Put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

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

TEST(MixChannels, ChannelsSumAndTheSumIsClippedTo16Bits) {
  struct Case {
    std::vector<std::pair<int, int>> channels;  // (left, right) per channel
    int left, right;
  };
  const Case cases[] = {
      {{{1000, -500}, {-300, 200}}, 700, -300},
      {{{20000, -20000}, {20000, -20000}}, 32767, -32768},
      // Clipped once, on the whole sum.
      {{{32767, -32768}, {32767, -32768}, {-32768, 32767}}, 32766, -32768},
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

TEST(WaveMixDevice, WithoutAnAudioDeviceItPlaysSilentlyAndSaysSoOnce) {
  const char* old = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = old ? old : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  WaveMix mix;
  testing::internal::CaptureStderr();
  mix.SetActivated(true);
  mix.SetActivated(false);
  mix.SetActivated(true);
  const std::string err = testing::internal::GetCapturedStderr();
  if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1); else unsetenv("SDL_AUDIODRIVER");

  EXPECT_TRUE(mix.activated());
  EXPECT_EQ(mix.device_buffer_frames(), 0);
  EXPECT_EQ(err.rfind("Driftelle: no audio output (", 0), 0u) << err;
  EXPECT_NE(err.find("); playing silently\n"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  mix.SetChannels(31);
  mix.Play(0, Flat("w", 10, 1, 1));
  EXPECT_THROW(mix.Render(nullptr, 10), WaveMixError);
}

// The device callback rests while every channel is idle; a Play must still
// reach it, again and again, and closing must not wait on a resting one.
TEST(WaveMixDevice, PlaysAfterIdleSpellsAndClosesWhileIdle) {
  const char* old = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = old ? old : "";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  {
    WaveMix mix;
    mix.SetActivated(true);
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1); else unsetenv("SDL_AUDIODRIVER");
    if (mix.device_buffer_frames() == 0) GTEST_SKIP() << "no dummy audio driver";
    mix.SetChannels(31);
    // Long enough a deadline that only a callback that never comes back
    // misses it; nothing here is a measure of speed.
    const auto wait_idle = [&mix] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (mix.Busy(0) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return !mix.Busy(0);
    };
    for (int round = 0; round < 3; ++round) {
      const std::uint64_t before = mix.frames_rendered();
      mix.Play(0, Flat("blip", 64, 1000, 1000));
      ASSERT_TRUE(wait_idle()) << "round " << round;
      EXPECT_GE(mix.frames_rendered(), before + 64) << "round " << round;
      // Idle now: the next round finds the callback resting.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    mix.SetActivated(false);
    EXPECT_FALSE(mix.activated());
  }
  if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1); else unsetenv("SDL_AUDIODRIVER");
}

// --- Reading wave files ---

struct WaveFiles : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("driftelle-mixer-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  fs::path dir;
};

TEST_F(WaveFiles, BadFilesFailNamingTheFileAndTheCause) {
  const Bytes pcm = Pcm16({1, 2, 3, 4});
  struct Case {
    const char* name;
    Bytes bytes;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"adpcm.wav", Riff({Chunk("fmt ", Fmt(2, 1, 22050, 4)), Chunk("data", pcm)}),
       "format tag 2 is not uncompressed PCM"},
      {"float.wav", Riff({Chunk("fmt ", Fmt(3, 2, 44100, 32)), Chunk("data", pcm)}),
       "format tag 3 is not uncompressed PCM"},
      {"24bit.wav", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 24)), Chunk("data", pcm)}),
       "24 bits per sample"},
      {"six.wav", Riff({Chunk("fmt ", Fmt(1, 6, 44100, 16)), Chunk("data", pcm)}),
       "6 channels"},
      {"norate.wav", Riff({Chunk("fmt ", Fmt(1, 2, 0, 16)), Chunk("data", pcm)}),
       "sample rate 0"},
      {"truncated.wav", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 16)), Chunk("data", pcm, 1000)}),
       "truncated: the data chunk holds 1000 bytes but only 8 follow"},
      {"nodata.wav", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 16)), Chunk("LIST", {1, 2, 3})}),
       "no data chunk"},
      {"nofmt.wav", Riff({Chunk("data", pcm)}), "no fmt chunk"},
      {"garbage.wav", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'a', 'v', 'e', ' ', 'f', 'i', 'l', 'e'},
       "not a RIFF WAVE file"},
      {"empty.wav", Bytes{}, "not a RIFF WAVE file"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    try {
      plat::LoadWave(path);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const WaveMixError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path + ": " + c.cause, 0), 0u) << e.what();
    }
  }
  for (const auto& [path, cause] : {std::pair{(dir / "missing.wav").string(), "cannot open"},
                                    std::pair{dir.string(), "cannot open: Is a directory"}}) {
    try {
      WaveMix().OpenWave(path);
      ADD_FAILURE() << path << " opened";
    } catch (const WaveMixError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path + ": " + cause, 0), 0u) << e.what();
    }
  }
}

TEST_F(WaveFiles, ChunkWalkSkipsOtherChunksAndTheirPadding) {
  // An odd LIST chunk before fmt (one pad byte), a fmt with an extension
  // size field, and a partial frame at the end of data.
  Bytes fmt = Fmt(1, 2, 44100, 16);
  Put16(fmt, 0);
  Bytes data = Pcm16({100, -100, 32767, -32768, 7, 8});
  data.push_back(0x55);
  const Bytes file = Riff({Chunk("LIST", {'a', 'b', 'c'}), Chunk("fmt ", fmt),
                           Chunk("data", data), Chunk("junk", {9})});
  WaveHandle w = plat::LoadWave(Write("walk.wav", file));
  EXPECT_EQ(w->path, (dir / "walk.wav").string());
  EXPECT_EQ(w->samples, (std::vector<std::int16_t>{100, -100, 32767, -32768, 7, 8}));
}

TEST_F(WaveFiles, EightBitMonoAndOtherRatesAreConvertedToTheOutputFormat) {
  // 8-bit samples are unsigned around 128; mono goes to both sides.
  const Bytes u8{128, 255, 0, 192};
  WaveHandle w8 = plat::LoadWave(
      Write("u8.wav", Riff({Chunk("fmt ", Fmt(1, 1, 44100, 8)), Chunk("data", u8)})));
  ASSERT_EQ(w8->frames(), 4u);
  const int want8[] = {0, 127 * 256, -128 * 256, 64 * 256};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(w8->samples[2 * i], want8[i], 256) << i;
    EXPECT_EQ(w8->samples[2 * i], w8->samples[2 * i + 1]) << i;
  }

  WaveHandle mono = plat::LoadWave(Write(
      "mono.wav", Riff({Chunk("fmt ", Fmt(1, 1, 44100, 16)), Chunk("data", Pcm16({-5000, 12000}))})));
  // SDL converts through floats: a sample may move by one step.
  ASSERT_EQ(mono->frames(), 2u);
  const int want_mono[] = {-5000, -5000, 12000, 12000};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(mono->samples[i], want_mono[i], 1) << i;

  // A steady tone at half the rate lasts as long and keeps its level.
  std::vector<int> steady;
  for (int i = 0; i < 2205; ++i) steady.insert(steady.end(), {10000, -4000});
  WaveHandle half = plat::LoadWave(
      Write("22k.wav", Riff({Chunk("fmt ", Fmt(1, 2, 22050, 16)), Chunk("data", Pcm16(steady))})));
  EXPECT_EQ(half->frames(), 4410u);
  for (std::size_t i = 1000; i < 3000; i += 97) {
    EXPECT_NEAR(half->samples[2 * i], 10000, 200) << i;
    EXPECT_NEAR(half->samples[2 * i + 1], -4000, 200) << i;
  }
}

TEST(DecodeWave, NoFileContentCrashesIt) {
  // Every prefix of a good file, and the good file with bytes changed at
  // random: each either loads or fails with a WaveMixError.
  std::vector<int> samples;
  for (int i = 0; i < 64; ++i) samples.push_back(i * 300 - 9000);
  const Bytes good = Riff({Chunk("LIST", {'x'}), Chunk("fmt ", Fmt(1, 1, 11025, 16)),
                           Chunk("data", Pcm16(samples))});
  auto decode = [](const Bytes& b) {
    try {
      plat::WaveHandle w = plat::DecodeWave("fuzz.wav", b.data(), b.size());
      EXPECT_EQ(w->samples.size() % 2, 0u);
    } catch (const WaveMixError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("fuzz.wav: ", 0), 0u) << e.what();
    }
  };
  for (std::size_t n = 0; n <= good.size(); ++n) decode(Bytes(good.begin(), good.begin() + n));
  std::mt19937 rng(1234);
  for (int round = 0; round < 2000; ++round) {
    Bytes b = good;
    for (int k = 0; k < 3; ++k) b[rng() % 60] = static_cast<std::uint8_t>(rng());
    decode(b);
  }
}
