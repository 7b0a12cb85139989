#include "platform/lifeline.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

namespace plat {
namespace {

std::string lifeline_program = "program";
std::function<void()> lifeline_task;
bool lifeline_ran = false;
std::terminate_handler previous_terminate = nullptr;

// Xlib ends the program itself if this returns, so it never does.
int OnDisplayLost(Display*) {
  std::fprintf(stderr, "%s: lost the connection to the display\n", lifeline_program.c_str());
  RunLifeline();
  std::fflush(stderr);
  _exit(1);
}

// SDL's own handler quits on SIGTERM and SIGINT alone, whatever signal it
// is installed for; raise() is safe inside a handler.
void OnHangup(int) { raise(SIGTERM); }

void OnTerminate() {
  RunLifeline();
  if (previous_terminate) previous_terminate();
  std::abort();
}

}  // namespace

void ArmLifeline(const std::string& program, std::function<void()> task) {
  lifeline_program = program;
  lifeline_task = std::move(task);
  lifeline_ran = false;
}

void DisarmLifeline() { lifeline_task = nullptr; }

void RunLifeline() {
  if (lifeline_ran || !lifeline_task) return;
  lifeline_ran = true;
  try {
    lifeline_task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", lifeline_program.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: the last save failed\n", lifeline_program.c_str());
  }
}

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

void CloseWindowOnHangup() {
  struct sigaction term {};
  if (sigaction(SIGTERM, nullptr, &term) != 0) return;
  // SDL turns SIGTERM into a quit event; without its handler a raised
  // SIGTERM would kill, so SIGHUP keeps its default.
  if (!(term.sa_flags & SA_SIGINFO) &&
      (term.sa_handler == SIG_DFL || term.sa_handler == SIG_IGN)) {
    return;
  }
  struct sigaction hup {};
  hup.sa_handler = OnHangup;
  sigemptyset(&hup.sa_mask);
  hup.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &hup, nullptr);
}

void WatchDisplayConnection() {
  if (!previous_terminate) previous_terminate = std::set_terminate(OnTerminate);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  XSetIOErrorHandler(OnDisplayLost);
}

void ShowFatalErrorBox(const std::string& title, const std::string& text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

}  // namespace plat
