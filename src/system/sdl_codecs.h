// SDL's own BMP loader and audio converter, for the few files that our own
// decoders leave to them. A program linked with SDL hands its functions
// over; any other loads libSDL2 with dlopen on the first file that needs
// it, so that an ordinary game folder never loads SDL at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/bitmap.h"

struct SDL_AudioCVT;
struct SDL_RWops;
struct SDL_Surface;

namespace plat {

// The SDL functions used, by their SDL 2 signatures.
struct SdlCodecApi {
  SDL_RWops* (*RWFromConstMem)(const void* mem, int size);
  SDL_Surface* (*LoadBMP_RW)(SDL_RWops* src, int freesrc);
  SDL_Surface* (*ConvertSurfaceFormat)(SDL_Surface* src, std::uint32_t format,
                                       std::uint32_t flags);
  void (*FreeSurface)(SDL_Surface* surface);
  int (*LockSurface)(SDL_Surface* surface);
  void (*UnlockSurface)(SDL_Surface* surface);
  const char* (*GetError)();
  int (*BuildAudioCVT)(SDL_AudioCVT* cvt, std::uint16_t src_format, std::uint8_t src_channels,
                       int src_rate, std::uint16_t dst_format, std::uint8_t dst_channels,
                       int dst_rate);
  int (*ConvertAudio)(SDL_AudioCVT* cvt);
};

// From now on the functions are these, and libSDL2 is never loaded.
void UseSdlCodecs(const SdlCodecApi& api);

// The picture as SDL_LoadBMP_RW reads `size` bytes and
// SDL_ConvertSurfaceFormat makes them 0x00BBGGRR. Throws PictureError
// "PATH: cause" with SDL's reason, or when SDL cannot be loaded.
Bitmap SdlLoadBmp(const std::string& path, const unsigned char* bytes, std::size_t size);

// `frames` frames of 8-bit unsigned or 16-bit little-endian PCM, `channels`
// to a frame at `rate` Hz, as SDL_ConvertAudio makes them interleaved
// stereo 16-bit at the mixer's rate. Throws WaveMixError "PATH: cause".
std::vector<std::int16_t> SdlConvertPcm(const std::string& path, const std::uint8_t* data,
                                        std::size_t frames, int bits, int channels, int rate);

}  // namespace plat
