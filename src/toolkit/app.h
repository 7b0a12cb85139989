// Clocks, timers, the event loop and the services that meet the machine:
// the front end's interface and the headless one on a virtual clock (the
// real one on SDL2 is desktop/sdl_frontend.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/bitmap.h"
#include "toolkit/icon.h"
#include "toolkit/scheduler.h"

namespace plat {

class Window;

class MonotonicClock : public Clock {
 public:
  MonotonicClock();
  std::int64_t NowMs() const override;  // 0 at construction

 private:
  std::int64_t origin_;
};

// UTC time of day in milliseconds since midnight.
std::uint32_t UtcMillisecondsOfDay();

// Which of the platform's boxes to show: the error box that reports a failed
// step, or the plain message box the game itself opens.
enum class MessageKind { Error, Information };

// What the program asks of the machine around it. Both front ends run the
// one schedule: the window's timers and its input, in the schedule's order.
class Frontend {
 public:
  virtual ~Frontend() = default;
  // The platform's standard error box / message box: one UTF-8 text, an OK
  // button; returns once dismissed. The schedule runs on meanwhile, timers
  // firing in their usual order, but no input reaches the window.
  virtual void MessageBox(const std::string& text,
                          MessageKind kind = MessageKind::Error) = 0;
  // Told of every box as it opens, with its text.
  std::function<void(const std::string&)> on_message;
  // Whether a box is open now, so that a dismiss handled now is its own: a
  // second OK pressed before the first was handled finds none.
  virtual bool box_open() const = 0;
  // Asks the event loop to end once the current event has been handled.
  void Quit() { quit_ = true; }
  bool quit_requested() const { return quit_; }
  // The schedule's time, which is what the game paces itself by.
  const Clock& clock() const { return schedule_; }
  Scheduler& schedule() { return schedule_; }
  void AddTimer(Timer& t) { schedule_.AddTimer(t); }
  // The window that input goes to, and what a close request runs; without
  // `on_close` a close request ends the program. Timers registered
  // before are dropped: they belonged to a window that may be gone.
  void Attach(Window& window, std::function<void()> on_close);

 protected:
  Frontend();
  // Where the schedule hands each input; by default to the window.
  virtual void Deliver(const InputEvent& e) { DeliverToWindow(e); }
  void DeliverToWindow(const InputEvent& e);
  Window* window_ = nullptr;

 private:
  Scheduler schedule_;
  std::function<void()> on_close_;
  bool quit_ = false;
};

// How the real window is shown; chosen afresh at each start.
struct DisplayOptions {
  int scale = 0;            // screen pixels per client pixel; 0 chooses from the screen
  bool fullscreen = false;  // start in fullscreen
};

// The headless front end: time moves only through AdvanceTo, on the
// schedule's virtual clock. A message box is reported and dismissed at
// once, unless the next input queued is a dismiss: then it stays open, the
// schedule's nested loop running the timers until that dismiss.
class HeadlessFrontend : public Frontend {
 public:
  // Asked as a box opens with a dismiss next in the queue: whether the box
  // waits for it. Unset, it does.
  std::function<bool()> box_waits;

  void Post(std::int64_t t, const InputEvent& e) { schedule().Post(t, e); }
  // Runs everything due up to and including `t`; returns early once the
  // program quits or a dismiss found no box.
  void AdvanceTo(std::int64_t t);
  // The instant at which a dismiss found no box open, or -1.
  std::int64_t stray_dismiss() const { return stray_dismiss_; }

  void MessageBox(const std::string& text,
                  MessageKind kind = MessageKind::Error) override;
  bool box_open() const override { return !boxes_.empty(); }

 protected:
  void Deliver(const InputEvent& e) override;

 private:
  bool Halted() const { return quit_requested() || stray_dismiss_ >= 0; }
  // The open boxes, innermost last: each is its box's "still open" flag.
  std::vector<bool*> boxes_;
  std::int64_t stray_dismiss_ = -1;
};

}  // namespace plat
