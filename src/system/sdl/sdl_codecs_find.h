// How each system reaches SDL's functions for the codecs: the decoding on
// them (sdl_decoding.cpp) is the same everywhere.
#pragma once

#include <string>

#include "system/sdl_codecs.h"

namespace plat {

// Fills `api` with SDL's functions and returns true, or says in `why` why
// there are none. Called once, before the first file SDL decodes, unless the
// program has handed its own over (UseSdlCodecs); under the codecs' lock.
bool FindSdlCodecs(SdlCodecApi& api, std::string& why);

}  // namespace plat
