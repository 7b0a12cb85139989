#include "system/sdl/sdl_codecs_find.h"

// SDL is linked into every program of the web build, statically, as the
// rest of the libraries are: Emscripten's dlopen aborts the program rather
// than fail, and there is no libSDL2 to load. A program that hands its own
// functions over (UseSdlCodecs) is served by those instead.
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
