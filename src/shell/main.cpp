// The program entry: one window, its event loop, then the release.
#include <SDL.h>

#include <cstdio>
#include <exception>
#include <string>

#include "platform/app.h"
#include "platform/paths.h"
#include "shell/game_window.h"

int main() {
  try {
    TForm1 form(plat::ExecutableFolder());
    plat::SdlFrontend frontend("Driftelle", form.window);
    form.Create(frontend, plat::UtcMillisecondsOfDay(), /*audio_capture=*/false);
    frontend.AddTimer(form.Timer1);
    frontend.AddTimer(form.Timer2);
    frontend.Run([&form] { form.Close(); });
    form.FormDestroy();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "driftelle: %s\n", e.what());
    // A player who started the game from a menu sees no terminal. SDL's own
    // box draws with the system's font, so it shows even when the error is
    // that the game found no Japanese font; with no display it fails at
    // once and the line above is all there is.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Driftelle", e.what(), nullptr);
    return 1;
  }
  return 0;
}
