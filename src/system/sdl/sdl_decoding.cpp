#include "system/sdl_codecs.h"

// The decoding on SDL's functions, for every system that has SDL. Only SDL's
// types are read here; its functions come through SdlCodecApi, found by the
// system's FindSdlCodecs (sdl_codecs_find.h) or handed over, so that this
// file links without SDL.
#include <SDL.h>

#include <cstring>
#include <mutex>

#include "system/sdl/sdl_codecs_find.h"
#include "toolkit/picture.h"
#include "audio/wave.h"

namespace plat {
namespace {

// SDL's converter works in place in a buffer len_mult times the input; at
// very low rates that buffer is much larger than the result.
constexpr std::uint64_t kMaxWorkBytes = 256u << 20;

std::mutex api_mu;
bool api_ready = false;
SdlCodecApi api{};
std::string api_failure;

// The functions, or the reason there are none. The system is asked once:
// a library that cannot be found now will not be found later.
const SdlCodecApi* Api(std::string& why) {
  std::lock_guard lock(api_mu);
  if (!api_ready && api_failure.empty()) {
    SdlCodecApi found{};
    std::string cause;
    if (FindSdlCodecs(found, cause)) {
      api = found;
      api_ready = true;
    } else {
      api_failure = cause.empty() ? std::string("SDL2 cannot be found") : cause;
    }
  }
  if (!api_ready) {
    why = api_failure;
    return nullptr;
  }
  return &api;
}

}  // namespace

void UseSdlCodecs(const SdlCodecApi& given) {
  std::lock_guard lock(api_mu);
  api = given;
  api_ready = true;
}

Bitmap SdlLoadBmp(const std::string& path, const unsigned char* bytes, std::size_t size) {
  const auto fail = [&](const std::string& cause) { throw PictureError(path + ": " + cause); };
  std::string why;
  const SdlCodecApi* sdl = Api(why);
  if (!sdl) fail(why);
  SDL_RWops* rw = sdl->RWFromConstMem(bytes, static_cast<int>(size));
  if (!rw) fail(std::string("cannot read: ") + sdl->GetError());
  SDL_Surface* loaded = sdl->LoadBMP_RW(rw, 1);
  if (!loaded) fail(sdl->GetError());
  // 0x00BBGGRR as a native 32-bit word is exactly our pixel. Conversion
  // copies colours without blending, so an alpha channel is simply dropped.
  SDL_Surface* surface = sdl->ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_XBGR8888, 0);
  sdl->FreeSurface(loaded);
  if (!surface) fail(std::string("cannot convert: ") + sdl->GetError());

  Bitmap out(surface->w, surface->h);
  sdl->LockSurface(surface);
  for (int y = 0; y < surface->h; ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(
        static_cast<const unsigned char*>(surface->pixels) + y * surface->pitch);
    Color* dst = out.Row(y);
    for (int x = 0; x < surface->w; ++x) dst[x] = src[x] & 0x00FFFFFF;
  }
  sdl->UnlockSurface(surface);
  sdl->FreeSurface(surface);
  return out;
}

std::vector<std::int16_t> SdlConvertPcm(const std::string& path, const std::uint8_t* data,
                                        std::size_t frames, int bits, int channels, int rate) {
  const auto fail = [&](const std::string& cause) { throw WaveMixError(path + ": " + cause); };
  std::string why;
  const SdlCodecApi* sdl = Api(why);
  if (!sdl) fail("cannot convert the samples (" + why + ")");
  SDL_AudioCVT cvt;
  if (sdl->BuildAudioCVT(&cvt, bits == 8 ? AUDIO_U8 : AUDIO_S16LSB,
                         static_cast<Uint8>(channels), rate, AUDIO_S16SYS, kMixChannels,
                         kMixRate) < 0)
    fail(std::string("cannot convert the samples (") + sdl->GetError() + ")");
  const std::uint64_t in_bytes = std::uint64_t{frames} * static_cast<unsigned>(channels * bits / 8);
  const std::uint64_t work_bytes = in_bytes * static_cast<std::uint64_t>(cvt.len_mult);
  if (work_bytes > kMaxWorkBytes) fail("too long to convert from " + std::to_string(rate) + " Hz");
  std::vector<Uint8> work(static_cast<std::size_t>(work_bytes));
  std::memcpy(work.data(), data, static_cast<std::size_t>(in_bytes));
  cvt.buf = work.data();
  cvt.len = static_cast<int>(in_bytes);
  if (sdl->ConvertAudio(&cvt) != 0)
    fail(std::string("cannot convert the samples (") + sdl->GetError() + ")");
  const std::size_t frame_out = sizeof(std::int16_t) * kMixChannels;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(cvt.len_cvt) / frame_out *
                                    kMixChannels);
  // A very high rate can convert to nothing at all.
  if (!samples.empty()) std::memcpy(samples.data(), work.data(), samples.size() * sizeof(std::int16_t));
  return samples;
}

}  // namespace plat
