/*
 * Plays small wave files through WaveSlots on a mixer that the tests advance by frame counts, so
 * starts and ends can be checked to the exact frame. Three records are compared: the handles left
 * in channel_wave, the reports made through on_play and the mixer's events. The free functions
 * PlayWave0 to PlayWave3 reach the slots through a shared pointer, which must be set before they
 * have an effect and is cleared before the fixture's slots are destroyed.
 */
#include "sound/wave_slots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using plat::MixEvent;
using plat::MixEventKind;

namespace {

// A RIFF WAVE file of `frames` frames of 16-bit stereo at the mixer's rate,
// every sample `value`.
std::vector<char> WaveFile(std::uint32_t frames, std::int16_t value) {
  std::vector<char> b;
  // Writes the low byte first, as RIFF requires, whatever the byte order of the machine.
  auto put = [&b](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  const std::uint32_t data_bytes = frames * 4;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF length leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
  // the data header make 36. With 100 frames the data is 400 bytes and the field 436.
  put(36 + data_bytes, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  put(1, 2);  // PCM
  put(2, 2);
  put(44100, 4);
  put(44100 * 4, 4);
  put(4, 2);
  put(16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put(data_bytes, 4);
  for (std::uint32_t i = 0; i < frames * 2; ++i) put(static_cast<std::uint16_t>(value), 2);
  return b;
}

using Play = std::tuple<int, std::string, bool>;

fs::path TestDir() {
  return fs::temp_directory_path() /
         ("driftelle-slots-" + std::to_string(getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

struct WaveSlotsTest : ::testing::Test {
  void SetUp() override {
    fs::create_directories(dir);
    mix.UseCapture();
    mix.SetActivated(true);
    // The argument is a bit mask with one bit a channel: 31 opens channels 0 to 4.
    mix.SetChannels(31);
    slots.on_play = [this](int ch, const std::string& file, bool ok) {
      plays.emplace_back(ch, file, ok);
    };
  }
  void TearDown() override {
    // The fixture's slots are destroyed after TearDown, so the shared pointer has to let go of
    // them here.
    SetActiveWaveSlots(nullptr);
    fs::remove_all(dir);
  }
  void Write(const std::string& name, std::uint32_t frames, std::int16_t value = 1000) {
    const std::vector<char> bytes = WaveFile(frames, value);
    std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Path(const std::string& name) const { return dir.string() + "/" + name; }

  // Members are initialised in this order, and slots needs both dir and mix, so it has to stay
  // below them. The test's name is already known to the framework when the fixture is constructed.
  fs::path dir = TestDir();
  plat::WaveMix mix;
  WaveSlots slots{mix, dir.string() + "/"};
  std::vector<Play> plays;
};

bool Empty(const WaveSlots& s, std::size_t from) {
  for (std::size_t i = from; i < s.channel_wave.size(); ++i)
    if (s.channel_wave[i]) return false;
  return true;
}

}  // namespace

TEST_F(WaveSlotsTest, PrimingFillsTheFiveSlotsWithSeparateWavesAndPlaysNothing) {
  Write("1.wav", 100);
  slots.Prime();
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(slots.channel_wave[i]) << i;
    EXPECT_EQ(slots.channel_wave[i]->path, Path("1.wav"));
    // Five handles to one path must still be five different waves.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(slots.channel_wave[i], slots.channel_wave[j]);
  }
  for (int ch = 0; ch < 5; ++ch) EXPECT_FALSE(mix.Busy(ch));
  slots.Release();
  EXPECT_TRUE(Empty(slots, 0));
}

TEST_F(WaveSlotsTest, WithoutOneWavPrimingLeavesTheSlotsEmptyAndReleaseStopsAtSlotFour) {
  slots.Prime();
  EXPECT_TRUE(Empty(slots, 0));
  EXPECT_THROW(slots.Release(), plat::WaveMixError);

  // Once something is in slot 4 the release gets as far as the first empty
  // slot below it and frees the ones before.
  Write("1.wav", 10);
  // Slots 4, 3 and 1 are filled and 2 is left empty. Release works downwards, frees 4 and 3,
  // throws at 2 and never reaches 1.
  slots.channel_wave[4] = mix.OpenWave(Path("1.wav"));
  slots.channel_wave[3] = mix.OpenWave(Path("1.wav"));
  slots.channel_wave[1] = mix.OpenWave(Path("1.wav"));
  EXPECT_THROW(slots.Release(), plat::WaveMixError);
  EXPECT_FALSE(slots.channel_wave[4]);
  EXPECT_FALSE(slots.channel_wave[3]);
  EXPECT_TRUE(slots.channel_wave[1]);
}

TEST_F(WaveSlotsTest, AMissingFileIsSkippedAndTheSlotKeepsWhatItHeld) {
  Write("1.wav", 100);
  slots.PlayWave(0, "1.wav");
  // This copy keeps the wave alive, so a later wave cannot take its address and pass for it in the
  // comparison.
  const plat::WaveHandle held = slots.channel_wave[0];
  slots.PlayWave(0, "start.wav");
  EXPECT_EQ(plays, (std::vector<Play>{{0, "1.wav", true}, {0, "start.wav", false}}));
  EXPECT_EQ(slots.channel_wave[0], held);
  mix.Render(nullptr, 200);
  EXPECT_EQ(mix.TakeEvents().size(), 2u);  // 1.wav started and ended, alone
}

TEST_F(WaveSlotsTest, AWaveThatCannotBeQueuedStillTakesTheSlot) {
  Write("up.wav", 10);
  // 7 sets bits 0 to 2 only. Unlike a missing file, a wave that opens but cannot be queued
  // replaces the slot's content, though on_play reports false for both.
  mix.SetChannels(7);  // channel 3 closed
  slots.PlayWave(3, "up.wav");
  EXPECT_EQ(plays, (std::vector<Play>{{3, "up.wav", false}}));
  ASSERT_TRUE(slots.channel_wave[3]);
  EXPECT_EQ(slots.channel_wave[3]->path, Path("up.wav"));
}

TEST_F(WaveSlotsTest, ADisplacedWavePlaysToItsEndAndIsThenReleased) {
  Write("1.wav", 300);
  Write("start.wav", 200);
  slots.PlayWave(0, "1.wav");
  // A weak pointer watches the wave without keeping it alive. Once the slot holds start.wav,
  // whatever still owns the first wave is what the test is about.
  std::weak_ptr<const plat::Wave> first = slots.channel_wave[0];
  slots.PlayWave(0, "start.wav");
  ASSERT_EQ(slots.channel_wave[0]->path, Path("start.wav"));
  // One frame short of the end of 1.wav, which must still exist. The next 301 frames bring the
  // total to 600, past the end of start.wav at 300 + 200 = 500.
  mix.Render(nullptr, 299);
  EXPECT_FALSE(first.expired());
  mix.Render(nullptr, 301);
  EXPECT_TRUE(first.expired());
  const std::vector<MixEvent> events = mix.TakeEvents();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].path, Path("1.wav"));
  EXPECT_EQ(events[1].frame, 300u);
  EXPECT_EQ(events[1].kind, MixEventKind::kEnded);
  EXPECT_EQ(events[2].path, Path("start.wav"));
  // The second wave starts on the very frame where the first ends: plays on one channel queue up
  // without a gap or an overlap.
  EXPECT_EQ(events[2].frame, 300u);
  EXPECT_EQ(events[3].frame, 500u);
}

TEST_F(WaveSlotsTest, EachPlayOperationPlaysOnItsOwnChannelWhileSlotsAreActive) {
  Write("up.wav", 50);
  void (*const ops[])(std::string_view) = {PlayWave0, PlayWave1, PlayWave2, PlayWave3};
  PlayWave0("up.wav");  // no active slots yet: nothing at all
  EXPECT_TRUE(plays.empty());
  SetActiveWaveSlots(&slots);
  for (int ch = 0; ch < 4; ++ch) {
    ops[ch]("up.wav");
    EXPECT_TRUE(mix.Busy(ch)) << ch;
    ASSERT_TRUE(slots.channel_wave[static_cast<std::size_t>(ch)]) << ch;
  }
  EXPECT_FALSE(slots.channel_wave[4]);
  EXPECT_EQ(plays, (std::vector<Play>{{0, "up.wav", true}, {1, "up.wav", true},
                                      {2, "up.wav", true}, {3, "up.wav", true}}));
  // The four sound together, each opened anew.
  mix.Render(nullptr, 50);
  // With a common start at frame 0 and 50 frames each, the waves must also end together at 50; had
  // they queued behind one another, later starts would show here.
  for (const MixEvent& e : mix.TakeEvents())
    EXPECT_EQ(e.frame, e.kind == MixEventKind::kStarted ? 0u : 50u);
  EXPECT_NE(slots.channel_wave[0], slots.channel_wave[1]);
}
