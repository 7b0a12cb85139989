// The program's entry as SDL has it. On Windows SDL's own WinMain (from
// SDL2main) starts the program, and SDL's header renames the game's main to
// the SDL_main it calls, so the file with main includes this one.
#pragma once

#ifdef _WIN32
#include <SDL.h>
#endif
