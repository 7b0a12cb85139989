// The floor the game is measured against: a bare SDL2 window of the game's
// client size that fills itself black once, after one fontconfig match for
// a Japanese face, as the game's start-up makes. Stays up until killed, so
// its mapping time and peak memory can be read like the game's.
//   driftelle_bare_window [TITLE]
#include <SDL.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>

int main(int argc, char** argv) {
  const char* title = argc > 1 ? argv[1] : "bare";
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) {
    std::fprintf(stderr, "driftelle_bare_window: fontconfig cannot load its configuration\n");
    return 1;
  }
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);

  // The plain X image path the game takes too; an accelerated framebuffer
  // would load a whole GL driver and measure that instead.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "driftelle_bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* w = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 481,
                                   305, 0);
  if (!w) {
    std::fprintf(stderr, "driftelle_bare_window: %s\n", SDL_GetError());
    return 1;
  }
  // Not black, so the first-frame probe sees it drawn.
  SDL_Surface* s = SDL_GetWindowSurface(w);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x20, 0x20, 0x20));
  SDL_UpdateWindowSurface(w);
  SDL_Event e;
  while (SDL_WaitEvent(&e)) {
    if (e.type == SDL_QUIT) break;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
      SDL_UpdateWindowSurface(w);
    }
  }
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
