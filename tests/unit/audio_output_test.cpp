#include "audio/audio_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/audio_output_sdl.h"
#include "audio/mixer.h"
#include "test_support.h"

using namespace std::chrono_literals;
using plat::DeviceOutput;
using plat::WaveMix;

namespace {

plat::WaveHandle Flat(std::size_t frames, int value) {
  auto w = std::make_shared<plat::Wave>();
  w->path.assign(1, 'w');  // assign, not "=": GCC 12 misreads the literal copy as overlapping
  w->samples.assign(frames * plat::kMixChannels, static_cast<std::int16_t>(value));
  return w;
}

// Devices that appear and vanish when the test says so. A device pulls
// only when the test calls source->Pull, so nothing here depends on time.
struct FakeWorld {
  std::mutex mu;
  std::condition_variable cv;
  int failures_left = 0;
  bool hold = false;  // Open waits while set
  int open_devices = 0;
  std::function<void()> lost;  // of the last device opened
  plat::AudioSource* source = nullptr;

  int Open() {
    std::lock_guard lock(mu);
    return open_devices;
  }
  void Release() {
    {
      std::lock_guard lock(mu);
      hold = false;
    }
    cv.notify_all();
  }
};

class FakeDevice final : public plat::AudioDevice {
 public:
  explicit FakeDevice(FakeWorld& world) : world_(world) { ++world_.open_devices; }
  ~FakeDevice() override {
    std::lock_guard lock(world_.mu);
    --world_.open_devices;
  }
  void Resume() override {}
  int buffer_frames() const override { return 256; }

 private:
  FakeWorld& world_;
};

class FakeOpener final : public plat::AudioDeviceOpener {
 public:
  explicit FakeOpener(FakeWorld& world) : world_(world) {}
  std::unique_ptr<plat::AudioDevice> Open(plat::AudioSource& source,
                                          std::function<void()> lost,
                                          std::string& why) override {
    std::unique_lock lock(world_.mu);
    world_.cv.wait(lock, [this] { return !world_.hold; });
    if (world_.failures_left > 0) {
      --world_.failures_left;
      why = "no sound server";
      return nullptr;
    }
    world_.lost = std::move(lost);
    world_.source = &source;
    return std::make_unique<FakeDevice>(world_);
  }

 private:
  FakeWorld& world_;
};

// Far longer than any attempt takes; only a keeper that never answers
// misses it. Nothing here is a measure of speed.
constexpr auto kPatience = 20s;

struct DeviceOutputTest : ::testing::Test {
  // `retry` is short: the fake's failures are used up at once.
  DeviceOutput* Use(std::chrono::milliseconds retry = 1ms) {
    auto out = std::make_unique<DeviceOutput>(std::make_unique<FakeOpener>(world), "Game", retry);
    DeviceOutput* device = out.get();
    mix.UseOutput(std::move(out));
    return device;
  }
  FakeWorld world;
  WaveMix mix;
};

}  // namespace

TEST_F(DeviceOutputTest, SilentUntilADeviceAppearsAndAgainWhenItGoesAway) {
  world.failures_left = 2;
  DeviceOutput* device = Use();
  testing::internal::CaptureStderr();
  mix.SetActivated(true);
  mix.SetChannels(31);
  ASSERT_TRUE(device->AwaitAttempts(3, kPatience));
  ASSERT_TRUE(device->live());
  EXPECT_EQ(mix.device_buffer_frames(), 256);

  // Once a device plays, it alone moves the queues (the silent spell before
  // it moved them on the wall clock).
  const std::uint64_t before = mix.frames_rendered();
  mix.Play(0, Flat(100, 1000));
  EXPECT_TRUE(mix.Busy(0));
  world.source->Pull(nullptr, 100);
  EXPECT_FALSE(mix.Busy(0));
  EXPECT_EQ(mix.frames_rendered(), before + 100);

  // It goes away: closed, silent, and found again on the next try.
  world.lost();
  ASSERT_TRUE(device->AwaitAttempts(4, kPatience));
  EXPECT_TRUE(device->live());
  EXPECT_EQ(world.Open(), 1);
  mix.SetActivated(false);
  EXPECT_EQ(world.Open(), 0);
  EXPECT_EQ(mix.device_buffer_frames(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Game: no audio output (no sound server); playing silently and trying "
            "again every few seconds\n"
            "Game: the audio device is back; sound plays again\n"
            "Game: the audio device went away; playing silently until one comes back\n"
            "Game: the audio device is back; sound plays again\n");
  EXPECT_THROW(mix.Render(nullptr, 10), plat::WaveMixError);
}

// A device that takes its time to open holds up none of the game's calls.
TEST_F(DeviceOutputTest, OpeningNeverHoldsUpTheGame) {
  world.hold = true;
  DeviceOutput* device = Use();
  mix.SetActivated(true);
  mix.SetChannels(31);
  plat::WaveHandle w = Flat(10, 1);
  mix.Play(0, w);
  mix.Busy(0);
  mix.FreeWave(w);
  EXPECT_EQ(mix.device_buffer_frames(), 0);
  EXPECT_EQ(device->attempts(), 0u);
  world.Release();
  ASSERT_TRUE(device->AwaitAttempts(1, kPatience));
  EXPECT_TRUE(device->live());
}

// With SDL itself: no driver at first, so silence; a driver later, and the
// device plays, after idle spells too, and closes while its callback rests.
TEST(SdlOutput, NoDriverNowADriverLater) {
  const char* old = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = old ? old : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  struct Restore {
    ~Restore() {
      if (had) setenv("SDL_AUDIODRIVER", value.c_str(), 1); else unsetenv("SDL_AUDIODRIVER");
    }
    bool had;
    std::string value;
  } restore{old != nullptr, saved};

  WaveMix mix;
  // An hour between tries: the driver below is found only because RetryNow
  // asks, and deactivating must not wait out the hour.
  auto out = std::make_unique<DeviceOutput>(plat::MakeSdlOpener("Game"), "Game", 1h);
  DeviceOutput* device = out.get();
  mix.UseOutput(std::move(out));
  testing::internal::CaptureStderr();
  mix.SetActivated(true);
  mix.SetChannels(31);
  ASSERT_TRUE(device->AwaitAttempts(1, kPatience));
  EXPECT_FALSE(device->live());
  EXPECT_EQ(mix.device_buffer_frames(), 0);
  mix.SetActivated(false);
  mix.SetActivated(true);
  ASSERT_TRUE(device->AwaitAttempts(2, kPatience));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Game: no audio output (", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "told once: " << err;

  // The keeper waits out its hour now, so the environment is ours to change.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  device->RetryNow();
  ASSERT_TRUE(device->AwaitAttempts(3, kPatience));
  if (!device->live()) GTEST_SKIP() << "no dummy audio driver";
  EXPECT_GT(mix.device_buffer_frames(), 0);

  const auto wait_idle = [&mix] {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (mix.Busy(0) && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(2ms);
    return !mix.Busy(0);
  };
  for (int round = 0; round < 3; ++round) {
    const std::uint64_t before = mix.frames_rendered();
    mix.Play(0, Flat(64, 1000));
    ASSERT_TRUE(wait_idle()) << "round " << round;
    EXPECT_GE(mix.frames_rendered(), before + 64) << "round " << round;
    // Idle now: the next round finds the callback resting.
    std::this_thread::sleep_for(30ms);
  }
  mix.SetActivated(false);
  EXPECT_FALSE(mix.activated());
}
