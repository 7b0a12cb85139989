// A wave as the mixer holds it: decoded once into the output format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

// Every failure of the sound side: a wave that does not load, a play on a
// channel that is not open, an empty handle.
class WaveMixError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Output format of the mixer: signed 16-bit stereo, interleaved.
inline constexpr int kMixRate = 44100;
inline constexpr int kMixChannels = 2;

struct Wave {
  std::string path;
  std::vector<std::int16_t> samples;  // interleaved stereo at kMixRate
  std::size_t frames() const { return samples.size() / kMixChannels; }
};
using WaveHandle = std::shared_ptr<const Wave>;

}  // namespace plat
