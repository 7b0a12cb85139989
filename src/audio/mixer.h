// The game's wave mixer: channels with a queue each, mixed together and
// sent to an audio output. Decoding lives in wave_decoder, the mixing in
// channel_mix, the device, the capture and silence in audio_output; this is
// the component that ties them together with the operations the game uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "audio/channel_mix.h"
#include "audio/wave.h"
#include "audio/wave_decoder.h"

namespace plat {

// What a mixer plays on when it was given no output of its own: a program
// that has a sound device to offer sets this once at start (the game sets
// SDL's). Unset, an activated mixer plays into a SilentOutput.
using OutputMaker = std::unique_ptr<AudioOutput> (*)(const std::string& app_name);
void SetDefaultOutputMaker(OutputMaker make);

class WaveMix {
 public:
  // `app_name` leads the mixer's lines on standard error and names the
  // stream to the sound server.
  explicit WaveMix(std::string app_name = {});
  ~WaveMix();
  WaveMix(const WaveMix&) = delete;
  WaveMix& operator=(const WaveMix&) = delete;

  // Starts the output and plays. Unless another output was chosen, that is
  // the default output's (see SetDefaultOutputMaker); the game's, SDL's
  // device, runs silently on the wall clock while there is no device (the
  // queues still advance and release their waves) and looks for one again
  // every few seconds, without holding up the caller.
  void SetActivated(bool on);
  bool activated() const;
  // Muted, the output gets silence while the channels play on as before, so
  // that sounds neither pile up nor start late once sound is back.
  void SetMuted(bool on);
  bool muted() const;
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

  // Sends the mix to `output` from now on, in place of the default one;
  // while activated the old output stops and the new one starts at once.
  void UseOutput(std::unique_ptr<AudioOutput> output);
  // UseOutput with a CaptureOutput: nothing is heard, and Render mixes on
  // demand.
  void UseCapture();
  // Capture only: mixes the given number of frames as a device would, into
  // `out` (may be null to discard). While not activated nothing advances and
  // `out` gets silence.
  void Render(std::int16_t* out, std::size_t frames);
  // Frames mixed since the mixer was made.
  std::uint64_t frames_rendered() const;
  // Whether anything is queued or playing on `channel`.
  bool Busy(int channel) const;
  // Capture only: the starts, ends and cuts since the last call, oldest
  // first.
  std::vector<MixEvent> TakeEvents();
  // Frames per device buffer while a device plays, else 0.
  int device_buffer_frames() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
