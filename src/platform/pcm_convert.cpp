/*
 * Turns 8-bit or 16-bit PCM into 16-bit stereo by way of floats, repeating each mono sample for
 * left and right, with one rounding for whole groups of eight samples and another for the rest.
 */
#include "platform/pcm_convert.h"

#include <cmath>

namespace plat {
namespace {

float SampleAsFloat(const std::uint8_t* data, std::size_t index, int bits) {
  if (bits == 8) return static_cast<float>(data[index]) * 0.0078125f - 1.0f;
  const auto s = static_cast<std::int16_t>(data[2 * index] | data[2 * index + 1] << 8);
  return static_cast<float>(s) * 0.000030517578125f;
}

}  // namespace

void ConvertPcmAtMixRate(const std::uint8_t* data, std::size_t frames, int bits, int channels,
                         std::size_t misalignment, std::int16_t* out) {
  const std::size_t n = frames * 2;
  // With 5 frames n is 10, so samples 0 to 7 round to nearest and 8 and 9 truncate: 0.5 gives
  // 16384 or 16383. A misalignment not divisible by 16 truncates them all.
  const std::size_t vector_end = misalignment % 16 == 0 ? n / 8 * 8 : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float f = SampleAsFloat(data, channels == 2 ? i : i / 2, bits);
    if (i < vector_end) {
      const float clamped = f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
      out[i] = static_cast<std::int16_t>(std::lrint(clamped * 32767.0f));
    } else if (f >= 1.0f) {
      out[i] = 32767;
    } else if (f <= -1.0f) {
      out[i] = -32768;
    } else {
      out[i] = static_cast<std::int16_t>(static_cast<int>(f * 32767.0f));
    }
  }
}

}  // namespace plat
