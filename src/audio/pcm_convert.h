// PCM at the mixer's rate to the mixer's format, without SDL but to the
// bit what SDL 2.26's SDL_ConvertAudio gives on x86-64, which the game's
// sounds were always converted by. SDL goes through float: a sample s of
// 16 bits becomes s / 32768, one of 8 bits (u - 128) / 128, and back to 16
// bits as f * 32767 in single precision. Its SSE2 loop rounds that to
// nearest and clamps f to -1 first (so -32768 comes back as -32767); its
// scalar loop truncates and gives -32768. SSE2 does blocks of 8 samples
// from the start when its work buffer is 16-byte aligned, the scalar loop
// the rest; a buffer not so aligned goes all scalar.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// Whether this machine's SDL converts as described above.
#if defined(__x86_64__)
inline constexpr bool kOwnPcmConversion = true;
#else
inline constexpr bool kOwnPcmConversion = false;
#endif

// `frames` frames of `channels` (1 or 2) samples of `bits` (8: unsigned,
// 16: signed little-endian) into `frames` * 2 interleaved stereo samples at
// `out`, as SDL converts them in a work buffer whose address is
// `misalignment` modulo 16. The game's buffer came from operator new, which
// aligns to 16 here: misalignment 0.
void ConvertPcmAtMixRate(const std::uint8_t* data, std::size_t frames, int bits, int channels,
                         std::size_t misalignment, std::int16_t* out);

}  // namespace plat
