// Starts a program and reports how long it took until its window named NAME
// was mapped and showed something other than black: the moment a player
// first sees the game. Polls the X server every millisecond, reading the
// window's pixels back; leaves the program running.
//   driftelle_first_frame NAME TIMEOUT_MS PROGRAM [ARGS...]
// prints "first_frame_ms=<ms> pid=<pid> window=<id>" on success.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A window can go away between finding it and reading it; that is no error.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

Window FindNamed(Display* d, Window w, const char* name) {
  char* window_name = nullptr;
  if (XFetchName(d, w, &window_name) && window_name) {
    const bool match = std::strcmp(window_name, name) == 0;
    XFree(window_name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = FindNamed(d, children[i], name);
  if (children) XFree(children);
  return found;
}

bool ShowsSomething(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  XImage* im = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!im) return false;
  bool lit = false;
  for (int y = 0; y < im->height && !lit; ++y)
    for (int x = 0; x < im->width && !lit; ++x) lit = (XGetPixel(im, x, y) & 0xFFFFFF) != 0;
  XDestroyImage(im);
  return lit;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: driftelle_first_frame NAME TIMEOUT_MS PROGRAM [ARGS...]\n");
    return 2;
  }
  const char* name = argv[1];
  const int timeout_ms = std::atoi(argv[2]);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "driftelle_first_frame: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreXErrors);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) {
    // The program outlives this probe: it must not hold our output open.
    dup2(2, 1);
    execv(argv[3], argv + 3);
    std::perror("exec");
    _exit(127);
  }

  for (;;) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "driftelle_first_frame: the program ended before showing a frame\n");
      return 1;
    }
    if (ms > timeout_ms) {
      std::fprintf(stderr, "driftelle_first_frame: no frame within %d ms\n", timeout_ms);
      kill(pid, SIGTERM);
      return 1;
    }
    // Searched afresh each time: the window of a program that has just
    // ended can still be about, under the same id the new one will get.
    const Window w = FindNamed(d, DefaultRootWindow(d), name);
    if (w && ShowsSomething(d, w)) {
      std::printf("first_frame_ms=%.1f pid=%d window=%lu\n", ms, static_cast<int>(pid), w);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
