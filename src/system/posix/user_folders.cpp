#include "system/user_folders.h"

#include <pwd.h>
#include <unistd.h>

namespace plat {

std::string AccountHomeFolder() {
  const passwd* pw = ::getpwuid(::getuid());
  if (pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  return "";
}

}  // namespace plat
