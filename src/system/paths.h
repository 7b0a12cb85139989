// Where the program lives: every game path is formed from this folder.
#pragma once

#include <string>

namespace plat {
// The folder that holds the running executable, ending in '/'.
std::string ExecutableFolder();
}  // namespace plat
