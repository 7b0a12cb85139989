// driftelle-replay: runs the game window headless on a virtual clock from a
// script of inputs and prints what happened as JSON lines.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "game/game_state.h"
#include "persist/save_folder.h"
#include "platform/app.h"
#include "platform/paths.h"
#include "platform/picture.h"
#include "script.h"
#include "shell/folders.h"
#include "shell/game_window.h"
#include "shell/options.h"
#include "trace.h"

namespace {

plat::MouseButton ToButton(int b) {
  return b == 1 ? plat::MouseButton::Right
                : b == 2 ? plat::MouseButton::Middle : plat::MouseButton::Left;
}

int Usage() {
  std::fprintf(stderr, "usage: driftelle-replay [--root DIR] SCRIPT | --version\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts(shell::VersionLine("driftelle-replay").c_str());
    return 0;
  }
  std::string root;
  std::string script_path;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0) {
      if (++i >= argc) return Usage();
      root = argv[i];
    } else if (script_path.empty()) {
      script_path = argv[i];
    } else {
      return Usage();
    }
  }
  if (script_path.empty()) return Usage();
  if (root.empty() && shell::IsSystemInstall()) {
    // The installed game's folders belong to the system, not to a replay.
    std::fprintf(stderr, "driftelle-replay: --root DIR is needed for the installed game\n");
    return 2;
  }
  if (root.empty()) root = plat::ExecutableFolder();
  if (root.back() != '/') root += '/';

  std::string text;
  if (script_path == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    text = all.str();
  } else {
    std::ifstream in(script_path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "driftelle-replay: %s: cannot open: %s\n",
                   script_path.c_str(), std::strerror(errno));
      return 2;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }

  replay::Script script;
  try {
    script = replay::ParseScript(text);
  } catch (const replay::ScriptError& e) {
    std::fprintf(stderr, "driftelle-replay: %s: %s\n", script_path.c_str(), e.what());
    return 2;
  }

  // The root's save is the game's own when the game runs from it.
  plat::FileLock lock;
  try {
    lock = LockSaveFolder(root);
    if (!lock.held()) {
      std::fprintf(stderr, "driftelle-replay: %s: the save is in use by a running game\n",
                   root.c_str());
      return 1;
    }
  } catch (const plat::FileError&) {
    // A root without a writable dat/ cannot save either; the close says so.
  }

  plat::HeadlessFrontend frontend;
  plat::VirtualClock& clock = frontend.virtual_clock();
  replay::Trace trace(std::cout, clock);
  frontend.on_message = [&trace](const std::string& t) { trace.Message(t); };

  TForm1 form(root, &trace);
  form.sync_run_end_save = false;
  form.Create(frontend, script.seed, /*audio_capture=*/true);
  trace.Start();

  bool ended = false;
  auto check_end = [&] {
    if (!ended && frontend.quit_requested()) ended = true;
    return ended;
  };

  std::size_t next = 0;
  std::int64_t t = 0;
  std::uint64_t frames_done = 0;
  const auto& cmds = script.commands;
  std::vector<const replay::Command*> snapshots;

  while (!check_end()) {
    clock.Set(t);
    // The mixer hears the virtual time pass: 44.1 frames a millisecond.
    const std::uint64_t frames_due =
        static_cast<std::uint64_t>(t) * plat::kMixRate / 1000;
    if (frames_due > frames_done) {
      form.WaveMix1.Render(nullptr, frames_due - frames_done);
      // Nothing here reads when each wave started; drop the log so that a
      // long replay does not grow.
      form.WaveMix1.TakeEvents();
      frames_done = frames_due;
    }

    snapshots.clear();
    while (next < cmds.size() && cmds[next].t == t && !ended) {
      const replay::Command& c = cmds[next++];
      switch (c.action) {
        case replay::Action::KeyDown:
          form.window.on_key_down(c.key);
          break;
        case replay::Action::KeyUp:
          form.window.on_key_up(c.key);
          break;
        case replay::Action::Press: {
          const plat::Control* control = form.window.Find(c.name);
          const int x = control->ClientLeft() + control->bounds().width / 2;
          const int y = control->ClientTop() + control->bounds().height / 2;
          form.window.MouseDown(x, y, ToButton(c.button));
          break;
        }
        case replay::Action::PressAt:
          form.window.MouseDown(c.x, c.y, ToButton(c.button));
          break;
        case replay::Action::Close:
          form.Close();
          break;
        case replay::Action::Snapshot:
          snapshots.push_back(&c);
          break;
      }
      check_end();
    }
    if (!ended && t > 0 && t % form.Timer1.interval() == 0 && form.Timer1.enabled()) {
      form.Timer1.Fire();
      check_end();
    }
    if (!ended && t > 0 && t % form.Timer2.interval() == 0 && form.Timer2.enabled()) {
      form.Timer2.Fire();
      check_end();
    }
    if (!ended) {
      for (const replay::Command* c : snapshots) {
        plat::Bitmap fb;
        form.window.Composite(fb);
        try {
          plat::SavePng(c->file, fb);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "driftelle-replay: snapshot: %s\n", e.what());
        }
      }
    }
    if (ended) break;
    if (t >= script.end) {
      // The end of the script closes the window as a close would; a window
      // that stays open (a failed save) ends the run all the same.
      form.Close();
      break;
    }

    // The next instant at which anything is due.
    std::int64_t n = script.end;
    if (next < cmds.size() && cmds[next].t < n) n = cmds[next].t;
    const std::int64_t t1 = (t / form.Timer1.interval() + 1) * form.Timer1.interval();
    const std::int64_t t2 = (t / form.Timer2.interval() + 1) * form.Timer2.interval();
    if (form.Timer1.enabled() && t1 < n) n = t1;
    if (form.Timer2.enabled() && t2 < n) n = t2;
    t = n;
  }

  form.FormDestroy();
  trace.Exit();
  return 0;
}
