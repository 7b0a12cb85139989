/*
 * Finds the folder the running executable lies in, written with forward slashes, and turns such
 * paths back to backslashes for showing to people.
 */
#include "system/paths.h"

#include "system/windows/win32.h"

#include <stdexcept>
#include <string>

#include "system/files.h"

namespace plat {

std::string ExecutableFolder() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      throw std::runtime_error("the executable's path: cannot read: " +
                               FileCause(win::LastErrno()));
    }
    // A path that filled the buffer may have been cut short.
    if (n < buf.size()) {
      buf.resize(n);
      const std::string path = win::PathFromSystem(buf);
      // The last slash stays, so a file name can be appended directly: "C:/Games/a.exe" gives
      // "C:/Games/". Without a slash, npos + 1 wraps to 0 and the result is empty.
      return path.substr(0, path.rfind('/') + 1);
    }
    buf.resize(buf.size() * 2);
  }
}

std::string PathForPeople(const std::string& path) {
  std::string shown = path;
  for (char& c : shown) {
    if (c == '/') c = '\\';
  }
  return shown;
}

}  // namespace plat
