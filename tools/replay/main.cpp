// driftelle-replay: runs the game window headless on a virtual clock from a
// script of inputs and prints what happened as JSON lines.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "persist/save_folder.h"
#include "toolkit/app.h"
#include "system/files.h"
#include "audio/mixer.h"
#include "system/paths.h"
#include "system/program.h"
#include "toolkit/picture.h"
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
  std::string root;  // ends in '/'; empty: a fresh copy of the game's own files
  std::string script_path;
  bool help = false;
  bool version = false;
};

constexpr const char kUsage[] =
    "usage: driftelle-replay [--root DIR] SCRIPT\n"
    "       driftelle-replay --help | --version\n";

constexpr const char kHelp[] =
    "\n"
    "Runs the game headless on a virtual clock from the replay script SCRIPT\n"
    "(a file, or - for standard input) and prints what happened as JSON lines.\n"
    "\n"
    "  --root DIR  play in DIR, which stands for the game's folder: DIR/cg,\n"
    "              DIR/dat and DIR/記録.txt are used as the game uses its own.\n"
    "              DIR's save is replaced by the script's file lines and\n"
    "              written by its close, as the game's own close writes it.\n"
    "              Without --root the replay plays in a fresh temporary copy\n"
    "              of the game's pictures, waves and default data, removed at\n"
    "              the end: no save of a player's is read or written.\n"
    "  --help      print this and end\n"
    "  --version   print the version and end\n"
    "\n"
    "Snapshots are written under the working folder, never through a symbolic\n"
    "link. Exit status: 0 when the script ran, 1 when the run could not be\n"
    "carried out as written, 2 for a script that does not parse or a wrong\n"
    "command line.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

