// What the SDL-linked half of the platform offers the SDL-free half: the
// audio device as the mixers' default output, and SDL's own BMP loader and
// audio converter for the files our decoders leave to them. The game calls
// this once, first thing; a program that never does stays free of SDL.
#pragma once

namespace plat {

void UseSdlServices();

}  // namespace plat
