// Where the mix goes: one small interface, with a silent sibling that keeps
// the queues moving on the wall clock, a capture that tests and the replay
// tool drive by hand, and a device output that plays on a real device when
// there is one and retries in the background when there is none.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace plat {

// The mixer as an output sees it. Both calls are safe from any thread.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Mixes the next `frames` frames into `out` (interleaved stereo at
  // kMixRate; null advances the queues without sound).
  virtual void Pull(std::int16_t* out, std::size_t frames) = 0;
  // Whether nothing is queued on any channel.
  virtual bool Idle() const = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Begins pulling from `source`, which stays alive until Stop() returns.
  virtual void Start(AudioSource& source) = 0;
  // No pull is under way or will begin once this returns.
  virtual void Stop() = 0;
  // Something was queued: a pull that rests while all is idle may go on.
  virtual void Wake() {}
  // Called on the mixer's own thread before it reads or changes the
  // queues: an output with no device moves them on to the present here.
  virtual void CatchUp() {}
  // Frames per device buffer while a device plays, else 0.
  virtual int buffer_frames() const { return 0; }
};

// Nothing is heard; the queues follow the wall clock, so that finished
// waves are released and a channel is not busy for ever.
class SilentOutput final : public AudioOutput {
 public:
  void Start(AudioSource& source) override;
  void Stop() override { source_ = nullptr; }
  void CatchUp() override;

 private:
  AudioSource* source_ = nullptr;
  std::chrono::steady_clock::time_point since_;
  std::uint64_t frames_ = 0;  // frames advanced since `since_`
};

// Nothing is heard and nothing moves by itself: Render mixes on demand, as a
// device would, on whatever clock the caller keeps.
class CaptureOutput final : public AudioOutput {
 public:
  void Start(AudioSource& source) override { source_ = &source; }
  void Stop() override { source_ = nullptr; }
  // Mixes `frames` frames into `out` (may be null to discard). While
  // stopped nothing advances and `out` gets silence.
  void Render(std::int16_t* out, std::size_t frames);

 private:
  AudioSource* source_ = nullptr;
};

// One open device pulling from its source on its own thread until it is
// destroyed. Made by an AudioDeviceOpener; starts paused.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual void Resume() = 0;
  virtual void Wake() {}
  virtual int buffer_frames() const = 0;
};

class AudioDeviceOpener {
 public:
  virtual ~AudioDeviceOpener() = default;
  // Opens a device that will pull from `source`, or returns null with the
  // reason in `why`. Runs on the output's own thread and may take its time.
  // `lost` may be called from any thread once the device has gone away.
  virtual std::unique_ptr<AudioDevice> Open(AudioSource& source,
                                            std::function<void()> lost,
                                            std::string& why) = 0;
};

// Plays on a device while there is one. Opening happens on a thread of the
// output's own, so a device that is slow to answer or absent never holds up
// a frame. Without a device the output is silent (as SilentOutput) and tries
// again every `retry`; a device that goes away is closed and the same
// retries begin. Each silent spell is told once on standard error, and so
// is the sound coming back, each line led by `app_name`.
class DeviceOutput final : public AudioOutput {
 public:
  DeviceOutput(std::unique_ptr<AudioDeviceOpener> opener, std::string app_name,
               std::chrono::milliseconds retry);
  ~DeviceOutput() override;

  void Start(AudioSource& source) override;
  void Stop() override;
  void Wake() override;
  void CatchUp() override;
  int buffer_frames() const override;

  // Tries at once instead of at the end of the current wait, for a caller
  // that knows a device has appeared.
  void RetryNow();
  // Open attempts made so far, failed or not, and whether a device plays.
  std::uint64_t attempts() const;
  bool live() const;
  // Waits until `n` attempts have been made (true) or `most` has passed.
  bool AwaitAttempts(std::uint64_t n, std::chrono::milliseconds most) const;

 private:
  void Keep();
  // Closes a device that went away and goes silent. Under mu_, released
  // while the device closes.
  void DropLost(std::unique_lock<std::mutex>& lock);
  // One attempt to open a device; false when there is none. Under mu_,
  // released while the opener works.
  bool TryOpen(std::unique_lock<std::mutex>& lock);
  void Say(const std::string& line);

  const std::unique_ptr<AudioDeviceOpener> opener_;
  const std::string app_name_;
  const std::chrono::milliseconds retry_;

  // Guards everything below against the keeper thread, the device's
  // thread (through `lost`) and the mixer's thread. The device itself is
  // destroyed outside it: closing waits for the device's thread.
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  AudioSource* source_ = nullptr;
  std::unique_ptr<AudioDevice> device_;
  SilentOutput silence_;
  bool stopping_ = false;
  bool lost_ = false;
  bool retry_now_ = false;
  bool told_silent_ = false;
  std::uint64_t attempts_ = 0;
  std::thread keeper_;
  // A page's output, which has no keeper: started and not yet stopped.
  bool web_started_ = false;
};

}  // namespace plat
