// The SDL2 audio device as an AudioDevice, and the output the game plays on.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "audio/audio_output.h"

namespace plat {

// The device asks for this many frames at a time: 11.6 ms at 44100 Hz, so a
// sound played from a handler is heard within about two buffers.
inline constexpr int kDeviceBufferFrames = 512;

// How long the game plays silently between two attempts to open a device.
inline constexpr std::chrono::milliseconds kDeviceRetry{3000};

// Opens SDL's default output device; `app_name` is what the sound server
// shows for the stream. Each attempt starts SDL's audio afresh, so a sound
// server that came up since the last one is found.
std::unique_ptr<AudioDeviceOpener> MakeSdlOpener(const std::string& app_name);

// A DeviceOutput over SDL, retrying every kDeviceRetry.
std::unique_ptr<AudioOutput> MakeSdlOutput(const std::string& app_name);

}  // namespace plat
