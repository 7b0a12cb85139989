#include "system/sdl/sdl_codecs_find.h"

// SDL is linked into every program on Windows, statically, as the rest of
// the libraries are: the game's own functions serve, and there is no
// library to look for (a DLL beside the executable is what a real Windows
// would lack). A program that hands its own over (UseSdlCodecs) is served
// by those instead.
#include <SDL.h>

namespace plat {

bool FindSdlCodecs(SdlCodecApi& api, std::string& /*why*/) {
  api.RWFromConstMem = &SDL_RWFromConstMem;
  api.LoadBMP_RW = &SDL_LoadBMP_RW;
  api.ConvertSurfaceFormat = &SDL_ConvertSurfaceFormat;
  api.FreeSurface = &SDL_FreeSurface;
  api.LockSurface = &SDL_LockSurface;
  api.UnlockSurface = &SDL_UnlockSurface;
  api.GetError = &SDL_GetError;
  api.BuildAudioCVT = &SDL_BuildAudioCVT;
  api.ConvertAudio = &SDL_ConvertAudio;
  return true;
}

}  // namespace plat
