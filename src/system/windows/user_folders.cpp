#include "system/user_folders.h"

#include "system/windows/win32.h"

// The known folders' identifiers are defined here rather than taken from
// uuid.lib.
#include <initguid.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <optional>
#include <string>

namespace plat {
namespace {

// A known folder of this user's as an absolute path with forward slashes;
// else the environment variable that names it; else empty.
std::string KnownFolder(REFKNOWNFOLDERID id, const wchar_t* variable) {
  wchar_t* path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) {
    out = win::PathFromSystem(path);
  }
  ::CoTaskMemFree(path);
  if (out.empty()) {
    const DWORD n = ::GetEnvironmentVariableW(variable, nullptr, 0);
    if (n > 1) {
      std::wstring value(n, L'\0');
      const DWORD got = ::GetEnvironmentVariableW(variable, value.data(), n);
      if (got > 0 && got < n) {
        value.resize(got);
        out = win::PathFromSystem(value);
      }
    }
  }
  if (!win::IsAbsolute(out) || win::RootLength(out) < 2) return "";
  return out;
}

}  // namespace

std::string AccountHomeFolder() { return KnownFolder(FOLDERID_Profile, L"USERPROFILE"); }

std::string ApplicationDataFolder() {
  return KnownFolder(FOLDERID_RoamingAppData, L"APPDATA");
}

// Wide, as the C library's getenv would give the ANSI code page's bytes.
std::optional<std::string> EnvironmentValue(const char* name) {
  const std::wstring wide_name = win::Widen(name);
  const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
  if (got >= n) return std::nullopt;
  value.resize(got);
  return win::Narrow(value);
}

}  // namespace plat
