#include "system/sound_library.h"

namespace plat {

// SDL's audio drivers on Windows (WASAPI, DirectSound, winmm) go through
// system calls that print nothing of their own: a failed open says only
// what SDL returns, which the game reports once. There is nothing here to
// silence.
void SilenceSoundLibraryFromNowOn() {}

}  // namespace plat
