// The system's sound library below SDL's audio device, where it has one that
// talks on its own.
#pragma once

namespace plat {

// Called after the first failed attempt to open the audio device: the
// system's sound library says nothing more on standard error for the rest
// of the run, so that retrying every few seconds does not bury the game's
// own one line. Does nothing where there is nothing to silence.
void SilenceSoundLibraryFromNowOn();

}  // namespace plat
