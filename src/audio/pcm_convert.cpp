/*
 * Widens mono or stereo PCM to 16-bit stereo by way of float. One index over output samples runs
 * through both loops: whole blocks of eight round to nearest, the rest truncates. Without SSE2 the
 * scalar loop does both, so vector_end alone decides the rounding.
 */
#include "audio/pcm_convert.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat {
namespace {

float SampleAsFloat(const std::uint8_t* data, std::size_t index, int bits) {
  if (bits == 8) return static_cast<float>(data[index]) * 0.0078125f - 1.0f;
  // The cast restores the sign: bytes 00 80 join to 32768 and become -32768.
  const auto s = static_cast<std::int16_t>(data[2 * index] | data[2 * index + 1] << 8);
  return static_cast<float>(s) * 0.000030517578125f;
}

}  // namespace

void ConvertPcmAtMixRate(const std::uint8_t* data, std::size_t frames, int bits, int channels,
                         std::size_t misalignment, std::int16_t* out) {
  const std::size_t n = frames * 2;
  // Five frames give n = 10 and vector_end = 8, so samples 8 and 9 truncate.
  const std::size_t vector_end = misalignment % 16 == 0 ? n / 8 * 8 : 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight at a time, as SDL's own vector loop does them: the same products,
  // rounded to nearest by the same instruction. The scalar loop below stays
  // the reference for what these lanes give.
  const __m128 low = _mm_set1_ps(-1.0f), high = _mm_set1_ps(1.0f), full = _mm_set1_ps(32767.0f);
  for (; i < vector_end; i += 8) {
    alignas(16) float f[8];
    for (std::size_t k = 0; k < 8; ++k) {
      // Mono input is doubled: outputs 6 and 7 both read sample 3.
      f[k] = SampleAsFloat(data, channels == 2 ? i + k : (i + k) / 2, bits);
    }
    const __m128 a = _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_load_ps(f), low), high), full);
    const __m128 b = _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_load_ps(f + 4), low), high), full);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
  }
#endif
  for (; i < n; ++i) {
    const float f = SampleAsFloat(data, channels == 2 ? i : i / 2, bits);
    // Taken only without SSE2; input 16384 scales to 16383.5 and rounds to 16384.
    if (i < vector_end) {
      const float clamped = f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
      out[i] = static_cast<std::int16_t>(std::lrint(clamped * 32767.0f));
    } else if (f >= 1.0f) {
      out[i] = 32767;
    } else if (f <= -1.0f) {
      out[i] = -32768;
    } else {
      // Here the same 16384 truncates to 16383.
      out[i] = static_cast<std::int16_t>(static_cast<int>(f * 32767.0f));
    }
  }
}

}  // namespace plat
