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

// The session's end (a log-off, a shutdown, Wine's wineboot --end-session)
// comes to a window program as WM_QUERYENDSESSION and then WM_ENDSESSION,
// each sent to every top-level window of the process, and once the last
// WM_ENDSESSION has returned the process may be ended at any moment, with
// no WM_CLOSE. Sent messages go straight to the window procedure from
// inside the message loop's wait: SDL's own message hook sees only the
// posted ones that the loop takes out. A hook on the window procedures'
// calls of the windows' thread sees them all; the save is written there,
// before the answer goes back. Only the session's real end counts: a
// WM_ENDSESSION of FALSE says that another program refused it.
LRESULT CALLBACK OnWindowProcedureCall(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (call->message == WM_ENDSESSION && call->wParam) RunLifeline();
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

// On the first call, which the SDL front end makes on the thread that owns
// the game's windows.
void SaveAtEndOfSession() {
  static const bool hooked =
      ::SetWindowsHookExW(WH_CALLWNDPROC, OnWindowProcedureCall, nullptr,
                          ::GetCurrentThreadId()) != nullptr;
  (void)hooked;
}

}  // namespace

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails
// with ERROR_NO_DATA, which the files' code reads as EPIPE. Nothing to do.
void IgnoreBrokenPipes() {}

void CloseWindowOnHangup() {
  // A window program's hangup is the session's end; a console's closing
  // below is the terminal's.
  SaveAtEndOfSession();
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
