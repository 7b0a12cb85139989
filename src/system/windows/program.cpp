#include "system/program.h"

#include "system/windows/win32.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

namespace plat {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) {
    // Out of memory at start: the ANSI arguments are all there is.
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(win::Narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

namespace {

// Whether the stream has somewhere to go: a window program started from a
// console has no standard handles unless they were redirected.
bool HasTarget(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

void UseBinaryStandardStreams() {
  // driftelle.exe is a window program: started from a Command Prompt its
  // --help, --version and --where would go nowhere. It writes to the
  // console it was started from, where there is one; a stream redirected to
  // a file or a pipe keeps its target.
  const bool out = HasTarget(STD_OUTPUT_HANDLE), err = HasTarget(STD_ERROR_HANDLE);
  if ((!out || !err) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!out) std::freopen("CONOUT$", "w", stdout);
    if (!err) std::freopen("CONOUT$", "w", stderr);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace plat
