#include "platform/mixer.h"

#include "platform/files.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

namespace plat {

namespace {

// No sound of the game comes near these; they keep a damaged file from
// asking for gigabytes. Three minutes of output is 32 MB.
constexpr std::size_t kMaxFileBytes = 64u << 20;
constexpr std::uint64_t kMaxWaveFrames = std::uint64_t{kMixRate} * 180;
constexpr std::uint64_t kMaxWorkBytes = 256u << 20;

// The mix sums into 32 bits over this many frames at a time, on the stack.
constexpr std::size_t kChunkFrames = 256;

// How long the device callback rests at most while nothing plays; see
// WaveMix::Impl::Callback.
constexpr std::chrono::milliseconds kIdleRest{500};

[[noreturn]] void Fail(const std::string& path, const std::string& cause) {
  throw WaveMixError(path + ": " + cause);
}

std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) |
         (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

struct PcmFormat {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
};

void Convert(const std::string& path, const PcmFormat& fmt,
             const std::uint8_t* data, std::size_t frames_in, Wave& wave) {
  const std::size_t frame_bytes = std::size_t{fmt.channels} * fmt.bits / 8;
  if (frames_in == 0) return;
  if (fmt.rate == kMixRate && fmt.bits == 16 && fmt.channels == kMixChannels) {
    wave.samples.resize(frames_in * kMixChannels);
    for (std::size_t i = 0; i < wave.samples.size(); ++i)
      wave.samples[i] = static_cast<std::int16_t>(Le16(data + 2 * i));
    return;
  }
  if (frames_in * kMixRate / fmt.rate > kMaxWaveFrames)
    Fail(path, "too long (more than three minutes of sound)");
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, fmt.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB,
                        static_cast<Uint8>(fmt.channels), static_cast<int>(fmt.rate),
                        AUDIO_S16SYS, kMixChannels, kMixRate) < 0)
    Fail(path, std::string("cannot convert the samples (") + SDL_GetError() + ")");
  // SDL converts in place in a buffer len_mult times the input; at very low
  // rates that buffer is much larger than the result.
  const std::uint64_t in_bytes = std::uint64_t{frames_in} * frame_bytes;
  const std::uint64_t work_bytes = in_bytes * static_cast<std::uint64_t>(cvt.len_mult);
  if (work_bytes > kMaxWorkBytes)
    Fail(path, "too long to convert from " + std::to_string(fmt.rate) + " Hz");
  std::vector<Uint8> work(static_cast<std::size_t>(work_bytes));
  // memcpy may not be given the null pointer of an empty vector.
  if (in_bytes != 0) std::memcpy(work.data(), data, static_cast<std::size_t>(in_bytes));
  cvt.buf = work.data();
  cvt.len = static_cast<int>(in_bytes);
  if (SDL_ConvertAudio(&cvt) != 0)
    Fail(path, std::string("cannot convert the samples (") + SDL_GetError() + ")");
  const std::size_t frame_out = sizeof(std::int16_t) * kMixChannels;
  wave.samples.resize(static_cast<std::size_t>(cvt.len_cvt) / frame_out * kMixChannels);
  // A very high rate can convert to nothing at all.
  if (!wave.samples.empty()) {
    std::memcpy(wave.samples.data(), work.data(), wave.samples.size() * sizeof(std::int16_t));
  }
}

}  // namespace

