// A replay script run against the window: what the replay tool and a
// recording watched on screen share.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/scheduler.h"
#include "shell/game_window.h"
#include "shell/replay_script.h"

namespace shell {

// The input a command gives the window; nullopt for a snapshot, which is
// no input.
std::optional<plat::InputEvent> ScriptInput(const replay::Command& c, const TForm1& form);

// The script's `file` lines as the bytes a watched start-up reads, by name;
// nullopt for a file the script does not carry.
std::function<std::optional<std::string>(const std::string& name)> SeedFileSource(
    const replay::Script& script);

}  // namespace shell
