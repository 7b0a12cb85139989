// A replay script run against the window: what the replay tool and a
// recording watched on screen share.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "toolkit/scheduler.h"
#include "shell/game_window.h"
#include "shell/replay_script.h"

namespace shell {

// The input a command gives the window; nullopt for a snapshot, which is
// no input.
std::optional<plat::InputEvent> ScriptInput(const replay::Command& c, const TForm1& form);

// The script's `file` lines as the bytes a watched start-up reads, by name;
// nullopt for a file the script does not carry. The script must outlive
// the function: its bytes are read in place, not copied.
std::function<std::optional<std::string>(const std::string& name)> SeedFileSource(
    const replay::Script& script);

// Hands a script's inputs to the schedule as it comes to them, rather than
// all of them at once: the schedule then holds a few inputs, not millions.
// It runs exactly as if every input had been posted before start-up. The
// next input still to come is always queued, so the schedule stops at its
// instant, and a box that opens sees whether a dismiss comes next; so are
// those due by the instant after the one the schedule stands at, up to a
// few dozen (each one handled brings the next).
//
// It takes the schedule's `on_instant` and `on_input_handled`, calling on
// to what they held before. Both the feed and the script must outlive the
// schedule's runs.
class ScriptFeed {
 public:
  ScriptFeed(const replay::Script& script, const TForm1& form, plat::Scheduler& schedule);
  ScriptFeed(const ScriptFeed&) = delete;
  ScriptFeed& operator=(const ScriptFeed&) = delete;

  // Called with the command's index as each input of the script is handled,
  // just before the window gets it.
  std::function<void(std::size_t command)> on_command_handled;

  // Posts nothing more: the program has ended, or the watch has.
  void Stop() {
    stopped_ = true;
    queued_.clear();
  }

 private:
  // At most this many inputs are queued ahead, however many share an instant.
  static constexpr std::size_t kAhead = 64;
  void Fill(std::int64_t now);
  void Post(std::size_t i, const plat::InputEvent& e);

  const replay::Script& script_;
  const TForm1& form_;
  plat::Scheduler& schedule_;
  std::size_t next_ = 0;  // the first command not yet looked at
  // The script's inputs posted and not yet handled, oldest first.
  struct Queued {
    std::size_t command;
    plat::InputEvent event;
  };
  std::deque<Queued> queued_;
  bool stopped_ = false;
};

}  // namespace shell