WaveHandle DecodeWave(const std::string& path, const std::uint8_t* bytes,
                      std::size_t size) {
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 ||
      std::memcmp(bytes + 8, "WAVE", 4) != 0)
    Fail(path, "not a RIFF WAVE file");

  // The RIFF size field is often wrong in files written by old tools, so the
  // walk trusts the file's real length instead. 64-bit offsets: a chunk
  // length near 4 GiB cannot wrap around.
  PcmFormat fmt;
  bool have_fmt = false;
  const std::uint8_t* data = nullptr;
  std::uint64_t data_len = 0;
  std::uint64_t pos = 12;
  while (pos + 8 <= size && !(have_fmt && data)) {
    const std::uint8_t* id = bytes + pos;
    const std::uint64_t len = Le32(bytes + pos + 4);
    const std::uint64_t body = pos + 8;
    const bool fits = body + len <= size;
    if (std::memcmp(id, "fmt ", 4) == 0 && !have_fmt) {
      if (!fits) Fail(path, "truncated: the fmt chunk runs past the end of the file");
      if (len < 16)
        Fail(path, "fmt chunk of " + std::to_string(len) + " bytes is too short");
      fmt.tag = Le16(bytes + body);
      fmt.channels = Le16(bytes + body + 2);
      fmt.rate = Le32(bytes + body + 4);
      fmt.bits = Le16(bytes + body + 14);
      have_fmt = true;
    } else if (std::memcmp(id, "data", 4) == 0 && !data) {
      if (!fits)
        Fail(path, "truncated: the data chunk holds " + std::to_string(len) +
                       " bytes but only " + std::to_string(size - body) +
                       " follow");
      data = bytes + body;
      data_len = len;
    }
    if (!fits) break;  // a damaged chunk after the ones we need
    pos = body + len + (len & 1);  // chunks are padded to an even length
  }
  if (!have_fmt) Fail(path, "no fmt chunk");
  if (!data) Fail(path, "no data chunk");
  if (fmt.tag != 1)
    Fail(path, "format tag " + std::to_string(fmt.tag) +
                   " is not uncompressed PCM (tag 1)");
  if (fmt.bits != 8 && fmt.bits != 16)
    Fail(path, std::to_string(fmt.bits) +
                   " bits per sample (only 8 or 16 are played)");
  if (fmt.channels != 1 && fmt.channels != 2)
    Fail(path, std::to_string(fmt.channels) +
                   " channels (only mono or stereo are played)");
  if (fmt.rate == 0 || fmt.rate > INT_MAX)
    Fail(path, "sample rate " + std::to_string(fmt.rate) + " is out of range");

  auto wave = std::make_shared<Wave>();
  wave->path = path;
  const std::size_t frame_bytes = std::size_t{fmt.channels} * fmt.bits / 8;
  // A partial frame at the end is dropped.
  Convert(path, fmt, data, static_cast<std::size_t>(data_len / frame_bytes),
          *wave);
  return wave;
}

