#include "system/sound_library.h"

namespace plat {

// SDL's audio on the web is the page's Web Audio, which prints nothing of
// its own on standard error: there is nothing to silence.
void SilenceSoundLibraryFromNowOn() {}

}  // namespace plat
