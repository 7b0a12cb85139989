#include "system/lifeline.h"

#include "system/windows/win32.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace plat {
namespace {

// How long a console that is closing waits for the program's own close:
// Windows ends the process itself some five seconds after the event.
constexpr DWORD kCloseWait = 4500;

// Whether SIGTERM has a handler (SDL's, which turns it into its quit).
bool TerminationHandled() {
  const auto previous = signal(SIGTERM, SIG_DFL);
  signal(SIGTERM, previous);
  return previous != SIG_DFL && previous != SIG_IGN && previous != SIG_ERR;
}

// A console's events, on a thread that Windows starts for them. Ctrl+C is
// left to the C runtime, which raises SIGINT for it (SDL's handler quits);
// Ctrl+Break and the console's closing, Windows' hangup, ask for the close
// as SIGTERM does. The process ends when this returns from a closing, so
// it waits for the program's own close to end the program first.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_BREAK_EVENT:
      raise(SIGTERM);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      raise(SIGTERM);
      ::Sleep(kCloseWait);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails
// with ERROR_NO_DATA, which the files' code reads as EPIPE. Nothing to do.
void IgnoreBrokenPipes() {}

void CloseWindowOnHangup() {
  static std::atomic<bool> installed{false};
  // Without SDL's handler a raised SIGTERM would kill; the console's own
  // default then stays.
  if (installed.load() || !TerminationHandled()) return;
  if (::SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) installed = true;
}

// SDL shows its box on Windows in this process, with MessageBoxW or a task
// dialog, on the calling thread: there is no child to take away, and a
// quit asked for meanwhile waits in SDL's queue for the box to end.
bool WhileChildBoxShows(const std::function<bool()>& show) { return show(); }

}  // namespace plat
