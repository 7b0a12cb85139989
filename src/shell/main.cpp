// The program entry: one window, its event loop, then the release.
#include <cstdio>
#include <exception>
#include <string>

#include "persist/save_data.h"
#include "persist/save_folder.h"
#include "platform/app.h"
#include "platform/lifeline.h"
#include "platform/paths.h"
#include "shell/game_window.h"

namespace {

// A system-wide install keeps every player's save in their own data folder.
#ifdef DRIFTELLE_FORCE_PLAYER_FOLDER
constexpr bool kForcePlayerFolder = true;
#else
constexpr bool kForcePlayerFolder = false;
#endif

}  // namespace

int main() {
  plat::IgnoreBrokenPipes();
  try {
    const std::string game_folder = plat::ExecutableFolder();
    const SaveFolder save = ChooseSaveFolder(game_folder, kForcePlayerFolder);
    if (save.player_folder) {
      std::fprintf(stderr, "driftelle: %s\n", SaveFolderNotice(save, game_folder).c_str());
    }
    TForm1 form(game_folder);
    form.SetSaveFolder(save.path);
    plat::SdlFrontend frontend("Driftelle", form.window);

    // One copy per save folder: the last to close would win, and the
    // other's runs would vanish.
    plat::FileLock lock;
    try {
      lock = OpenSaveFolder(save, game_folder);
      if (!lock.held()) {
        frontend.MessageBox("Driftelle is already running with its save in " + save.path +
                            ".\n\nOnly one copy can play at a time; this one ends now.");
        return 1;
      }
    } catch (const std::exception& e) {
      // The save at close says what is wrong with the folder, in a box.
      std::fprintf(stderr, "driftelle: %s; going on without the lock\n", e.what());
    }

    // Closing the terminal or losing the display must not lose the run.
    plat::CloseWindowOnHangup();
    plat::ArmLifeline("driftelle", [folder = save.path] { WriteSaveData(folder); });
    plat::WatchDisplayConnection();

    form.Create(frontend, plat::UtcMillisecondsOfDay(), /*audio_capture=*/false);
    frontend.AddTimer(form.Timer1);
    frontend.AddTimer(form.Timer2);
    frontend.Run([&form] {
      if (form.Close()) plat::DisarmLifeline();
    });
    form.FormDestroy();
  } catch (const std::exception& e) {
    // A fatal error after start-up (a window that can no longer be drawn)
    // still writes the save, with no further call to the display.
    plat::RunLifeline();
    std::fprintf(stderr, "driftelle: %s\n", e.what());
    return 1;
  }
  return 0;
}
