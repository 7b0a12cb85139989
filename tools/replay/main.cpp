// driftelle-replay: runs the game window headless on a virtual clock from a
// script of inputs and prints what happened as JSON lines.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "persist/save_folder.h"
#include "platform/app.h"
#include "platform/files.h"
#include "platform/mixer.h"
#include "platform/paths.h"
#include "platform/picture.h"
#include "shell/replay_script.h"
#include "shell/folders.h"
#include "shell/game_window.h"
#include "shell/options.h"
#include "shell/playback.h"
#include "shell/trace.h"

namespace {

// A run that could not be carried out as written: one line, status 1.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A root whose save a running game holds: one line naming the root, status 1.
class RootInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A script that cannot be read: one line, status 2, nothing run.
class ScriptUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string root;  // ends in '/'
  std::string script_path;
};

int Usage() {
  std::fprintf(stderr, "usage: driftelle-replay [--root DIR] SCRIPT | --version\n");
  return 2;
}

std::optional<Options> ParseArguments(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0) {
      if (++i >= argc) return std::nullopt;
      o.root = argv[i];
    } else if (o.script_path.empty()) {
      o.script_path = argv[i];
    } else {
      return std::nullopt;
    }
  }
  if (o.script_path.empty()) return std::nullopt;
  if (o.root.empty() && shell::IsSystemInstall()) {
    // The installed game's folders belong to the system, not to a replay.
    throw ScriptUnreadable("--root DIR is needed for the installed game");
  }
  if (o.root.empty()) o.root = plat::ExecutableFolder();
  if (o.root.back() != '/') o.root += '/';
  return o;
}

// Well above an hour's recording, and far below what would hurt to hold.
constexpr std::size_t kScriptCap = 64u << 20;

// The script's text: standard input for "-", else a regular file (a FIFO,
// a device or a folder is refused at once rather than read).
std::string ReadScript(const std::string& path) {
  try {
    if (path == "-") return plat::ReadStandardInput(kScriptCap, "a script");
    return plat::ReadRegularFile(path, kScriptCap, "a script");
  } catch (const plat::FileError& e) {
    throw ScriptUnreadable(e.what());
  }
}

// The trace goes to standard output, flushed a line at a time so that a
// reader of a pipe sees each event as it happens.
void WriteStandardOutput(const std::string& line) {
  errno = 0;
  std::cout << line << std::flush;
  if (std::cout) return;
  const int err = errno;
  throw std::runtime_error(err ? std::strerror(err) : "the output stream failed");
}

// One run of a parsed script against a root.
class Replay {
 public:
  Replay(const Options& options, const replay::Script& script)
      : root_(options.root),
        script_(script),
        trace_(WriteStandardOutput, frontend_.clock()),
        form_(options.root, &trace_) {
    done_.assign(script.commands.size(), false);
  }

  void Run() {
    frontend_.on_message = [this](const std::string& t) { trace_.Message(t); };
    // Nothing is worth running once the trace cannot be written.
    trace_.on_failure = [this] { frontend_.Quit(); };
    frontend_.box_waits = [this] { return NextCommandIsDismiss(); };
    frontend_.schedule().on_instant = [this](std::int64_t t) { HearTime(t); };
    frontend_.schedule().on_input_handled = [this](std::int64_t, const plat::InputEvent&) {
      done_[input_commands_[inputs_handled_++]] = true;
    };
    PostInputs();
    TakeLock();
    WriteSeedFiles();
    // A replay's saves at a run's end are rewritten at the close anyway.
    form_.sync_run_end_save = false;

    form_.Create(frontend_, script_.seed, /*audio_capture=*/true);
    trace_.Start();
    for (std::size_t i = 0; i < script_.commands.size(); ++i) {
      const replay::Command& c = script_.commands[i];
      if (c.action != replay::Action::Snapshot) continue;
      if (!AdvanceTo(c.t)) return Finish();
      WriteSnapshot(c);
      done_[i] = true;
    }
    if (!AdvanceTo(script_.end)) return Finish();
    // The end of the script closes the window as a close would; a window
    // that stays open (a failed save) ends the run all the same.
    form_.Close();
    Finish();
  }

 private:
  // Runs the schedule through `t`; false once the program has ended.
  bool AdvanceTo(std::int64_t t) {
    frontend_.AdvanceTo(t);
    CheckTrace();
    if (frontend_.stray_dismiss() >= 0) {
      throw RunError("at " + std::to_string(frontend_.stray_dismiss()) +
                     ": \"dismiss\" with no box open");
    }
    return !frontend_.quit_requested();
  }

  void Finish() {
    form_.FormDestroy();
    trace_.Exit();
    CheckTrace();
  }

