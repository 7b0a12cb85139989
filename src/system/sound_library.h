// The system's sound library below SDL's audio device, where it has one that
// talks on its own.
#pragma once

namespace plat {

// Called before the first attempt to open the audio device: the system's
// sound library says nothing on standard error for the rest of the run, so
// that neither the first attempt nor the retries every few seconds bury
// the game's own one line. Does nothing where there is nothing to silence.
void SilenceSoundLibraryFromNowOn();

}  // namespace plat
