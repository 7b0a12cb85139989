// Our conversion of waves at the mix rate against SDL's own, on this
// machine: every sample must come out the same.
#include "audio/pcm_convert.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "system/sdl_codecs.h"
#include "audio/wave_decoder.h"
#include "wave_files.h"

namespace plat {
namespace {

using Bytes = std::vector<std::uint8_t>;

// SDL_ConvertAudio on `data` copied into a work buffer at `misalignment`
// bytes past a 16-byte boundary.
std::vector<std::int16_t> SdlConverts(const Bytes& data, int bits, int channels,
                                      std::size_t misalignment) {
  SDL_AudioCVT cvt;
  EXPECT_GE(SDL_BuildAudioCVT(&cvt, bits == 8 ? AUDIO_U8 : AUDIO_S16LSB,
                              static_cast<Uint8>(channels), kMixRate, AUDIO_S16SYS,
                              kMixChannels, kMixRate),
            0);
  std::vector<Uint8> raw(data.size() * static_cast<std::size_t>(cvt.len_mult) + 32);
  Uint8* buf = raw.data() + ((16 - reinterpret_cast<std::uintptr_t>(raw.data()) % 16) % 16) +
               misalignment;
  if (!data.empty()) std::memcpy(buf, data.data(), data.size());
  cvt.buf = buf;
  cvt.len = static_cast<int>(data.size());
  EXPECT_EQ(SDL_ConvertAudio(&cvt), 0);
  std::vector<std::int16_t> out(static_cast<std::size_t>(cvt.len_cvt) / 2);
  if (!out.empty()) std::memcpy(out.data(), buf, out.size() * 2);
  return out;
}

std::vector<std::int16_t> OursConverts(const Bytes& data, int bits, int channels,
                                       std::size_t misalignment) {
  const std::size_t frames = data.size() / static_cast<std::size_t>(channels * bits / 8);
  std::vector<std::int16_t> out(frames * kMixChannels);
  ConvertPcmAtMixRate(data.data(), frames, bits, channels, misalignment, out.data());
  return out;
}

// Random bytes, with the extremes (0, 0x80, 0xFF and -32768, 32767 as 16
// bits) made common, since that is where the two loops part.
Bytes Samples(std::size_t n, std::mt19937& rng) {
  static const std::uint8_t kEdges[] = {0x00, 0x80, 0xFF, 0x7F, 0x01};
  Bytes b(n);
  for (auto& x : b) x = rng() % 4 == 0 ? kEdges[rng() % 5] : static_cast<std::uint8_t>(rng());
  return b;
}

TEST(PcmConvert, MatchesSdlForEveryLayoutLengthAndAlignment) {
  if (!kOwnPcmConversion) GTEST_SKIP() << "SDL converts these waves itself here";
  std::mt19937 rng(18);
  struct Layout {
    int bits, channels;
  };
  const Layout layouts[] = {{8, 1}, {8, 2}, {16, 1}};
  int compared = 0;
  for (const Layout& l : layouts) {
    const std::size_t frame = static_cast<std::size_t>(l.bits / 8 * l.channels);
    for (std::size_t frames : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 100, 1001, 4099}) {
      const Bytes data = Samples(frames * frame, rng);
      for (std::size_t mis = 0; mis < 16; ++mis) {
        SCOPED_TRACE(std::to_string(l.bits) + " bits, " + std::to_string(l.channels) +
                     " channels, " + std::to_string(frames) + " frames, buffer at +" +
                     std::to_string(mis));
        ASSERT_EQ(OursConverts(data, l.bits, l.channels, mis),
                  SdlConverts(data, l.bits, l.channels, mis));
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 3 * 17 * 16);
}

// Every 16-bit value and every 8-bit value, through both of SDL's loops.
TEST(PcmConvert, MatchesSdlForEverySampleValue) {
  if (!kOwnPcmConversion) GTEST_SKIP() << "SDL converts these waves itself here";
  Bytes all16;
  for (int v = 0; v < 65536; ++v) {
    all16.push_back(static_cast<std::uint8_t>(v));
    all16.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  Bytes all8;
  for (int v = 0; v < 256; ++v) all8.push_back(static_cast<std::uint8_t>(v));
  for (std::size_t mis : {0, 2, 1}) {
    SCOPED_TRACE(mis);
    EXPECT_EQ(OursConverts(all16, 16, 1, mis), SdlConverts(all16, 16, 1, mis));
    EXPECT_EQ(OursConverts(all8, 8, 1, mis), SdlConverts(all8, 8, 1, mis));
    EXPECT_EQ(OursConverts(all8, 8, 2, mis), SdlConverts(all8, 8, 2, mis));
  }
}

// A decoded wave is what the SDL path (the game's converter until now, in
// its own freshly allocated buffer) gives, at the mix rate by our code and
// at another rate by SDL's, here loaded with dlopen.
TEST(PcmConvert, DecodedWavesAreWhatSdlGaveThem) {
  std::mt19937 rng(5);
  struct Case {
    int bits, channels;
    std::uint32_t rate;
  };
  for (const Case c : {Case{8, 1, 44100}, Case{8, 2, 44100}, Case{16, 1, 44100},
                       Case{16, 1, 22050}, Case{8, 2, 11025}}) {
    SCOPED_TRACE(std::to_string(c.bits) + "/" + std::to_string(c.channels) + "/" +
                 std::to_string(c.rate));
    for (std::size_t frames : {1, 13, 20000}) {
      const Bytes pcm = Samples(frames * static_cast<std::size_t>(c.bits / 8 * c.channels), rng);
      const Bytes file = wave_files::PcmWave(static_cast<unsigned>(c.bits),
                                             static_cast<unsigned>(c.channels), c.rate, pcm);
      const WaveHandle wave = DecodeWave("w.wav", file.data(), file.size());
      EXPECT_EQ(wave->samples,
                SdlConvertPcm("w.wav", pcm.data(), frames, c.bits, c.channels,
                              static_cast<int>(c.rate)));
    }
  }
}

}  // namespace
}  // namespace plat
