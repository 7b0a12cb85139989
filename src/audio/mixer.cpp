#include "audio/mixer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>


namespace plat {

// Two threads meet here: the game's, which plays, frees and reads the
// queues, and the output's, which pulls the mix. The output is only ever
// called without `mu` held, since a device pulling holds its own locks and
// then takes `mu`.
struct WaveMix::Impl final : AudioSource {
  // Guards the queues, the frame count and the log. Held only to push,
  // erase or mix one buffer; waves are released outside it, on the game's
  // thread, so no wave's memory goes back inside a device callback.
  mutable std::mutex mu;
  std::vector<ChannelQueue> channels = std::vector<ChannelQueue>(kMaxMixChannels);
  std::uint64_t frames = 0;
  std::vector<MixEvent> events;
  std::vector<MixEvent>* log = nullptr;  // &events while the capture listens

  // The game's thread only.
  std::string app_name;
  std::unique_ptr<AudioOutput> output;
  CaptureOutput* capture = nullptr;  // `output`, when it is the capture
  std::uint32_t open_mask = 0;
  bool activated = false;
  std::vector<WaveHandle> graveyard;
  // Read by the output's thread.
  std::atomic<bool> muted{false};

  void Pull(std::int16_t* out, std::size_t n) override {
    std::lock_guard lock(mu);
    MixChannels(channels, out, n, log, frames);
    frames += n;
    if (out && muted.load(std::memory_order_relaxed)) std::fill(out, out + kMixChannels * n, 0);
  }

  bool Idle() const override {
    std::lock_guard lock(mu);
    for (const ChannelQueue& q : channels)
      if (!q.idle()) return false;
    return true;
  }

  void CatchUp() const {
    if (activated) output->CatchUp();
  }

  // Drops the mixer's references to finished waves.
  void Reap() {
    CatchUp();
    {
      std::lock_guard lock(mu);
      for (ChannelQueue& q : channels) q.ReleaseFinished(graveyard);
    }
    graveyard.clear();
  }

  // Takes every use of `wave` (all waves when null) out of channel `c`,
  // finished ones included; cutting the one that plays is logged. Under mu.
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
        if (q.position > 0 && log)
          log->push_back({frames, static_cast<int>(c), q.queue[i]->path, MixEventKind::kCut});
        q.position = 0;
      }
      graveyard.push_back(std::move(q.queue[i]));
      q.queue.erase(q.queue.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
};

namespace {
OutputMaker default_output_maker = nullptr;
}  // namespace

void SetDefaultOutputMaker(OutputMaker make) { default_output_maker = make; }

WaveMix::WaveMix(std::string app_name) : impl_(std::make_unique<Impl>()) {
  impl_->app_name = std::move(app_name);
}

WaveMix::~WaveMix() {
  if (impl_->activated) impl_->output->Stop();
}

void WaveMix::SetActivated(bool on) {
  Impl& m = *impl_;
  if (on == m.activated) return;
  if (on) {
    if (!m.output) {
      m.output = default_output_maker ? default_output_maker(m.app_name)
                                      : std::make_unique<SilentOutput>();
    }
    m.output->Start(m);
  } else {
    m.output->Stop();
  }
  m.activated = on;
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
  if (m.activated) m.output->Wake();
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

void WaveMix::UseOutput(std::unique_ptr<AudioOutput> output) {
  Impl& m = *impl_;
  if (m.activated) m.output->Stop();
  m.output = std::move(output);
  m.capture = dynamic_cast<CaptureOutput*>(m.output.get());
  {
    std::lock_guard lock(m.mu);
    m.log = m.capture ? &m.events : nullptr;
  }
  if (m.activated) m.output->Start(m);
}

void WaveMix::UseCapture() { UseOutput(std::make_unique<CaptureOutput>()); }

void WaveMix::Render(std::int16_t* out, std::size_t frames) {
  Impl& m = *impl_;
  if (!m.capture)
    throw WaveMixError("Render: the mixer plays on the audio device, not the capture");
  m.capture->Render(out, frames);
  m.Reap();
}

std::uint64_t WaveMix::frames_rendered() const {
  std::lock_guard lock(impl_->mu);
  return impl_->frames;
}

bool WaveMix::Busy(int channel) const {
  if (channel < 0 || channel >= kMaxMixChannels) return false;
  impl_->CatchUp();
  std::lock_guard lock(impl_->mu);
  return !impl_->channels[static_cast<std::size_t>(channel)].idle();
}

std::vector<MixEvent> WaveMix::TakeEvents() {
  std::vector<MixEvent> taken;
  std::lock_guard lock(impl_->mu);
  taken.swap(impl_->events);
  return taken;
}

void WaveMix::SetMuted(bool on) { impl_->muted.store(on, std::memory_order_relaxed); }

bool WaveMix::muted() const { return impl_->muted.load(std::memory_order_relaxed); }

int WaveMix::device_buffer_frames() const {
  return impl_->activated ? impl_->output->buffer_frames() : 0;
}

}  // namespace plat
