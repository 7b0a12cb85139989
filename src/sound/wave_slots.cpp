#include "sound/wave_slots.h"

#include <utility>

namespace {
WaveSlots* g_active_slots = nullptr;
}

WaveSlots::WaveSlots(plat::WaveMix& mix, std::string dat_dir)
    : mix_(mix), dat_dir_(std::move(dat_dir)) {}

void WaveSlots::Prime() {
  try {
    for (plat::WaveHandle& slot : channel_wave) slot = mix_.OpenWave(dat_dir_ + "1.wav");
  } catch (...) {
    // "1.wav" missing or damaged: the slots after this one stay empty, and
    // the release at shutdown stops at the first of them.
  }
}

void WaveSlots::PlayWave(int channel, std::string_view file) {
  bool ok = false;
  try {
    plat::WaveHandle wave = mix_.OpenWave(dat_dir_ + std::string(file));
    // The store comes before the play: a wave that opened but could not be
    // queued still takes the slot. The wave it displaces plays on to its end,
    // held by the mixer's queue, and is released after that.
    channel_wave.at(static_cast<std::size_t>(channel)) = wave;
    mix_.Play(channel, wave);
    ok = true;
  } catch (...) {
    // A sound that cannot be played is skipped; the event goes on.
  }
  if (on_play) on_play(channel, std::string(file), ok);
}

void WaveSlots::Release() {
  for (std::size_t slot = channel_wave.size(); slot-- > 0;) mix_.FreeWave(channel_wave[slot]);
}

void SetActiveWaveSlots(WaveSlots* slots) { g_active_slots = slots; }

void PlayWave0(std::string_view file) {
  if (g_active_slots) g_active_slots->PlayWave(0, file);
}
void PlayWave1(std::string_view file) {
  if (g_active_slots) g_active_slots->PlayWave(1, file);
}
void PlayWave2(std::string_view file) {
  if (g_active_slots) g_active_slots->PlayWave(2, file);
}
void PlayWave3(std::string_view file) {
  if (g_active_slots) g_active_slots->PlayWave(3, file);
}
