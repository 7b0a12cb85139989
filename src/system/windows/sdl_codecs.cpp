#include "system/sdl_codecs.h"

// SDL's functions are called from its static library; a program that
// hands its own over (UseSdlCodecs) is served by those instead.
#include <SDL.h>

#include <cstring>
#include <mutex>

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

// SDL is linked into every program on Windows, statically, as the rest of
// the libraries are: the game's own functions serve, and there is no
// library to look for (a DLL beside the executable is what a real Windows
// would lack). Under api_mu.
void LoadSdl() {
  if (api_ready) return;
  api.RWFromConstMem = &SDL_RWFromConstMem;
  api.LoadBMP_RW = &SDL_LoadBMP_RW;
  api.ConvertSurfaceFormat = &SDL_ConvertSurfaceFormat;
  api.FreeSurface = &SDL_FreeSurface;
  api.LockSurface = &SDL_LockSurface;
  api.UnlockSurface = &SDL_UnlockSurface;
  api.GetError = &SDL_GetError;
  api.BuildAudioCVT = &SDL_BuildAudioCVT;
  api.ConvertAudio = &SDL_ConvertAudio;
  api_ready = true;
}

// The functions: SDL's own, or those handed over. There is always one, so
// `why` is never needed here.
const SdlCodecApi* Api(std::string& /*why*/) {
  std::lock_guard lock(api_mu);
  LoadSdl();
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
