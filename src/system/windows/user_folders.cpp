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

// A path that names a drive or a share, with forward slashes; else empty.
std::string Rooted(std::wstring_view wide) {
  std::string out = win::PathFromSystem(wide);
  if (!win::IsAbsolute(out) || win::RootLength(out) < 2) return "";
  return out;
}

// The environment variable as a rooted path; empty when unset or not one.
std::string VariablePath(const wchar_t* variable) {
  const std::optional<std::wstring> value = win::Environment(variable);
  return value ? Rooted(*value) : "";
}

// A known folder of this user's as a rooted path with forward slashes;
// else empty.
std::string KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) {
    out = Rooted(path);
  }
  ::CoTaskMemFree(path);
  return out;
}

}  // namespace

std::string AccountHomeFolder() {
  const std::string known = KnownFolder(FOLDERID_Profile);
  return known.empty() ? VariablePath(L"USERPROFILE") : known;
}

// %APPDATA% first: it is where the player is told to look (typed into
// Explorer's address bar), and where a process started with another value
// is meant to keep its data. Windows sets it to the known folder at logon.
std::string ApplicationDataFolder() {
  const std::string variable = VariablePath(L"APPDATA");
  return variable.empty() ? KnownFolder(FOLDERID_RoamingAppData) : variable;
}

// Wide, as the C library's getenv would give the ANSI code page's bytes.
std::optional<std::string> EnvironmentValue(const char* name) {
  const std::optional<std::wstring> value = win::Environment(win::Widen(name).c_str());
  if (!value) return std::nullopt;
  return win::Narrow(*value);
}

}  // namespace plat
