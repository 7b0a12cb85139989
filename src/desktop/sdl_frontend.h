// The real front end on SDL2: the desktop window, its loop and its devices.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/app.h"

union SDL_Event;
struct SDL_WindowEvent;

namespace plat {

class BoxWindow;

class WaveMix;

// The real front end: one SDL2 window titled `title`, showing `window`'s
// client area with each client pixel as a crisp square block, delivering
// keys as virtual key codes (37..40 arrows, 13 Enter, letters and digits as
// their upper-case ASCII, F1.. from 112) and presses by hit test. Held keys
// repeat as further key-downs. Gamepads plugged in before or after start
// give the arrow keys and Enter, as key-downs and key-ups the game cannot
// tell from the keyboard's.
//
// The window opens at the largest whole scale at which it takes about two
// thirds of its screen, or at DisplayOptions::scale while the screen holds
// it (a larger one opens at the largest that fits, said on standard error
// when the window is shown); Ctrl+Plus and Ctrl+Minus
// change the scale about the window's centre, and a window moved to another
// screen takes that screen's scale. F11 toggles fullscreen, where the
// picture is at the largest whole scale that fits, centred on black, and
// the cursor hides after 2 s without motion; a window that the window
// manager sizes on its own is shown the same way. F11, P, Pause, Escape and
// M are the front end's and never reach the game (nor a recording): P,
// Pause and Escape pause and resume while the pause gate allows it, and so
// does losing the focus to another program; M mutes and unmutes the mixer.
// While a box is open its Escape dismisses the box and pauses nothing. Signs over the picture, on the
// window alone and never in the client area's pixels, say that the game
// is paused (with the key that goes on) and that nothing is heard: muted,
// or no audio device has played for a second.
//
// The schedule runs on a schedule clock of whole milliseconds that follows
// the monotonic clock and never runs ahead of it. When the loop falls more
// than one timer period behind (a stalled machine), the schedule clock is
// held back by the excess, as for a pause: every event still fires, in
// order, none skipped and none bunched. An input read once everything due
// by instant d has run is handled at d + 1. The loop sleeps until the next
// due instant or input, and only what changed in the client area is sent
// to the display.
//
// The window is not resizable by the user and SDL asks the window manager
// for a fixed size, which most managers answer by dropping the maximise
// button; SDL has no way to drop the minimise button, so that one stays
// where the manager puts it.
class SdlFrontend : public Frontend {
 public:
  // Throws std::runtime_error when SDL's video cannot start (no display).
  SdlFrontend(const std::string& title, Window& window, DisplayOptions display = {});
  ~SdlFrontend() override;
  SdlFrontend(const SdlFrontend&) = delete;
  SdlFrontend& operator=(const SdlFrontend&) = delete;

  // Shows the window and runs the schedule until Quit. A close request
  // (close button, Alt+F4, the window manager, SIGINT, SIGTERM or SIGHUP)
  // reaches the schedule as a close input, and ends a pause first. A quit
  // signal ends the program even under a box: the box open then, and every
  // box after it, is dismissed by a dismiss input as if OK were pressed,
  // then the close follows; a close that leaves the window open (a failed
  // save) is tried once more, and a second one that does ends the loop. An
  // exception that a handler lets escape is shown in the error box and the
  // loop goes on.
  void Run();

  // Screen pixels per client pixel of the window when not fullscreen.
  int scale() const;

  // The window's own icon, which task bars and window switchers show.
  void SetIcon(const Icon& icon);

  // Asked whenever a pause would begin: whether the program is in a state
  // that may pause now. Unset, nothing pauses.
  void SetPauseGate(std::function<bool()> may_pause);
  // The mixer that M mutes and unmutes; it must outlive the loop.
  void SetMixer(WaveMix* mixer);

  // A box of our own over the game window, run on the schedule's nested
  // loop: timers go on firing and the game window repaints, but takes no
  // input until the box is dismissed (Enter, Space, Escape, OK).
  void MessageBox(const std::string& text,
                  MessageKind kind = MessageKind::Error) override;
  bool box_open() const override;

  void SetTitle(const std::string& title);

  // For a recording being watched: the schedule already holds every input,
  // so the player's keys and presses are dropped, a box goes when the
  // schedule's own dismiss comes (at once if the next input is none), and
  // a close request from the player ends the loop at once, box or not.
  void IgnorePlayerInput();

 protected:
  void Deliver(const InputEvent& e) override;

 private:
  // Runs the schedule against the wall clock until `stop` holds: the main
  // loop, and the nested loop of each box.
  void Loop(const std::function<bool()>& stop);
#if DRIFTELLE_X11
  // The loop's sleep on an X display, until `wake` (wall milliseconds, or
  // Scheduler::kForever); leaves in SDL's queue what came.
  void WaitOnDisplay(std::int64_t wake);
#endif
  void Translate(const SDL_Event& ev);
  bool TakenWhileWatching(const SDL_Event& ev);
  void TranslateWindowEvent(const SDL_WindowEvent& w,
                            const std::function<void(const InputEvent&)>& post);
  bool TranslateForBox(const SDL_Event& ev, BoxWindow& box);
  // The front end's own keys; true when `ev` was one of them.
  bool FrontendKey(const SDL_Event& ev);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
