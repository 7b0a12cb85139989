/*
 * Makes SDL the default audio output and the source of the codecs' functions.
 */
#include "platform/sdl_services.h"

#include <SDL.h>

#include "platform/audio_output_sdl.h"
#include "platform/mixer.h"
#include "platform/sdl_codecs.h"

namespace plat {

void UseSdlServices() {
  SetDefaultOutputMaker(MakeSdlOutput);
  // Filled by position, so the order must follow the members of SdlCodecApi.
  UseSdlCodecs(SdlCodecApi{SDL_RWFromConstMem, SDL_LoadBMP_RW, SDL_ConvertSurfaceFormat,
                           SDL_FreeSurface, SDL_LockSurface, SDL_UnlockSurface, SDL_GetError,
                           SDL_BuildAudioCVT, SDL_ConvertAudio});
}

}  // namespace plat
