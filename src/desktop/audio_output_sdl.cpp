#include "desktop/audio_output_sdl.h"
#include "system/sound_library.h"

#include <SDL.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

#include "audio/wave.h"

namespace plat {

namespace {

// How long the device callback rests at most while nothing plays; see
// SdlDevice::Callback.
constexpr std::chrono::milliseconds kIdleRest{500};

// Whether the callback may rest with this driver. Those that pace the
// callback from SDL's own thread and refill after a gap without complaint
// may; ALSA counts each gap as an underrun and recovers the device (its
// lines on standard error are silenced, the stall is not), and PipeWire
// calls back on its real-time graph thread, which must not be held up.
bool DriverTakesRests(const char* driver) {
  if (!driver) return false;
  for (const char* name : {"pulseaudio", "dummy", "disk"})
    if (std::strcmp(driver, name) == 0) return true;
  return false;
}

class SdlDevice final : public AudioDevice {
 public:
  SdlDevice(AudioSource& source, std::function<void()> lost)
      : source_(source), lost_(std::move(lost)) {}

  ~SdlDevice() override {
    if (device_ != 0) {
      SDL_DelEventWatch(&SdlDevice::Watch, this);
      // A resting callback holds SDL's device lock, which the close takes.
      {
        std::lock_guard lock(mu_);
        closing_ = true;
      }
      wake_.notify_all();
      SDL_CloseAudioDevice(device_);  // returns once the callback has left
    }
    if (audio_inited_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Open(std::string& why) {
    // Before SDL's audio first reaches the sound library: ALSA without a
    // card writes eight lines of its own for the first attempt, ahead of
    // the output's one line.
    SilenceSoundLibraryFromNowOn();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = SDL_GetError();
      return false;
    }
    audio_inited_ = true;
    SDL_AudioSpec want{};
    want.freq = kMixRate;
    want.format = AUDIO_S16SYS;
    want.channels = kMixChannels;
    want.samples = kDeviceBufferFrames;
    want.callback = &SdlDevice::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the card takes, and the
    // callback always sees our format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      why = SDL_GetError();
      return false;
    }
    buffer_frames_ = have.samples;
    may_rest_ = DriverTakesRests(SDL_GetCurrentAudioDriver());
    SDL_AddEventWatch(&SdlDevice::Watch, this);
    return true;
  }

  void Resume() override { SDL_PauseAudioDevice(device_, 0); }

  void Wake() override {
    {
      std::lock_guard lock(mu_);
      pending_ = true;
    }
    wake_.notify_one();
  }

  int buffer_frames() const override { return buffer_frames_; }

 private:
  // SDL 2 keeps calling back once per device buffer (86 times a second)
  // even while the device is paused, so pausing would not let an idle title
  // screen sleep. Instead, when nothing is queued, the callback waits here
  // until something is queued, the device closes, or kIdleRest has passed,
  // and the device underruns into silence meanwhile. A Play reaches a
  // resting callback at once, so a sound starts sooner than behind a full
  // buffer. While it rests SDL's own device lock is held, so SDL's lock,
  // pause and close of this device would wait for it: only the close is
  // ever called after Resume, and it wakes the callback first.
  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlDevice*>(user);
    const std::size_t n = static_cast<std::size_t>(len) / (sizeof(std::int16_t) * kMixChannels);
    if (self->may_rest_) {
      std::unique_lock lock(self->mu_);
      self->pending_ = false;
      self->wake_.wait_for(lock, kIdleRest, [self] {
        return self->closing_ || self->pending_ || !self->source_.Idle();
      });
    }
    self->source_.Pull(reinterpret_cast<std::int16_t*>(stream), n);
  }

  // Runs on whichever thread posts an event (for a removed device, SDL's
  // own); only passes the news on.
  static int Watch(void* user, SDL_Event* event) {
    auto* self = static_cast<SdlDevice*>(user);
    if (event->type == SDL_AUDIODEVICEREMOVED && !event->adevice.iscapture &&
        event->adevice.which == self->device_)
      self->lost_();
    return 0;
  }

  AudioSource& source_;
  const std::function<void()> lost_;
  bool audio_inited_ = false;
  SDL_AudioDeviceID device_ = 0;
  int buffer_frames_ = 0;
  bool may_rest_ = false;

  std::mutex mu_;  // guards the two flags below against the callback
  std::condition_variable wake_;
  bool pending_ = false;  // something was queued since the callback began
  bool closing_ = false;
};

class SdlOpener final : public AudioDeviceOpener {
 public:
  explicit SdlOpener(const std::string& app_name) {
    // Set here, on the thread that made the mixer, not on the keeper's:
    // SDL's hints are not guarded against other threads.
    if (!app_name.empty()) SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, app_name.c_str());
  }

  std::unique_ptr<AudioDevice> Open(AudioSource& source, std::function<void()> lost,
                                    std::string& why) override {
    auto device = std::make_unique<SdlDevice>(source, std::move(lost));
    if (!device->Open(why)) return nullptr;
    return device;
  }
};

}  // namespace

std::unique_ptr<AudioDeviceOpener> MakeSdlOpener(const std::string& app_name) {
  return std::make_unique<SdlOpener>(app_name);
}

std::unique_ptr<AudioOutput> MakeSdlOutput(const std::string& app_name) {
  return std::make_unique<DeviceOutput>(MakeSdlOpener(app_name), app_name, kDeviceRetry);
}

}  // namespace plat
