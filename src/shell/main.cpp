// The program entry: the command line, one window, its event loop, then the
// release.
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "persist/save_data.h"
#include "persist/save_folder.h"
#include "platform/app.h"
#include "platform/files.h"
#include "platform/icon.h"
#include "platform/lifeline.h"
#include "platform/picture.h"
#include "platform/sdl_services.h"
#include "shell/folders.h"
#include "shell/game_window.h"
#include "shell/options.h"
#include "shell/playback.h"
#include "shell/recorder.h"
#include "shell/replay_script.h"
#include "shell/trace.h"

namespace {

// The size of the desktop icon that window managers ask for most; they
// scale it for the task bar and the window switcher.
constexpr int kWindowIconSize = 48;

// Well above an hour's recording, and far below what would hurt to hold.
constexpr std::size_t kRecordingCap = 64u << 20;

// A missing or broken sprite leaves the window with the desktop's default
// icon, as the game itself goes on with an empty sprite.
void SetWindowIcon(plat::SdlFrontend& frontend, const std::string& game_folder) {
  try {
    const plat::Bitmap sprite = plat::LoadBmp(game_folder + "cg/my.bmp");
    if (!sprite.empty()) frontend.SetIcon(plat::MakeIcon(sprite, kWindowIconSize));
  } catch (const std::exception&) {
  }
}

void Notice(const std::string& text) { std::fprintf(stderr, "driftelle: %s\n", text.c_str()); }

// The files that --trace and --record name, made before the window opens so
// that a path that cannot be written is refused at once.
struct OutputFiles {
  std::optional<plat::AppendFile> trace;
  std::optional<plat::AppendFile> record;
};

// The window's trace on `frontend`'s clock, into `file`; a trace that can no
// longer be written stops, said once, and the game goes on.
std::unique_ptr<replay::Trace> MakeTrace(plat::AppendFile* file, plat::Frontend& frontend) {
  if (!file) return nullptr;
  auto trace = std::make_unique<replay::Trace>(
      [file](const std::string& line) { file->Write(line); }, frontend.clock());
  replay::Trace* t = trace.get();
  trace->on_failure = [t] { Notice(t->failure() + "; the trace stops here"); };
  frontend.on_message = [t](const std::string& text) { t->Message(text); };
  return trace;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --play FILE: the recording on screen at its own pace. Its inputs are all
// queued on the schedule before start-up, as driftelle-replay queues them;
// the player's keys and presses are not heard. Its `file` lines stand in for
// the save, so no save, record or lock file is read or written. At its end
// (its `end`, or the program's end within it) the schedule stops and the
// window stays on the last picture until it is closed.
int Watch(const shell::GameOptions& options, OutputFiles& outputs) {
  replay::Script script;
  try {
    script = replay::ParseScript(plat::ReadRegularFile(options.play, kRecordingCap, "a recording"));
  } catch (const plat::FileError& e) {
    Notice(e.what());
    return 2;
  } catch (const replay::ScriptError& e) {
    Notice(options.play + ": " + e.what());
    return 2;
  }

  const shell::Folders folders = shell::FindFolders();
  TForm1 form(folders.game);
  // Only named in messages, as the recorded game named its own.
  form.SetSaveFolder(folders.save);
  const std::string name = BaseName(options.play);
  plat::SdlFrontend frontend("Driftelle: playing " + name, form.window,
                             plat::DisplayOptions{options.scale, options.fullscreen});
  frontend.IgnorePlayerInput();
  // Watching pauses too (P, or another program taking the focus), while a
  // run is shown.
  frontend.SetPauseGate([&form] { return !form.start_box.visible(); });
  frontend.SetMixer(&form.WaveMix1);
  SetWindowIcon(frontend, folders.game);

  std::unique_ptr<replay::Trace> trace = MakeTrace(outputs.trace ? &*outputs.trace : nullptr, frontend);
  form.SetObserver(trace.get());

  bool ended = false;
  const auto end_of_play = [&] {
    if (ended) return;
    ended = true;
    plat::Scheduler& schedule = frontend.schedule();
    // Nothing more runs, not even the rest of this instant: as the program
    // ended, but with the window still shown.
    schedule.RemoveTimers();
    schedule.TakeWindowInputs();
    frontend.SetTitle("Driftelle: " + name + " (ended)");
    if (trace) trace->Exit(std::min(schedule.NowMs(), script.end));
  };
  form.Watch({shell::SeedFileSource(script), end_of_play});
  for (const replay::Command& c : script.commands) {
    if (const auto input = shell::ScriptInput(c, form)) frontend.schedule().Post(c.t, *input);
  }
  // Past the script's end everything due by it has run; its end closes the
  // window as a close would.
  frontend.schedule().on_instant = [&](std::int64_t t) {
    if (t > script.end && !ended) form.Close();
  };

  form.Create(frontend, script.seed, /*audio_capture=*/false);
  if (trace) trace->Start();
  frontend.Run();
  form.FormDestroy();
  // The player closed the window before the recording's end.
  if (trace && !ended) trace->Exit();
  return 0;
}

// Opens the recording of this game beside the save, replaced at each start;
// a folder that takes no file leaves the game unrecorded there.
std::vector<plat::AppendFile> RecordingFiles(const std::string& save_folder, OutputFiles& outputs) {
  std::vector<plat::AppendFile> files;
  try {
    files.push_back(plat::AppendFile::Create(save_folder + "dat/last.rec"));
  } catch (const std::exception& e) {
    Notice(std::string(e.what()) + "; this game is not kept as dat/last.rec");
  }
  if (outputs.record) files.push_back(std::move(*outputs.record));
  return files;
}

int PlayGame(const shell::GameOptions& options, OutputFiles& outputs) {
  const shell::Folders folders = shell::FindFolders();
  const SaveFolder save{folders.save, folders.save != folders.game};
  if (save.player_folder) {
    Notice(SaveFolderNotice(save, folders.game));
    // Before the default data is copied in, which would block it.
    shell::CarryOverSourceInstallSave(folders.save, HomeFolder(), std::cerr);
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
    Notice(std::string(e.what()) + "; going on without the lock");
  }

  // Every game is written down as it goes; the lock is ours by now.
  shell::Recorder recorder(RecordingFiles(save.path, outputs), save.path + "dat/best.rec",
                           frontend.clock());
  recorder.on_failure = Notice;
  std::unique_ptr<replay::Trace> trace = MakeTrace(outputs.trace ? &*outputs.trace : nullptr, frontend);
  ObserverList observers;
  if (trace) observers.Add(*trace);
  observers.Add(recorder);
  form.SetObserver(&observers);
  frontend.schedule().on_input_handled = [&](std::int64_t t, const plat::InputEvent& e) {
    recorder.Input(t, e, frontend.box_open());
  };

  // Closing the terminal or losing the display must not lose the run.
  plat::CloseWindowOnHangup();
  plat::ArmLifeline("driftelle", [folder = save.path] { WriteSaveData(folder); });
  plat::WatchDisplayConnection();

  const std::uint32_t seed = plat::UtcMillisecondsOfDay();
  recorder.Begin(seed, shell::VersionLine("driftelle"));
  form.Create(frontend, seed, /*audio_capture=*/false);
  if (trace) trace->Start();
  // The loop ends once a close has saved: nothing is left to write.
  frontend.Run();
  plat::DisarmLifeline();
  recorder.End(frontend.clock().NowMs());
  form.FormDestroy();
  if (trace) trace->Exit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The game plays on SDL's audio device, and its own SDL serves the rare
  // picture and sound files that the platform's decoders leave to SDL.
  plat::UseSdlServices();
  plat::IgnoreBrokenPipes();
  const auto table = shell::GameOptionTable();
  shell::GameOptions options;
  try {
    options = shell::ParseOptions(table, std::vector<std::string>(argv + 1, argv + argc));
    if (!options.play.empty() && !options.record.empty()) {
      throw shell::OptionError("--record and --play cannot be used together");
    }
  } catch (const shell::OptionError& e) {
    Notice(e.what());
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

  if (options.where) {
    try {
      const std::string save = shell::FindFolders().save;
      std::puts(save.substr(0, save.size() - 1).c_str());
      return 0;
    } catch (const std::exception& e) {
      Notice(e.what());
      return 1;
    }
  }

  OutputFiles outputs;
  try {
    if (!options.trace.empty()) outputs.trace = plat::AppendFile::Create(options.trace);
    if (!options.record.empty()) outputs.record = plat::AppendFile::Create(options.record);
  } catch (const plat::FileError& e) {
    Notice(e.what());
    return 1;
  }

  try {
    if (!options.play.empty()) return Watch(options, outputs);
    return PlayGame(options, outputs);
  } catch (const std::exception& e) {
    // A fatal error after start-up (a window that can no longer be drawn)
    // still writes the save, with no further call to the display.
    if (options.play.empty()) plat::RunLifeline();
    Notice(e.what());
    plat::ShowFatalErrorBox("Driftelle", e.what());
    return 1;
  }
}