WaveHandle LoadWave(const std::string& path) {
  std::string bytes;
  try {
    bytes = ReadRegularFile(path, kMaxFileBytes, "a sound");
  } catch (const FileError& e) {
    throw WaveMixError(e.what());
  }
  return DecodeWave(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void ChannelQueue::ReleaseFinished(std::vector<WaveHandle>& graveyard) {
  const std::size_t done = std::min(current, queue.size());
  if (done == 0) return;
  for (std::size_t i = 0; i < done; ++i) graveyard.push_back(std::move(queue[i]));
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(done));
  current -= done;
}

void MixChannels(std::vector<ChannelQueue>& channels, std::int16_t* out,
                 std::size_t frames, std::vector<MixEvent>* events,
                 std::uint64_t first_frame) {
  std::int32_t acc[kChunkFrames * kMixChannels];
  for (std::size_t done = 0; done < frames;) {
    // Without an output there is nothing to sum: one pass advances it all.
    const std::size_t n = out ? std::min(kChunkFrames, frames - done) : frames - done;
    if (out) std::fill(acc, acc + n * kMixChannels, 0);
    for (std::size_t c = 0; c < channels.size(); ++c) {
      ChannelQueue& q = channels[c];
      std::size_t f = 0;
      while (f < n && !q.idle()) {
        const Wave& w = *q.queue[q.current];
        const std::size_t total = w.frames();
        if (q.position == 0 && events)
          events->push_back({first_frame + done + f, static_cast<int>(c), w.path,
                             MixEventKind::kStarted});
        const std::size_t take = std::min(total - q.position, n - f);
        if (out) {
          const std::int16_t* src = w.samples.data();
          std::int32_t* dst = acc + f * kMixChannels;
          std::size_t i = q.position;
          const std::size_t end = q.position + take;
          while (i < end) {
            // Gain in 1/kRampFrames: 0 on the first and last frame, full
            // from kRampFrames frames in to kRampFrames frames before the end.
            const std::size_t g =
                std::min<std::size_t>({kRampFrames, i, total - 1 - i});
            if (g == kRampFrames) {
              const std::size_t stop = std::min(end, total - kRampFrames);
              for (; i < stop; ++i, dst += 2) {
                dst[0] += src[2 * i];
                dst[1] += src[2 * i + 1];
              }
            } else {
              const int gi = static_cast<int>(g);
              dst[0] += src[2 * i] * gi / kRampFrames;
              dst[1] += src[2 * i + 1] * gi / kRampFrames;
              ++i;
              dst += 2;
            }
          }
        }
        q.position += take;
        f += take;
        if (q.position >= total) {
          if (events)
            events->push_back({first_frame + done + f, static_cast<int>(c),
                               w.path, MixEventKind::kEnded});
          ++q.current;
          q.position = 0;
        }
      }
    }
    if (out) {
      std::int16_t* o = out + done * kMixChannels;
      for (std::size_t k = 0; k < n * kMixChannels; ++k)
        o[k] = static_cast<std::int16_t>(std::clamp(acc[k], -32768, 32767));
    }
    done += n;
  }
}

struct WaveMix::Impl {
  // Guards the queues and the frame count against the device's callback
  // thread. Held only to push, erase or mix one device buffer (the resting
  // callback lets go of it while it waits); waves are released outside it,
  // on the caller's thread.
  mutable std::mutex mu;
  // Wakes a resting callback: something was queued, or the device closes.
  std::condition_variable wake;
  // Whether the callback may rest while every channel is idle (the driver
  // takes a stalled feeder in its stride), and whether it must not now
  // because the device is closing. Both under mu.
  bool may_rest = false;
  bool closing = false;
  std::vector<ChannelQueue> channels = std::vector<ChannelQueue>(kMaxMixChannels);
  std::uint64_t frames = 0;
  std::vector<MixEvent> events;

  std::uint32_t open_mask = 0;
  bool activated = false;
  bool capture = false;
  bool silent = false;
  bool told_silent = false;
  bool audio_inited = false;
  SDL_AudioDeviceID device = 0;
  int buffer_frames = 0;
  std::vector<WaveHandle> graveyard;
  // Without a device the queues follow the wall clock, so that finished
  // waves are still released and a channel is not busy for ever.
  std::chrono::steady_clock::time_point silent_since;
  std::uint64_t silent_frames = 0;

  bool AllIdle() const {
    return std::all_of(channels.begin(), channels.end(),
                       [](const ChannelQueue& q) { return q.idle(); });
  }

  // SDL 2 keeps calling back once per device buffer (86 times a second)
  // even while the device is paused, so pausing would not let an idle title
  // screen sleep. Instead, when nothing is queued, the callback waits here
  // until Play queues something, the device closes, or kIdleRest has passed,
  // and the device underruns into silence meanwhile. A Play reaches a
  // resting callback at once, so a sound starts sooner than behind a full
  // buffer. While it rests SDL's own device lock is held, so
  // SDL_LockAudioDevice, SDL_PauseAudioDevice and SDL_CloseAudioDevice would
  // wait for it: the mixer calls none of them except the close, and wakes
  // the callback before that; kIdleRest bounds the wait of anyone else.
  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<Impl*>(user);
    const std::size_t n = static_cast<std::size_t>(len) / (sizeof(std::int16_t) * kMixChannels);
    std::unique_lock lock(self->mu);
    if (self->may_rest) {
      self->wake.wait_for(lock, kIdleRest,
                          [self] { return self->closing || !self->AllIdle(); });
    }
    MixChannels(self->channels, reinterpret_cast<std::int16_t*>(stream), n);
    self->frames += n;
  }

  // Whether the callback may rest with this driver. Those that pace the
  // callback from SDL's own thread and refill after a gap without complaint
  // may; ALSA reports each underrun on standard error, and PipeWire calls
  // back on its real-time graph thread, which must not be held up.
  static bool DriverTakesRests(const char* driver) {
    if (!driver) return false;
    for (const char* name : {"pulseaudio", "dummy", "disk"})
      if (std::strcmp(driver, name) == 0) return true;
    return false;
  }

  void AdvanceSilent() {
    if (!silent) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - silent_since)
                        .count();
    const std::uint64_t due = static_cast<std::uint64_t>(ns) * kMixRate / 1'000'000'000u;
    if (due <= silent_frames) return;
    std::lock_guard lock(mu);
    MixChannels(channels, nullptr, due - silent_frames);
    frames += due - silent_frames;
    silent_frames = due;
  }

  // Drops the mixer's references to finished waves; called on the thread
  // that plays and frees, so a wave's memory never goes back inside the
  // device callback.
  void Reap() {
    AdvanceSilent();
    {
      std::lock_guard lock(mu);
      for (ChannelQueue& q : channels) q.ReleaseFinished(graveyard);
    }
    graveyard.clear();
  }

  void OpenDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      GoSilent(SDL_GetError());
      return;
    }
    audio_inited = true;
    SDL_AudioSpec want{};
    want.freq = kMixRate;
    want.format = AUDIO_S16SYS;
    want.channels = kMixChannels;
    want.samples = kDeviceBufferFrames;
    want.callback = &Impl::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the card takes, and the
    // callback always sees our format.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
      const std::string reason = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      audio_inited = false;
      GoSilent(reason);
      return;
    }
    buffer_frames = have.samples;
    {
      std::lock_guard lock(mu);
      may_rest = DriverTakesRests(SDL_GetCurrentAudioDriver());
      closing = false;
    }
    SDL_PauseAudioDevice(device, 0);
  }

  void CloseDevice() {
    if (device != 0) {
      // A resting callback holds SDL's device lock, which the close takes.
      {
        std::lock_guard lock(mu);
        closing = true;
      }
      wake.notify_all();
      SDL_CloseAudioDevice(device);  // returns once the callback has left
      device = 0;
      buffer_frames = 0;
    }
    if (audio_inited) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      audio_inited = false;
    }
  }

  void GoSilent(const std::string& reason) {
    if (!told_silent) {
      std::fprintf(stderr, "Driftelle: no audio output (%s); playing silently\n",
                   reason.empty() ? "no device" : reason.c_str());
      told_silent = true;
    }
    silent = true;
    silent_since = std::chrono::steady_clock::now();
    silent_frames = 0;
  }

  void StopSilent() {
    AdvanceSilent();
    silent = false;
  }

  // Takes every use of `wave` (all waves when null) out of channel `c`,
  // finished ones included; cutting the one that plays is logged.
  void Remove(std::size_t c, const Wave* wave) {
    ChannelQueue& q = channels[c];
    for (std::size_t i = 0; i < q.queue.size();) {
      if (wave && q.queue[i].get() != wave) {
        ++i;
        continue;
      }
      if (i < q.current) {
        --q.current;
      } else if (i == q.current) {
        if (q.position > 0 && capture)
          events.push_back({frames, static_cast<int>(c), q.queue[i]->path,
                            MixEventKind::kCut});
        q.position = 0;
      }
      graveyard.push_back(std::move(q.queue[i]));
      q.queue.erase(q.queue.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
};

WaveMix::WaveMix() : impl_(std::make_unique<Impl>()) {}

WaveMix::~WaveMix() { impl_->CloseDevice(); }

void WaveMix::SetActivated(bool on) {
  Impl& m = *impl_;
  if (on == m.activated) return;
  if (on) {
    m.activated = true;
    if (!m.capture) m.OpenDevice();
  } else {
    m.CloseDevice();
    m.StopSilent();
    m.activated = false;
  }
}

bool WaveMix::activated() const { return impl_->activated; }

void WaveMix::SetChannels(std::uint32_t mask) {
  Impl& m = *impl_;
  if (mask >> kMaxMixChannels)
    throw WaveMixError("Channels: mask " + std::to_string(mask) +
                       " opens channels beyond " +
                       std::to_string(kMaxMixChannels - 1));
  m.Reap();
  {
    std::lock_guard lock(m.mu);
    for (std::size_t c = 0; c < m.channels.size(); ++c)
      if (!((mask >> c) & 1u)) m.Remove(c, nullptr);
    m.open_mask = mask;
  }
  m.graveyard.clear();
}

WaveHandle WaveMix::OpenWave(const std::string& path) { return LoadWave(path); }

void WaveMix::Play(int channel, const WaveHandle& wave) {
  Impl& m = *impl_;
  if (!wave) throw WaveMixError("Play: no wave (empty handle)");
  if (channel < 0 || channel >= kMaxMixChannels || !((m.open_mask >> channel) & 1u))
    throw WaveMixError(wave->path + ": channel " + std::to_string(channel) +
                       " is not open");
  m.Reap();
  {
    std::lock_guard lock(m.mu);
    m.channels[static_cast<std::size_t>(channel)].queue.push_back(wave);
  }
  m.wake.notify_one();
}

void WaveMix::FreeWave(WaveHandle& wave) {
  Impl& m = *impl_;
  if (!wave) throw WaveMixError("FreeWave: no wave (empty handle)");
  m.Reap();
  {
    std::lock_guard lock(m.mu);
    for (std::size_t c = 0; c < m.channels.size(); ++c) m.Remove(c, wave.get());
  }
  m.graveyard.clear();
  wave.reset();
}

void WaveMix::UseCapture() {
  Impl& m = *impl_;
  m.CloseDevice();
  m.StopSilent();
  m.capture = true;
}

void WaveMix::Render(std::int16_t* out, std::size_t frames) {
  Impl& m = *impl_;
  if (!m.capture)
    throw WaveMixError("Render: the mixer plays on the audio device, not the capture");
  if (!m.activated) {
    if (out) std::fill(out, out + frames * kMixChannels, std::int16_t{0});
    return;
  }
  {
    std::lock_guard lock(m.mu);
    const std::size_t before = m.events.size();
    MixChannels(m.channels, out, frames, &m.events, m.frames);
    // The mix logs channel by channel; listeners want the order of time.
    std::stable_sort(m.events.begin() + static_cast<std::ptrdiff_t>(before), m.events.end(),
                     [](const MixEvent& a, const MixEvent& b) { return a.frame < b.frame; });
    m.frames += frames;
  }
  m.Reap();
}

std::uint64_t WaveMix::frames_rendered() const {
  std::lock_guard lock(impl_->mu);
  return impl_->frames;
}

bool WaveMix::Busy(int channel) const {
  if (channel < 0 || channel >= kMaxMixChannels) return false;
  impl_->AdvanceSilent();
  std::lock_guard lock(impl_->mu);
  return !impl_->channels[static_cast<std::size_t>(channel)].idle();
}

std::vector<MixEvent> WaveMix::TakeEvents() {
  std::vector<MixEvent> taken;
  std::lock_guard lock(impl_->mu);
  taken.swap(impl_->events);
  return taken;
}

int WaveMix::device_buffer_frames() const { return impl_->buffer_frames; }

}  // namespace plat
