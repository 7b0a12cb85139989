#include "system/lifeline.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace plat {
namespace {

// SDL's own handler quits on SIGTERM and SIGINT alone, whatever signal it
// is installed for; raise() is safe inside a handler.
void OnHangup(int) { raise(SIGTERM); }

// A box shown from a child process and the signals that end it: while it
// shows, the child forked to show it sends its process id down
// `box_child_pipe`, and a quit signal kills that child, which ends the wait
// for it.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kQuitSignalCount = 3;
volatile sig_atomic_t child_box_showing = 0;
volatile sig_atomic_t box_child = 0;
int box_child_pipe[2] = {-1, -1};
struct sigaction before_box[kQuitSignalCount];
struct sigaction during_box {};

int QuitSignalIndex(int sig) {
  for (int n = 0; n < kQuitSignalCount; ++n) {
    if (kQuitSignals[n] == sig) return n;
  }
  return 0;
}

// In the child, right after the fork: it ends with this process, and a
// quit signal to the whole process group ends it too.
void InBoxChild() {
  if (!child_box_showing) return;
  for (int sig : kQuitSignals) signal(sig, SIG_DFL);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const pid_t self = getpid();
  [[maybe_unused]] const ssize_t written = write(box_child_pipe[1], &self, sizeof self);
}

void OnQuitSignalDuringBox(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const struct sigaction& before = before_box[QuitSignalIndex(sig)];
  const bool has_handler = (before.sa_flags & SA_SIGINFO) ? before.sa_sigaction != nullptr
                                                          : before.sa_handler != SIG_DFL &&
                                                                before.sa_handler != SIG_IGN;
  if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) return;
  pid_t pid = 0;
  while (read(box_child_pipe[0], &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid)) {
    box_child = pid;
  }
  if (box_child > 0) kill(box_child, SIGKILL);
  if (!has_handler) {
    // As if no box were there: the default action, once this returns.
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved_errno;
    return;
  }
  if (before.sa_flags & SA_SIGINFO) {
    before.sa_sigaction(sig, info, context);
  } else {
    before.sa_handler(sig);
  }
  // SDL's handler puts itself back with signal(), over this one.
  sigaction(sig, &during_box, nullptr);
  errno = saved_errno;
}

}  // namespace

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

bool WhileChildBoxShows(const std::function<bool()>& show) {
  static const bool fork_watched = pthread_atfork(nullptr, nullptr, InBoxChild) == 0;
  if (!fork_watched || (box_child_pipe[0] < 0 && pipe2(box_child_pipe, O_NONBLOCK | O_CLOEXEC) != 0)) {
    return show();
  }
  box_child = 0;
  during_box.sa_sigaction = OnQuitSignalDuringBox;
  sigemptyset(&during_box.sa_mask);
  during_box.sa_flags = SA_SIGINFO | SA_RESTART;
  for (int n = 0; n < kQuitSignalCount; ++n) sigaction(kQuitSignals[n], &during_box, &before_box[n]);
  child_box_showing = 1;
  const bool shown = show();
  child_box_showing = 0;
  for (int n = 0; n < kQuitSignalCount; ++n) sigaction(kQuitSignals[n], &before_box[n], nullptr);
  pid_t pid;
  while (read(box_child_pipe[0], &pid, sizeof pid) > 0) {
  }
  return shown;
}

}  // namespace plat
