// The player's account on this system, for where the save may live.
#pragma once

#include <string>

namespace plat {

// The home folder that the system's account records give this user, as an
// absolute path; empty when there is none.
std::string AccountHomeFolder();

}  // namespace plat