std::optional<Options> ParseArguments(const std::vector<std::string>& argv) {
  Options o;
  bool root_given = false;
  const std::size_t argc = argv.size();
  for (std::size_t i = 0; i < argc; ++i) {
    const std::string& arg = argv[i];
    if (arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--root") {
      if (++i >= argc || argv[i].empty()) return std::nullopt;
      o.root = argv[i];
      root_given = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return std::nullopt;  // no such option
    } else if (o.script_path.empty()) {
      o.script_path = arg;
    } else {
      return std::nullopt;
    }
  }
  if (o.help || o.version) return argc == 1 ? std::optional<Options>(o) : std::nullopt;
  if (o.script_path.empty()) return std::nullopt;
  if (root_given && o.root.back() != '/') o.root += '/';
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

// Where the game's own pictures, waves and default data are: the data folder
// of an installed game; else a defaults/ folder beside the tool, as the
// Windows zip carries one; else the generator's copy beside the build's
// game folder. Never the game folder's dat/, which holds whoever played.
std::string DefaultDataFolder() {
  if (shell::IsSystemInstall()) return shell::GameFolder();
  const std::string beside = plat::ExecutableFolder() + "defaults/";
  if (!plat::NamesIn(beside + "dat").empty()) return beside;
  return plat::ExecutableFolder() + "../defaults/";
}

// The temporary root's path, for a signal that ends the tool.
char own_root_path[4096];

// SIGINT, SIGTERM, SIGHUP, or SIGPIPE from a trace reader gone: the root
// goes, then the signal ends the tool as it would have.
extern "C" void RemoveOwnRootAndEnd(int signal) {
  plat::RemoveTreeInHandler(own_root_path);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

#ifdef _WIN32
// Windows raises these two alone (Ctrl+C, Ctrl+Break); a reader gone shows
// as a failed write.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM};
#else
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
#endif

// A root of the replay's own: a fresh copy of the default data, removed
// with the object, whatever the run's end, a signal's included.
class TemporaryRoot {
 public:
  TemporaryRoot() {
    const std::string from = DefaultDataFolder();
    if (plat::NamesIn(from + "dat").empty()) {
      throw RunError(from + "dat: no default data to play with; name a root with --root DIR");
    }
    path_ = plat::MakeTemporaryFolder("driftelle-replay-");
    try {
      for (const char* sub : {"cg", "dat"}) {
        plat::MakeFolders(path_ + sub);
        for (const std::string& name : plat::NamesIn(from + sub)) {
          const std::string bytes =
              plat::ReadRegularFile(from + sub + "/" + name, kFileCap, "a game file");
          plat::WriteFileAtomically(path_ + sub + "/" + name, bytes, plat::WriteOptions{false});
        }
      }
    } catch (const std::exception& e) {
      plat::RemoveTree(path_);
      throw RunError(std::string("cannot copy the default data: ") + e.what());
    }
    // A signal the caller ignores (nohup, a SIGPIPE turned into EPIPE) stays
    // ignored.
    if (path_.size() < sizeof own_root_path) {
      std::memcpy(own_root_path, path_.c_str(), path_.size() + 1);
      for (const int signal : kEndingSignals) {
#ifdef _WIN32
        // No sigaction: the handler in place is the one signal() replaces.
        const auto before = std::signal(signal, RemoveOwnRootAndEnd);
        if (before == SIG_DFL) {
          caught_.push_back(signal);
        } else if (before != SIG_ERR) {
          std::signal(signal, before);
        }
#else
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
          std::signal(signal, RemoveOwnRootAndEnd);
          caught_.push_back(signal);
        }
#endif
      }
    }
  }
  ~TemporaryRoot() {
    for (const int signal : caught_) std::signal(signal, SIG_DFL);
    plat::RemoveTree(path_);
  }
  TemporaryRoot(const TemporaryRoot&) = delete;
  TemporaryRoot& operator=(const TemporaryRoot&) = delete;
  const std::string& path() const { return path_; }

 private:
  // Far above any picture or wave the game ships.
  static constexpr std::size_t kFileCap = 64u << 20;
  std::string path_;
  std::vector<int> caught_;  // the signals that remove the root
};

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
  Replay(const std::string& root, const replay::Script& script)
      : root_(root),
        script_(script),
        trace_(WriteStandardOutput, frontend_.clock()),
        form_(root, &trace_) {}

  void Run() {
    frontend_.on_message = [this](const std::string& t) { trace_.Message(t); };
    // Nothing is worth running once the trace cannot be written.
    trace_.on_failure = [this] { frontend_.Quit(); };
    frontend_.box_waits = [this] { return NextCommandIsDismiss(); };
    frontend_.schedule().on_instant = [this](std::int64_t t) { HearTime(t); };
    feed_.emplace(script_, form_, frontend_.schedule());
    feed_->on_command_handled = [this](std::size_t command) { next_input_ = command + 1; };
    next_snapshot_ = NextSnapshot(0);
    TakeLock();
    WriteSeedFiles();
    // A replay's saves at a run's end are rewritten at the close anyway.
    form_.sync_run_end_save = false;

    form_.Create(frontend_, script_.seed, /*audio_capture=*/true);
    trace_.Start();
    for (; next_snapshot_ < script_.commands.size();
         next_snapshot_ = NextSnapshot(next_snapshot_ + 1)) {
      const replay::Command& c = script_.commands[next_snapshot_];
      if (!AdvanceTo(c.t)) return Finish();
      WriteSnapshot(c);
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

  // The first snapshot command from `i` on, or the number of commands.
  std::size_t NextSnapshot(std::size_t i) const {
    while (i < script_.commands.size() &&
           script_.commands[i].action != replay::Action::Snapshot) {
      ++i;
    }
    return i;
  }

  // Whether the script's next command still to run is a dismiss, so that a
  // box opening now waits for it. Inputs and snapshots each run in file
  // order, so the first command not yet run is the earlier of the next
  // input and the next snapshot.
  bool NextCommandIsDismiss() const {
    const auto& commands = script_.commands;
    std::size_t i = next_input_;
    while (i < commands.size() && commands[i].action == replay::Action::Snapshot) ++i;
    i = std::min(i, next_snapshot_);
    return i < commands.size() && commands[i].action == replay::Action::Dismiss;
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
    const std::string& file = script_.SnapshotFile(c);
    plat::Bitmap fb;
    form_.window.Composite(fb);
    try {
      // Written atomically under the working folder, never through a
      // symbolic link, and never in place of a device or a folder.
      plat::WriteFileUnder(file, plat::PngBytes(file, fb));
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
  std::optional<shell::ScriptFeed> feed_;
  // The first input command not yet handled (snapshots are skipped over),
  // and the snapshot command still to be written.
  std::size_t next_input_ = 0;
  std::size_t next_snapshot_ = 0;
  std::uint64_t frames_done_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // The trace is bytes, "\n" ending each line on every system.
  plat::UseBinaryStandardStreams();
  const std::optional<Options> options = ParseArguments(plat::ProgramArguments(argc, argv));
  if (!options) return Usage();
  if (options->version) {
    std::puts(shell::VersionLine("driftelle-replay").c_str());
    return 0;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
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
    std::optional<TemporaryRoot> own_root;
    if (options->root.empty()) own_root.emplace();
    Replay(own_root ? own_root->path() : options->root, script).Run();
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
