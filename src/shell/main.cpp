// The program entry: the command line, one window, its event loop, then the
// release.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "persist/save_data.h"
#include "persist/save_folder.h"
#include "platform/app.h"
#include "platform/icon.h"
#include "platform/lifeline.h"
#include "platform/picture.h"
#include "shell/folders.h"
#include "shell/game_window.h"
#include "shell/options.h"

namespace {

// The size of the desktop icon that window managers ask for most; they
// scale it for the task bar and the window switcher.
constexpr int kWindowIconSize = 48;

// A missing or broken sprite leaves the window with the desktop's default
// icon, as the game itself goes on with an empty sprite.
void SetWindowIcon(plat::SdlFrontend& frontend, const std::string& game_folder) {
  try {
    const plat::Bitmap sprite = plat::LoadBmp(game_folder + "cg/my.bmp");
    if (!sprite.empty()) frontend.SetIcon(plat::MakeIcon(sprite, kWindowIconSize));
  } catch (const std::exception&) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  plat::IgnoreBrokenPipes();
  const auto table = shell::GameOptionTable();
  shell::GameOptions options;
  try {
    options = shell::ParseOptions(table, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const shell::OptionError& e) {
    std::fprintf(stderr, "driftelle: %s\n", e.what());
    return 2;
  }
  if (options.help) {
    std::fputs(shell::HelpText("driftelle", table).c_str(), stdout);
    std::fwrite(shell::GameKeysHelp().data(), 1, shell::GameKeysHelp().size(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts(shell::VersionLine("driftelle").c_str());
    return 0;
  }

  try {
    const shell::Folders folders = shell::FindFolders();
    if (options.where) {
      std::puts(folders.save.substr(0, folders.save.size() - 1).c_str());
      return 0;
    }
    const SaveFolder save{folders.save, folders.save != folders.game};
    if (save.player_folder) {
      std::fprintf(stderr, "driftelle: %s\n", SaveFolderNotice(save, folders.game).c_str());
      // Before the default data is copied in, which would block it.
      shell::CarryOverSourceInstallSave(folders.save, shell::HomeFolder(), std::cerr);
    }
    TForm1 form(folders.game);
    form.SetSaveFolder(save.path);
    plat::SdlFrontend frontend("Driftelle", form.window,
                               plat::DisplayOptions{options.scale, options.fullscreen});
    // A run may pause from its start until the title panel shows again.
    frontend.SetPauseGate([&form] { return !form.start_box.visible(); });
    frontend.SetMixer(&form.WaveMix1);
    SetWindowIcon(frontend, folders.game);

    // One copy per save folder: the last to close would win, and the
    // other's runs would vanish.
    plat::FileLock lock;
    try {
      lock = OpenSaveFolder(save, folders.game);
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
    // The loop ends once a close has saved: nothing is left to write.
    frontend.Run();
    plat::DisarmLifeline();
    form.FormDestroy();
  } catch (const std::exception& e) {
    // A fatal error after start-up (a window that can no longer be drawn)
    // still writes the save, with no further call to the display.
    plat::RunLifeline();
    std::fprintf(stderr, "driftelle: %s\n", e.what());
    plat::ShowFatalErrorBox("Driftelle", e.what());
    return 1;
  }
  return 0;
}
