#include "system/sdl/sdl_codecs_find.h"

// Where SDL is linked into every program, statically, as the rest of the
// libraries are (Windows, the web), its own functions serve and there is no
// library to look for: a DLL beside the executable is what a real Windows
// would lack, and Emscripten's dlopen aborts the program rather than fail.
// A program that hands its own over (UseSdlCodecs) is served by those
// instead. POSIX builds load libSDL2 late instead (posix/sdl_codecs.cpp).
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
