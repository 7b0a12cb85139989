// The player's account on this system, for where the save may live.
#pragma once

#include <optional>
#include <string>

namespace plat {

// The home folder that the system's account records give this user, as an
// absolute path; empty when there is none.
std::string AccountHomeFolder();

// The folder in which the system keeps its users' programs' own data, when
// it names one (Windows: the roaming application data folder, %APPDATA%),
// as an absolute path; empty where the program's own rule decides
// (XDG_DATA_HOME and the home folder on Linux and its kin).
std::string ApplicationDataFolder();

// The environment variable `name` as UTF-8; nothing when it is unset.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace plat
