/*
 * Passes SDL's functions on as pointers, so that the mixer and codec code can reach them without
 * naming SDL.
 */
#include "desktop/sdl_services.h"

#include <SDL.h>

#include "desktop/audio_output_sdl.h"
#include "audio/mixer.h"
#include "system/sdl_codecs.h"

namespace plat {

void UseSdlServices() {
  SetDefaultOutputMaker(MakeSdlOutput);
  // Matched by position: keep the order SdlCodecApi declares.
  UseSdlCodecs(SdlCodecApi{SDL_RWFromConstMem, SDL_LoadBMP_RW, SDL_ConvertSurfaceFormat,
                           SDL_FreeSurface, SDL_LockSurface, SDL_UnlockSurface, SDL_GetError,
                           SDL_BuildAudioCVT, SDL_ConvertAudio});
}

}  // namespace plat
