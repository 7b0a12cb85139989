// Sound files: any bytes give a wave in the mixer's format or a WaveMixError.
#include <cstdlib>

#include "audio/mixer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const plat::WaveHandle w = plat::DecodeWave("fuzz.wav", data, size);
    if (!w || w->samples.size() % plat::kMixChannels != 0) std::abort();
    // Three minutes at the output rate is the most the decoder hands out.
    if (w->frames() > std::size_t{plat::kMixRate} * 180) std::abort();
    // The mixer must take whatever the decoder gave: mix it once through.
    std::vector<plat::ChannelQueue> channels(1);
    channels[0].queue.push_back(w);
    std::int16_t out[512 * plat::kMixChannels];
    // One buffer more than the wave lasts, so that even an empty wave is
    // seen to end.
    for (std::size_t left = w->frames() + 1; left > 0;) {
      const std::size_t n = left < 512 ? left : 512;
      plat::MixChannels(channels, out, n);
      left -= n;
    }
    if (!channels[0].idle()) std::abort();
  } catch (const plat::WaveMixError&) {
  }
  return 0;
}
