// The program entry: the command line, one window, its event loop, then the
// release.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "persist/save_data.h"
#include "persist/save_folder.h"
#include "desktop/sdl_frontend.h"
#include "toolkit/app.h"
#include "system/files.h"
#include "toolkit/icon.h"
#include "desktop/system_box.h"
#include "system/lifeline.h"
#include "system/output_file.h"
#include "system/paths.h"
#include "system/program.h"
#include "toolkit/picture.h"
#include "desktop/sdl_entry.h"
#include "desktop/sdl_services.h"
#include "shell/folders.h"
#include "shell/game_window.h"
#include "shell/options.h"
#include "shell/output_paths.h"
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

// The files that --trace and --record name. They are checked before the
// window opens (RefusedOutput) but opened only once the save folder's lock is
// held and start-up has read everything, so that a start that ends early (a
// second copy, a fatal error) touches neither.
struct OutputFiles {
  std::string trace_path;
  std::string record_path;
  std::optional<plat::OutputFile> trace;
};

// The trace's lines until its file is opened, then the file itself.
class TraceSink {
 public:
  void Write(const std::string& line) {
    if (file_) {
      file_->Write(line);
    } else {
      pending_ += line;
    }
  }
  // Writes what start-up traced so far, then every line as it comes.
  void Attach(plat::OutputFile& file) {
    file_ = &file;
    std::string pending;
    pending.swap(pending_);
    file_->Write(pending);
  }

 private:
  plat::OutputFile* file_ = nullptr;
  std::string pending_;
};

// The window's trace on `frontend`'s clock, into `sink`; a trace that can no
// longer be written stops, said once, and the game goes on.
std::unique_ptr<replay::Trace> MakeTrace(TraceSink* sink, plat::Frontend& frontend) {
  if (!sink) return nullptr;
  auto trace = std::make_unique<replay::Trace>(
      [sink](const std::string& line) { sink->Write(line); }, frontend.clock());
  replay::Trace* t = trace.get();
  trace->on_failure = [t] { Notice(t->failure() + "; the trace stops here"); };
  frontend.on_message = [t](const std::string& text) { t->Message(text); };
  return trace;
}

// Opens --trace and --record once start-up is done. The files are checked
// again, since start-up may have made some (the player's folder, last.rec).
// Returns false, said on standard error, when one cannot be used.
bool OpenOutputs(const shell::OutputPaths& paths, OutputFiles& outputs, TraceSink& sink,
                 shell::Recorder* recorder) {
  if (const auto refused = shell::RefusedOutput(paths)) {
    Notice(*refused);
    return false;
  }
  try {
    if (!outputs.trace_path.empty()) {
      outputs.trace = plat::OutputFile::Create(outputs.trace_path);
      sink.Attach(*outputs.trace);
    }
    if (!outputs.record_path.empty() && recorder) {
      recorder->AddOutput(plat::OutputFile::Create(outputs.record_path));
    }
  } catch (const plat::FileError& e) {
    Notice(e.what());
    return false;
  }
  return true;
}

// Gives a reader of a pipe a moment to take the last lines; what it leaves
// is said.
void CloseTrace(OutputFiles& outputs) {
  if (!outputs.trace) return;
  try {
    outputs.trace->Close();
  } catch (const std::exception& e) {
    Notice(e.what());
  }
}

shell::OutputPaths PathsOf(const shell::GameOptions& options, const shell::Folders& folders) {
  return {options.trace, options.record, options.play, folders.game, folders.save};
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

  TraceSink sink;
  std::unique_ptr<replay::Trace> trace =
      MakeTrace(outputs.trace_path.empty() ? nullptr : &sink, frontend);
  form.SetObserver(trace.get());

  // The recording's inputs, handed to the schedule as it comes to them.
  std::optional<shell::ScriptFeed> feed;
  bool ended = false;
  const auto end_of_play = [&] {
    if (ended) return;
    ended = true;
    plat::Scheduler& schedule = frontend.schedule();
    // Nothing more runs, not even the rest of this instant: as the program
    // ended, but with the window still shown.
    schedule.RemoveTimers();
    schedule.TakeWindowInputs();
    feed->Stop();
    frontend.SetTitle("Driftelle: " + name + " (ended)");
    if (trace) trace->Exit(std::min(schedule.NowMs(), script.end));
  };
  form.Watch({shell::SeedFileSource(script), end_of_play});
  // Past the script's end everything due by it has run; its end closes the
  // window as a close would.
  frontend.schedule().on_instant = [&](std::int64_t t) {
    if (t > script.end && !ended) form.Close();
  };
  // Reached even where no timer would wake the loop (a box open after the
  // distance limit).
  if (script.end < plat::Scheduler::kForever) frontend.schedule().WakeAt(script.end + 1);
  feed.emplace(script, form, frontend.schedule());

  form.Create(frontend, script.seed, /*audio_capture=*/false);
  if (!OpenOutputs(PathsOf(options, folders), outputs, sink, nullptr)) {
    form.FormDestroy();
    return 2;
  }
  if (trace) trace->Start();
  frontend.Run();
  form.FormDestroy();
  // The player closed the window before the recording's end.
  if (trace && !ended) trace->Exit();
  CloseTrace(outputs);
  return 0;
}

