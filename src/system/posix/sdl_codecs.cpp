#include "system/sdl/sdl_codecs_find.h"

// libSDL2 is loaded with dlopen on the first file that needs it, so that a
// program that does not link SDL never loads it for an ordinary game folder.
#include <dlfcn.h>

#include <type_traits>

namespace plat {

bool FindSdlCodecs(SdlCodecApi& api, std::string& why) {
  // Never closed: its functions stay in use until the program ends.
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* cause = dlerror();
    why = std::string("SDL2 cannot be loaded (") + (cause ? cause : "unknown reason") + ")";
    return false;
  }
  bool all = true;
  const auto find = [&](auto& fn, const char* name) {
    void* sym = dlsym(lib, name);
    if (!sym) all = false;
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
  };
  SdlCodecApi loaded{};
  find(loaded.RWFromConstMem, "SDL_RWFromConstMem");
  find(loaded.LoadBMP_RW, "SDL_LoadBMP_RW");
  find(loaded.ConvertSurfaceFormat, "SDL_ConvertSurfaceFormat");
  find(loaded.FreeSurface, "SDL_FreeSurface");
  find(loaded.LockSurface, "SDL_LockSurface");
  find(loaded.UnlockSurface, "SDL_UnlockSurface");
  find(loaded.GetError, "SDL_GetError");
  find(loaded.BuildAudioCVT, "SDL_BuildAudioCVT");
  find(loaded.ConvertAudio, "SDL_ConvertAudio");
  if (!all) {
    why = "the SDL2 library found lacks a function it needs";
    return false;
  }
  api = loaded;
  return true;
}

}  // namespace plat
