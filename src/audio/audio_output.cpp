#include "audio/audio_output.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "audio/wave.h"

namespace plat {

void SilentOutput::Start(AudioSource& source) {
  source_ = &source;
  since_ = std::chrono::steady_clock::now();
  frames_ = 0;
}

void SilentOutput::CatchUp() {
  if (!source_) return;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - since_)
                      .count();
  const std::uint64_t due = static_cast<std::uint64_t>(ns) * kMixRate / 1'000'000'000u;
  if (due <= frames_) return;
  source_->Pull(nullptr, due - frames_);
  frames_ = due;
}

void CaptureOutput::Render(std::int16_t* out, std::size_t frames) {
  if (source_) {
    source_->Pull(out, frames);
  } else if (out) {
    std::fill(out, out + frames * kMixChannels, std::int16_t{0});
  }
}

DeviceOutput::DeviceOutput(std::unique_ptr<AudioDeviceOpener> opener,
                           std::string app_name, std::chrono::milliseconds retry)
    : opener_(std::move(opener)), app_name_(std::move(app_name)), retry_(retry) {}

DeviceOutput::~DeviceOutput() { Stop(); }

void DeviceOutput::Start(AudioSource& source) {
  Stop();
  std::lock_guard lock(mu_);
  source_ = &source;
  stopping_ = false;
  silence_.Start(source);
#ifdef __EMSCRIPTEN__
  // A page has no threads: the device is opened here, once. The browser's
  // Web Audio opens whatever the page may play on (sound waits there for
  // the player's first key or click), and calls back on the page's own
  // thread between two of the game's wake-ups.
  web_started_ = true;
  std::unique_lock open_lock(mu_, std::adopt_lock);
  TryOpen(open_lock);
  open_lock.release();
  return;
#endif
  keeper_ = std::thread([this] { Keep(); });
}

void DeviceOutput::Stop() {
#ifdef __EMSCRIPTEN__
  {
    std::unique_lock lock(mu_);
    if (!web_started_) return;
    web_started_ = false;
    std::unique_ptr<AudioDevice> closing = std::move(device_);
    lock.unlock();
    closing.reset();
    lock.lock();
    silence_.Stop();
    source_ = nullptr;
  }
  return;
#endif
  {
    std::lock_guard lock(mu_);
    if (!keeper_.joinable()) return;
    stopping_ = true;
  }
  changed_.notify_all();
  // The keeper closes the device on its way out: an attempt under way is
  // finished first.
  keeper_.join();
  std::lock_guard lock(mu_);
  silence_.Stop();
  source_ = nullptr;
}

void DeviceOutput::Wake() {
  std::lock_guard lock(mu_);
  if (device_) device_->Wake();
}

void DeviceOutput::CatchUp() {
  std::lock_guard lock(mu_);
  if (!device_) silence_.CatchUp();
}

int DeviceOutput::buffer_frames() const {
  std::lock_guard lock(mu_);
  return device_ ? device_->buffer_frames() : 0;
}

void DeviceOutput::RetryNow() {
  {
    std::lock_guard lock(mu_);
    retry_now_ = true;
  }
  changed_.notify_all();
}

std::uint64_t DeviceOutput::attempts() const {
  std::lock_guard lock(mu_);
  return attempts_;
}

bool DeviceOutput::AwaitAttempts(std::uint64_t n, std::chrono::milliseconds most) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, most, [&] { return attempts_ >= n; });
}

bool DeviceOutput::live() const {
  std::lock_guard lock(mu_);
  return device_ != nullptr;
}

void DeviceOutput::Say(const std::string& line) {
  const std::string text = (app_name_.empty() ? "" : app_name_ + ": ") + line + "\n";
  std::fputs(text.c_str(), stderr);
}

// The keeper thread: open, play until the device is lost, close, wait,
// open again; until Stop.
void DeviceOutput::Keep() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (device_) {
      changed_.wait(lock, [this] { return stopping_ || lost_; });
      if (!stopping_) DropLost(lock);
    } else if (!TryOpen(lock)) {
      changed_.wait_for(lock, retry_, [this] { return stopping_ || retry_now_; });
    }
  }
  std::unique_ptr<AudioDevice> closing = std::move(device_);
  lock.unlock();
  closing.reset();
}

void DeviceOutput::DropLost(std::unique_lock<std::mutex>& lock) {
  std::unique_ptr<AudioDevice> gone = std::move(device_);
  silence_.Start(*source_);
  lock.unlock();
  gone.reset();
  lock.lock();
  Say("the audio device went away; playing silently until one comes back");
  told_silent_ = true;
}

bool DeviceOutput::TryOpen(std::unique_lock<std::mutex>& lock) {
  lost_ = false;
  retry_now_ = false;
  AudioSource& source = *source_;
  auto lost = [this] {
    {
      std::lock_guard lost_lock(mu_);
      lost_ = true;
    }
    changed_.notify_all();
  };
  lock.unlock();
  std::string why;
  std::unique_ptr<AudioDevice> opened = opener_->Open(source, lost, why);
  lock.lock();
  const bool ok = opened != nullptr;
  if (ok) {
    // The silent clock hands over to the device: the queues are brought to
    // the present first, and from now on only the device moves them.
    silence_.CatchUp();
    device_ = std::move(opened);
    // Not under the lock: resuming takes SDL's device lock, which SDL may
    // hold while it tells of a lost device, whose news takes ours. Only
    // this thread ever drops the device, so the pointer holds.
    AudioDevice* playing = device_.get();
    lock.unlock();
    playing->Resume();
    lock.lock();
    if (told_silent_) Say("the audio device is back; sound plays again");
    told_silent_ = false;
  } else {
    if (!told_silent_)
      Say("no audio output (" + (why.empty() ? std::string("no device") : why) +
          "); playing silently and trying again every few seconds");
    told_silent_ = true;
  }
  ++attempts_;
  changed_.notify_all();
  return ok;
}

}  // namespace plat