  void CheckTrace() const {
    if (trace_.failed()) throw RunError("cannot write the trace: " + trace_.failure());
  }

  void PostInputs() {
    for (std::size_t i = 0; i < script_.commands.size(); ++i) {
      const replay::Command& c = script_.commands[i];
      if (const auto input = shell::ScriptInput(c, form_)) {
        frontend_.Post(c.t, *input);
        input_commands_.push_back(i);
      }
    }
  }

  // The root's save is the game's own when the game runs from it; the lock
  // is held until the tool ends.
  void TakeLock() {
    lock_ = LockSaveFolder(root_);
    switch (lock_.state()) {
      case SaveFolderLock::State::kInUse:
        throw RootInUse(root_ + ": the save is in use by a running game");
      case SaveFolderLock::State::kRefused:
        throw RootInUse(root_ + ": the save cannot be locked: " + lock_.message());
      case SaveFolderLock::State::kHeld:
      case SaveFolderLock::State::kWithoutLocks:
        // A lock file put aside, or a file system without locks: said, and
        // the replay goes on. A root without a writable dat/ cannot save
        // either; the close says so.
        for (std::size_t from = 0; from < lock_.message().size();) {
          std::size_t to = lock_.message().find('\n', from);
          if (to == std::string::npos) to = lock_.message().size();
          std::fprintf(stderr, "driftelle-replay: %s\n",
                       lock_.message().substr(from, to - from).c_str());
          from = to + 1;
        }
        return;
    }
  }

  // The save as a recording carries it, in place before start-up reads it.
  void WriteSeedFiles() {
    for (const replay::SeedFile& f : script_.files) {
      try {
        plat::WriteFileAtomically(root_ + f.name, f.bytes.data(), f.bytes.size());
      } catch (const std::exception& e) {
        throw RunError(e.what());
      }
    }
  }

  // Whether the script's next command still to run is a dismiss, so that a
  // box opening now waits for it.
  bool NextCommandIsDismiss() const {
    for (std::size_t i = 0; i < done_.size(); ++i) {
      if (!done_[i]) return script_.commands[i].action == replay::Action::Dismiss;
    }
    return false;
  }

  // The mixer hears the virtual time pass: 44.1 frames a millisecond.
  void HearTime(std::int64_t t) {
    const std::uint64_t frames_due = static_cast<std::uint64_t>(t) * plat::kMixRate / 1000;
    if (frames_due <= frames_done_) return;
    form_.WaveMix1.Render(nullptr, frames_due - frames_done_);
    // Nothing here reads when each wave started; drop the log so that a
    // long replay does not grow.
    form_.WaveMix1.TakeEvents();
    frames_done_ = frames_due;
  }

  void WriteSnapshot(const replay::Command& c) {
    plat::Bitmap fb;
    form_.window.Composite(fb);
    try {
      // Written atomically, through a symlink to its target, and never in
      // place of a device or a folder.
      plat::SavePng(c.file, fb);
    } catch (const std::exception& e) {
      throw RunError(std::string("snapshot: ") + e.what());
    }
  }

  std::string root_;
  SaveFolderLock lock_;
  const replay::Script& script_;
  plat::HeadlessFrontend frontend_;
  replay::Trace trace_;
  TForm1 form_;
  // Which commands have run, and for the k-th input posted its command.
  std::vector<bool> done_;
  std::vector<std::size_t> input_commands_;
  std::size_t inputs_handled_ = 0;
  std::uint64_t frames_done_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts(shell::VersionLine("driftelle-replay").c_str());
    return 0;
  }
  std::optional<Options> options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const ScriptUnreadable& e) {
    std::fprintf(stderr, "driftelle-replay: %s\n", e.what());
    return 2;
  }
  if (!options) return Usage();
  const char* const name = options->script_path.c_str();

  replay::Script script;
  try {
    script = replay::ParseScript(ReadScript(options->script_path));
  } catch (const ScriptUnreadable& e) {
    std::fprintf(stderr, "driftelle-replay: %s\n", e.what());
    return 2;
  } catch (const replay::ScriptError& e) {
    std::fprintf(stderr, "driftelle-replay: %s: %s\n", name, e.what());
    return 2;
  }

  try {
    Replay(*options, script).Run();
  } catch (const RunError& e) {
    std::fprintf(stderr, "driftelle-replay: %s: %s\n", name, e.what());
    return 1;
  } catch (const RootInUse& e) {
    std::fprintf(stderr, "driftelle-replay: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    // Start-up itself failed, as without a Japanese font.
    std::fprintf(stderr, "driftelle-replay: %s\n", e.what());
    return 1;
  }
  return 0;
}
