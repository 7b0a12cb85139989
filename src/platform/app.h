// Clocks, timers, the event loop and the services that meet the machine:
// one real implementation on SDL2 and one headless one on a virtual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/icon.h"

namespace plat {

class Window;

// Milliseconds on a clock that never runs backwards.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t NowMs() const = 0;
};

class MonotonicClock : public Clock {
 public:
  MonotonicClock();
  std::int64_t NowMs() const override;  // 0 at construction

 private:
  std::int64_t origin_;
};

class VirtualClock : public Clock {
 public:
  std::int64_t NowMs() const override { return now_; }
  void Set(std::int64_t ms) { now_ = ms; }

 private:
  std::int64_t now_ = 0;
};

// UTC time of day in milliseconds since midnight.
std::uint32_t UtcMillisecondsOfDay();

class Timer {
 public:
  Timer(int interval_ms, std::function<void()> on_timer)
      : interval_(interval_ms), on_timer_(std::move(on_timer)) {}
  int interval() const { return interval_; }
  bool enabled() const { return enabled_; }
  void SetEnabled(bool e) { enabled_ = e; }
  void Fire() { if (on_timer_) on_timer_(); }

 private:
  int interval_;
  bool enabled_ = true;
  std::function<void()> on_timer_;
};

// Which of the platform's boxes to show: the error box that reports a failed
// step, or the plain message box the game itself opens.
enum class MessageKind { Error, Information };

// What the program asks of the machine around it.
class Frontend {
 public:
  virtual ~Frontend() = default;
  // The platform's standard error box / message box: one UTF-8 text, an OK
  // button; returns once dismissed. Timer events go on meanwhile where the
  // front end can run them.
  virtual void MessageBox(const std::string& text,
                          MessageKind kind = MessageKind::Error) = 0;
  // Asks the event loop to end once the current event has been handled.
  virtual void Quit() = 0;
  virtual bool quit_requested() const = 0;
  virtual const Clock& clock() const = 0;
};

// The real front end: one SDL2 window titled `title`, centred, fixed size,
// showing `window`'s client area at a whole-number scale, delivering keys as
// virtual key codes (37..40 arrows, 13 Enter, letters and digits as their
// upper-case ASCII, F1.. from 112) and presses by hit test. Held keys repeat
// as further key-downs. Timers fire on the monotonic clock: a timer whose
// time has passed fires once, with no catching up; the loop sleeps until the
// next timer or input.
//
// The window is not resizable and SDL asks the window manager for a fixed
// size, which most managers answer by dropping the maximise button; SDL has
// no way to drop the minimise button, so that one stays where the manager
// puts it.
//
// MessageBox blocks in SDL's own box: timers do not fire while it is open,
// and one that came due meanwhile fires once after it closes.
class SdlFrontend : public Frontend {
 public:
  // Throws std::runtime_error when SDL's video cannot start (no display).
  SdlFrontend(const std::string& title, Window& window);
  ~SdlFrontend() override;
  SdlFrontend(const SdlFrontend&) = delete;
  SdlFrontend& operator=(const SdlFrontend&) = delete;

  // The timer's first firing is one interval from now; it must outlive the
  // front end. A timer that is disabled and enabled again starts its
  // interval anew from the moment the loop sees it enabled.
  void AddTimer(Timer& t);
  // Shows the window and runs the loop until Quit. `on_close` runs for a
  // close request (close button, Alt+F4, the window manager, SIGINT or
  // SIGTERM); it may call Quit or leave the window open. An exception that
  // a handler lets escape is shown in the error box and the loop goes on.
  void Run(const std::function<void()>& on_close);
  // The same loop, returning also once clock() reaches `deadline_ms`; for
  // tests that drive a real window for a bounded time.
  void RunUntil(std::int64_t deadline_ms, const std::function<void()>& on_close);

  // Screen pixels per client pixel: the display's pixels per inch over 96,
  // rounded, at least 1, and small enough for the window to fit the screen.
  int scale() const;

  // The window's own icon, which task bars and window switchers show.
  void SetIcon(const Icon& icon);

  void MessageBox(const std::string& text,
                  MessageKind kind = MessageKind::Error) override;
  void Quit() override { quit_ = true; }
  bool quit_requested() const override { return quit_; }
  const Clock& clock() const override { return clock_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  MonotonicClock clock_;
  bool quit_ = false;
};

// The headless front end: time moves only when its owner sets the virtual
// clock; a message box is dismissed at once after being reported.
class HeadlessFrontend : public Frontend {
 public:
  std::function<void(const std::string&)> on_message;
  void MessageBox(const std::string& text,
                  MessageKind = MessageKind::Error) override {
    if (on_message) on_message(text);
  }
  void Quit() override { quit_ = true; }
  bool quit_requested() const override { return quit_; }
  const Clock& clock() const override { return clock_; }
  VirtualClock& virtual_clock() { return clock_; }

 private:
  VirtualClock clock_;
  bool quit_ = false;
};

}  // namespace plat
