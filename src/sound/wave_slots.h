// The five wave slots of the window and the play operations over the mixer.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "audio/mixer.h"

class WaveSlots {
 public:
  // `dat_dir` is the folder of the sound files, ending in a separator.
  WaveSlots(plat::WaveMix& mix, std::string dat_dir);

  // Opens "1.wav" into slots 0 to 4; the first error ends the priming
  // silently.
  void Prime();
  // Plays `file` from the dat folder on `channel` (0..3), storing the handle
  // in that channel's slot; every error is ignored.
  void PlayWave(int channel, std::string_view file);
  // Frees slots 4, 3, 2, 1, 0; throws at the first empty slot (the caller's
  // guard ends the release there).
  void Release();

  std::array<plat::WaveHandle, 5> channel_wave;

  // Told of every play: channel, file, and whether the file opened and was
  // queued.
  std::function<void(int, const std::string&, bool)> on_play;

 private:
  plat::WaveMix& mix_;
  std::string dat_dir_;
};

// The window's play operations, on the slots of the one window (nothing
// happens while there is none).
void SetActiveWaveSlots(WaveSlots* slots);
void PlayWave0(std::string_view file);
void PlayWave1(std::string_view file);
void PlayWave2(std::string_view file);
void PlayWave3(std::string_view file);
