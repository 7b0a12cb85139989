// Wave files to PCM in the mixer's output format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/wave.h"

namespace plat {

// Reads a RIFF WAVE file of uncompressed PCM (format tag 1, 8 or 16 bits,
// mono or stereo, any rate, a data chunk) and converts it to the output
// format. Throws WaveMixError "PATH: cause" for anything else.
WaveHandle LoadWave(const std::string& path);
// The same over the bytes of a file already read; `path` only names it in
// errors.
WaveHandle DecodeWave(const std::string& path, const std::uint8_t* bytes,
                      std::size_t size);

}  // namespace plat
