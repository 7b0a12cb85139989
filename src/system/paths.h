// Where the program lives: every game path is formed from this folder.
#pragma once

#include <string>

namespace plat {
// The folder that holds the running executable, ending in '/'.
std::string ExecutableFolder();

// A path as this system writes it for people to read or paste: the game
// forms every path with '/', which Windows' Explorer and Command Prompt
// show with backslashes. The same path elsewhere.
std::string PathForPeople(const std::string& path);
}  // namespace plat
