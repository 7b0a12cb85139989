// The program entry: one window, its event loop, then the release.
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
    frontend.Run();
    form.FormDestroy();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "driftelle: %s\n", e.what());
    return 1;
  }
  return 0;
}
