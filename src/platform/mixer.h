// A small wave mixer: channels with a queue each, mixed together into one
// output. The mixing is a pure function over the queues; the SDL2 audio
// device (or a capture on a virtual clock) pulls from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

class WaveMixError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Output format of the mixer: signed 16-bit stereo, interleaved.
inline constexpr int kMixRate = 44100;
inline constexpr int kMixChannels = 2;
inline constexpr int kMaxMixChannels = 8;
// The device asks for this many frames at a time: 11.6 ms at 44100 Hz, so a
// sound played from a handler is heard within about two buffers.
inline constexpr int kDeviceBufferFrames = 512;

// One loaded wave, converted once to the output format.
struct Wave {
  std::string path;
  std::vector<std::int16_t> samples;  // interleaved stereo at kMixRate
  std::size_t frames() const { return samples.size() / kMixChannels; }
};
using WaveHandle = std::shared_ptr<const Wave>;

// Reads a RIFF WAVE file of uncompressed PCM (format tag 1, 8 or 16 bits,
// mono or stereo, any rate) and converts it to the output format. Throws
// WaveMixError "PATH: cause" for anything else.
WaveHandle LoadWave(const std::string& path);
// The same over the bytes of a file already read; `path` only names it in
// errors.
WaveHandle DecodeWave(const std::string& path, const std::uint8_t* bytes,
                      std::size_t size);

// One channel's queue. Waves before `current` have finished; they stay in
// the vector so that their last reference is dropped by the owner of the
// queues (on its own thread, see ReleaseFinished), never inside the mix.
struct ChannelQueue {
  std::vector<WaveHandle> queue;
  std::size_t current = 0;   // index of the wave playing, or queue.size()
  std::size_t position = 0;  // frames of the current wave already mixed

  bool idle() const { return current >= queue.size(); }
  // Moves the finished waves to the end of `graveyard`.
  void ReleaseFinished(std::vector<WaveHandle>& graveyard);
};

// What the capture tells about the queues, frame-exact.
enum class MixEventKind { kStarted, kEnded, kCut };
struct MixEvent {
  std::uint64_t frame;  // output frame at which the wave began, or the first
                        // frame it no longer sounded in
  int channel;
  std::string path;
  MixEventKind kind;
};

// Mixes `frames` frames from `channels` into `out` (interleaved stereo; null
// to advance the queues without mixing), advancing the queues: each channel
// plays its current wave, and the next one starts in the frame right after
// the last one ended. Sums are clipped to 16 bits. The first and last
// kRampFrames of every wave are faded linearly, so no wave starts or ends
// with a click. With `events`, each start and end is appended, numbered from
// `first_frame`. Allocates nothing unless `events` is given.
inline constexpr int kRampFrames = 32;
void MixChannels(std::vector<ChannelQueue>& channels, std::int16_t* out,
                 std::size_t frames, std::vector<MixEvent>* events = nullptr,
                 std::uint64_t first_frame = 0);

class WaveMix {
 public:
  WaveMix();
  ~WaveMix();
  WaveMix(const WaveMix&) = delete;
  WaveMix& operator=(const WaveMix&) = delete;

  // Takes the audio device and plays. Without a device the mixer runs
  // silently on the wall clock (the queues still advance and release their
  // waves): the game goes on and says so once on standard error.
  void SetActivated(bool on);
  bool activated() const;
  // Bit n opens channel n (n < kMaxMixChannels). Closing a channel drops
  // what it had queued.
  void SetChannels(std::uint32_t mask);

  WaveHandle OpenWave(const std::string& path);
  // Appends to the channel's queue and returns at once. Throws for an empty
  // handle or a channel that is not open.
  void Play(int channel, const WaveHandle& wave);
  // Removes every queued or playing use of `wave` from every channel, then
  // releases the caller's handle. Throws for an empty handle.
  void FreeWave(WaveHandle& wave);

  // Use the headless capture instead of a device: nothing is heard, and
  // Render mixes on demand.
  void UseCapture();
  // Capture only: mixes the given number of frames as a device would, into
  // `out` (may be null to discard). While not activated nothing advances and
  // `out` gets silence.
  void Render(std::int16_t* out, std::size_t frames);
  // Frames mixed since the mixer was made.
  std::uint64_t frames_rendered() const;
  // Whether anything is queued or playing on `channel`.
  bool Busy(int channel) const;
  // Capture only: the starts and ends since the last call, oldest first.
  std::vector<MixEvent> TakeEvents();
  // Frames per device buffer while a device plays, else 0.
  int device_buffer_frames() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
