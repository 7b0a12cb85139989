#include "system/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace plat {

std::string AccountHomeFolder() {
  const passwd* pw = ::getpwuid(::getuid());
  if (pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  return "";
}

// The XDG rule, which needs no call of the system's, is the save folder's
// own (persist/save_folder.cpp).
std::string ApplicationDataFolder() { return ""; }

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace plat
