// The game's five sound effects, synthesised: a click, a rising chime, a
// pickup blip, a bonus fanfare and an explosion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assets {

// The mixer plays at 44100 Hz, so the sounds are made at that rate and
// reach it unconverted.
inline constexpr int kSoundRate = 44100;

struct SoundAsset {
  std::string file;                   // name in dat/, e.g. "up.wav"
  std::vector<std::int16_t> samples;  // mono
};

std::vector<SoundAsset> MakeSounds();

// A RIFF WAVE file of 16-bit mono PCM.
std::string EncodeWave(const std::vector<std::int16_t>& samples, int rate);

}  // namespace assets