// Opens the recording of this game beside the save, replaced at each start;
// a folder that takes no file leaves the game unrecorded there.
std::vector<plat::OutputFile> RecordingFiles(const std::string& save_folder) {
  std::vector<plat::OutputFile> files;
  try {
    files.push_back(plat::OutputFile::Create(save_folder + "dat/last.rec"));
  } catch (const std::exception& e) {
    Notice(std::string(e.what()) + "; this game is not kept as dat/last.rec");
  }
  return files;
}

int PlayGame(const shell::GameOptions& options, OutputFiles& outputs) {
  const shell::Folders folders = shell::FindFolders();
  const SaveFolder save{folders.save, folders.save != folders.game};
  if (save.player_folder) {
    if (const auto notice = FirstStartNotice(save)) Notice(*notice);
    // Before the default data is copied in, which would block it.
    std::string notices;
    shell::CarryOverSourceInstallSave(folders.save, HomeFolder(), notices);
    std::fputs(notices.c_str(), stderr);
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
  SaveFolderLock lock;
  bool folder_made = true;
  try {
    lock = OpenSaveFolder(save, folders.game);
  } catch (const std::exception& e) {
    // The player's folder cannot be made: nothing can be saved in it, and
    // the save at close says why, in a box.
    Notice(std::string(e.what()) + "; going on without the lock");
    folder_made = false;
  }
  if (lock.state() == SaveFolderLock::State::kInUse) {
    frontend.MessageBox("Driftelle is already running with its save in " + save.path +
                        ".\n\nOnly one copy can play at a time; this one ends now.");
    return 1;
  }
  if (folder_made && lock.state() == SaveFolderLock::State::kRefused) {
    frontend.MessageBox("Driftelle cannot lock its save in " + save.path + ":\n\n" +
                        lock.message() +
                        "\n\nWithout the lock a second copy could play the same save and"
                        "\nlose its runs; this one ends now.");
    return 1;
  }
  // A lock file put aside, or a file system without locks.
  for (std::size_t from = 0; from < lock.message().size();) {
    std::size_t to = lock.message().find('\n', from);
    if (to == std::string::npos) to = lock.message().size();
    if (lock.held()) Notice(lock.message().substr(from, to - from));
    from = to + 1;
  }

  // Every game is written down as it goes; the lock is ours by now.
  shell::Recorder recorder(RecordingFiles(save.path), save.path + "dat/best.rec",
                           frontend.clock());
  recorder.on_failure = Notice;
  TraceSink sink;
  std::unique_ptr<replay::Trace> trace =
      MakeTrace(outputs.trace_path.empty() ? nullptr : &sink, frontend);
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
  if (!OpenOutputs(PathsOf(options, folders), outputs, sink, &recorder)) {
    // Nothing has been played yet: the save stays as start-up found it.
    plat::DisarmLifeline();
    form.FormDestroy();
    return 2;
  }
  if (trace) trace->Start();
  // The loop ends once a close has saved: nothing is left to write.
  frontend.Run();
  plat::DisarmLifeline();
  recorder.End(frontend.clock().NowMs());
  form.FormDestroy();
  if (trace) trace->Exit();
  CloseTrace(outputs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The game plays on SDL's audio device, and its own SDL serves the rare
  // picture and sound files that the platform's decoders leave to SDL.
  plat::UseSdlServices();
  plat::IgnoreBrokenPipes();
  // A trace or help text on standard output is the same bytes everywhere.
  plat::UseBinaryStandardStreams();
  const auto table = shell::GameOptionTable();
  shell::GameOptions options;
  try {
    options = shell::ParseOptions(table, plat::ProgramArguments(argc, argv));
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
      std::puts(plat::PathForPeople(save.substr(0, save.size() - 1)).c_str());
      return 0;
    } catch (const std::exception& e) {
      Notice(e.what());
      return 1;
    }
  }

  // An output that would land on a file of the game or of the save is
  // refused before any window.
  OutputFiles outputs{options.trace, options.record, std::nullopt};
  if (!options.trace.empty() || !options.record.empty()) {
    try {
      if (const auto refused = shell::RefusedOutput(PathsOf(options, shell::FindFolders()))) {
        Notice(*refused);
        return 2;
      }
    } catch (const std::exception& e) {
      Notice(e.what());
      return 1;
    }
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
