#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/sdl_frontend.h"
#include "toolkit/app.h"
#include "desktop/box_window.h"
#include "toolkit/controls.h"
#include "toolkit/cursor_hide.h"
#include "desktop/gamepad_sdl.h"
#include "toolkit/keys.h"
#include "desktop/system_box.h"
#include "system/lifeline.h"
#include "audio/mixer.h"
#include "toolkit/pause_sign.h"
#include "desktop/sdl_keys.h"
#include "toolkit/text.h"
#include "desktop/window_start.h"
#include "desktop/window_surface.h"
#if DRIFTELLE_X11
#include "desktop/x11_link.h"
#endif

namespace plat {

namespace {

#ifdef __EMSCRIPTEN__
// The longest the page's loop sleeps between two looks at its events.
constexpr std::int64_t kPageFrameMs = 16;
#endif

// How long the cursor stays after the last motion in fullscreen.
constexpr std::int64_t kCursorHideMs = 2000;

// The longest that SDL goes unpumped while the loop wakes for its timers
// anyway, for whatever SDL does on its own clock between events, and the
// longest between two looks for a pad plugged in; an idle loop is never
// woken for either.
constexpr std::int64_t kPumpAtLeastEveryMs = 250;

// How long the mixer plays on no device before the sign says that sound is
// off: a device may take a moment to open.
constexpr std::int64_t kNoDeviceSignMs = 1000;

// How often a paused game without a sound device looks whether the sound
// came back, or has been away long enough for the sign: the output tries a
// device every few seconds whatever the pause.
constexpr std::int64_t kLookForSoundMs = 500;

// Whether SDL_VIDEODRIVER names `driver` (it may hold a comma-separated
// list of names, in any case).
bool VideoDriverAskedFor(const char* driver) {
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (!asked) return false;
  const std::string list = asked;
  for (std::size_t pos = 0; pos <= list.size();) {
    std::size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    if (SDL_strcasecmp(list.substr(pos, end - pos).c_str(), driver) == 0) return true;
    pos = end + 1;
  }
  return false;
}

bool MouseButtonOf(Uint8 sdl_button, MouseButton* out) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: *out = MouseButton::Left; return true;
    case SDL_BUTTON_RIGHT: *out = MouseButton::Right; return true;
    case SDL_BUTTON_MIDDLE: *out = MouseButton::Middle; return true;
    default: return false;
  }
}

}  // namespace

struct SdlFrontend::Impl {
  Window& window;
  DisplayOptions display;
  SDL_Window* sdl_window = nullptr;
  std::unique_ptr<WindowSurface> surface;
  // The client size the window was last sized for.
  int client_w = 0, client_h = 0;
  // The window's scale when not fullscreen.
  int scale = 1;
  // Why the window opens at a smaller scale than the one asked for, said
  // when it is first shown: start-up may size the client area more than
  // once before that.
  std::string scale_notice;
  // The name the window opened with, which its messages on standard error
  // start with; the title changes while a recording plays.
  std::string app_name;
  // Fullscreen as we asked for it (F11, the option) or as the window
  // manager made it; the cursor hides only then.
  bool fullscreen = false;
  bool shown = false;
  // Whether the window has held the keyboard focus since it was shown; on
  // an X server without a window manager it may never get it.
  bool had_focus = false;
  // The wall clock the schedule clock follows, and how far the schedule
  // clock is held behind it by the stalls and pauses so far.
  MonotonicClock wall;
  ScheduleClock schedule_clock;
  // Boxes open, innermost last, each with its "still open" flag.
  struct OpenBox {
    bool* open;
    BoxWindow* window;
    bool dismiss_posted = false;  // for the program's end
  };
  std::vector<OpenBox> boxes;
  // Input that came while a box was open and waits until it is gone.
  std::vector<InputEvent> deferred;
  // SIGTERM, SIGINT or SIGHUP came (SDL_QUIT): the program ends as the
  // player would end it, each box dismissed as OK would, the window
  // closed the ordinary way, with one more try after a close that could
  // not save.
  bool ending = false;
  // Closes posted (queued or deferred) and not yet handled.
  int closes_waiting = 0;
  // Closes handled since the program began to end.
  int ending_closes = 0;
  // A recording plays: the schedule's input is all there is.
  bool player_input_ignored = false;

  std::unique_ptr<SdlGamepads> pads;
  CursorHider cursor{kCursorHideMs};
#if DRIFTELLE_X11
  // The loop's own sleep on the X connection; without it (another video
  // driver, or a build without Xlib) the loop waits in SDL.
  std::unique_ptr<X11Wait> x_wait;
  std::int64_t pumped_at = 0;  // wall time
#endif
  std::int64_t pads_looked_at = 0;  // wall time

  std::function<bool()> may_pause;
  bool paused = false;
  std::int64_t paused_at = 0;  // wall time
  // The steered keys as the game last heard of them, and the last thing
  // each key did while paused: a key let go during a pause is let go for
  // the game too once the pause ends, so she does not drift on.
  std::vector<int> game_held;
  std::vector<std::pair<int, bool>> paused_keys;
  WaveMix* mixer = nullptr;
  // Wall time since which the mixer has played on no device, or -1.
  std::int64_t silent_since = -1;

  explicit Impl(Window& w, DisplayOptions d) : window(w), display(d) {}

  ~Impl() {
#if DRIFTELLE_X11
    x_wait.reset();
#endif
    pads.reset();
    surface.reset();
    if (sdl_window) SDL_DestroyWindow(sdl_window);
  }

  Size client() const { return Size{std::max(1, client_w), std::max(1, client_h)}; }

  // The part of the window's screen that a window may take, less the
  // window's frame, so that a window sized to it keeps its frame on screen.
  Rect Usable() const {
    const int index = std::max(0, SDL_GetWindowDisplayIndex(sdl_window));
    SDL_Rect u{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(index, &u) != 0 && SDL_GetDisplayBounds(index, &u) != 0) {
      return Rect{0, 0, client().width, client().height};  // nothing known: scale 1
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    // Unknown before the window manager framed the window; zeros then.
    if (SDL_GetWindowBordersSize(sdl_window, &top, &left, &bottom, &right) != 0) {
      top = left = bottom = right = 0;
    }
    return Rect{u.x + left, u.y + top, std::max(1, u.w - left - right),
                std::max(1, u.h - top - bottom)};
  }

  Size UsableSize() const {
    const Rect u = Usable();
    return Size{u.width, u.height};
  }

  // The scale to open at: the one asked for, while it fits, else the
  // largest that does; without one, the screen's own.
  int OpeningScaleNow() {
    if (display.scale <= 0) return OpeningScale(client(), UsableSize());
    const AskedScale fit = FitAskedScale(display.scale, client(), UsableSize());
    scale_notice = fit.notice;
    return fit.scale;
  }

  // Follows the window's client size, which start-up may change after the
  // front end was made. Before the window is first shown it also takes its
  // opening scale and is centred on its screen.
  void FollowClientSize() {
    const int w = std::max(1, window.client_width());
    const int h = std::max(1, window.client_height());
    if (w == client_w && h == client_h) return;
    client_w = w;
    client_h = h;
    if (!shown) scale = OpeningScaleNow();
    // In fullscreen SDL keeps this as the size to come back to.
    SDL_SetWindowSize(sdl_window, w * scale, h * scale);
    if (!shown) {
      const int index = std::max(0, SDL_GetWindowDisplayIndex(sdl_window));
      SDL_SetWindowPosition(sdl_window, SDL_WINDOWPOS_CENTERED_DISPLAY(index),
                            SDL_WINDOWPOS_CENTERED_DISPLAY(index));
    }
    window.Invalidate();
  }

  // The window at `new_scale`, about its old centre.
  void Rescale(int new_scale) {
    if (new_scale == scale || fullscreen) return;
    int x, y, w, h;
    SDL_GetWindowPosition(sdl_window, &x, &y);
    SDL_GetWindowSize(sdl_window, &w, &h);
    scale = new_scale;
    const Size size{client().width * scale, client().height * scale};
    const Point p = KeepCentre(Rect{x, y, w, h}, size, Usable());
    SDL_SetWindowSize(sdl_window, size.width, size.height);
    SDL_SetWindowPosition(sdl_window, p.x, p.y);
  }

  void SetFullscreen(bool on) {
    if (SDL_SetWindowFullscreen(sdl_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return;
    FollowFullscreen(on);
  }

  // Fullscreen turns motion events on, which only the cursor needs.
  void FollowFullscreen(bool on) {
    if (on == fullscreen) return;
    fullscreen = on;
    SDL_EventState(SDL_MOUSEMOTION, on ? SDL_ENABLE : SDL_IGNORE);
    if (cursor.SetOn(on, wall.NowMs())) SDL_ShowCursor(cursor.visible() ? SDL_ENABLE : SDL_DISABLE);
  }

  // Sends what changed in the client area to the display; nothing when
  // nothing did.
  void Refresh() {
    FollowClientSize();
    surface->Present(window, signs());
  }

  // The whole picture again: the system lost what was shown, or the
  // surface was made anew.
  void PresentAll() { surface->PresentAll(window, signs()); }

  // What the signs over the picture say now: paused, and why nothing is
  // heard, if it is not. The output opens its device on a thread of its
  // own, so a device that has not played for kNoDeviceSignMs is none; a
  // device that is merely slow to open shows no sign.
  Signs signs() {
    Signs s;
    s.pause = paused;
    const bool without = WithoutDevice();
    const std::int64_t now = wall.NowMs();
    if (!without) {
      silent_since = -1;
    } else if (silent_since < 0) {
      silent_since = now;
    }
    if (mixer && mixer->muted()) {
      s.sound = SoundSign::kMuted;
    } else if (without && now - silent_since >= kNoDeviceSignMs) {
      s.sound = SoundSign::kNoDevice;
    }
    return s;
  }

  // The mixer plays, but on no device.
  bool WithoutDevice() const {
    return mixer && mixer->activated() && mixer->device_buffer_frames() == 0;
  }

  // The signs as they are now, over what is shown (and anything that
  // changed beneath them); sends nothing when they are as they were.
  void ShowSigns() {
    if (shown) surface->Present(window, signs());
  }

  // A key event for the game, from the keyboard or a pad, handled after
  // what is due now.
  void SendKey(Scheduler& schedule, int vk, bool down) {
    if (!boxes.empty() || player_input_ignored) return;
    if (paused) {
      paused_keys.emplace_back(vk, down);
      return;
    }
    const auto held = std::find(game_held.begin(), game_held.end(), vk);
    if (down && held == game_held.end()) game_held.push_back(vk);
    if (!down && held != game_held.end()) game_held.erase(held);
    schedule.Post(schedule.NowMs() + 1,
                  down ? InputEvent::KeyDown(vk) : InputEvent::KeyUp(vk));
  }

  void Pause() {
    if (paused || !boxes.empty() || !may_pause || !may_pause()) return;
    paused = true;
    paused_at = wall.NowMs();
    paused_keys.clear();
    surface->Present(window, signs());
  }

  void Resume(Scheduler& schedule) {
    if (!paused) return;
    paused = false;
    schedule_clock.HoldBack(wall.NowMs() - paused_at);
    surface->Present(window, signs());
    // A key that went up during the pause and stayed up goes up for the
    // game now; what went down meanwhile waits for the next key-down.
    std::vector<int> released;
    for (const auto& [vk, down] : paused_keys) {
      const auto it = std::find(released.begin(), released.end(), vk);
      if (!down && it == released.end()) released.push_back(vk);
      if (down && it != released.end()) released.erase(it);
    }
    paused_keys.clear();
    for (int vk : released) {
      if (std::find(game_held.begin(), game_held.end(), vk) != game_held.end()) {
        SendKey(schedule, vk, false);
      }
    }
  }

  void ToggleMute() {
    if (!mixer) return;
    mixer->SetMuted(!mixer->muted());
    ShowSigns();
  }

  // A close request, handled after what is due now, or once the boxes are
  // gone. It ends a pause: it must run, and a window kept open by a failed
  // save goes on from there.
  void PostClose(Scheduler& schedule) {
    ++closes_waiting;
    if (!boxes.empty()) {
      deferred.push_back(InputEvent::Close());
      return;
    }
    Resume(schedule);
    schedule.Post(schedule.NowMs() + 1, InputEvent::Close());
  }

  // While the program ends, the innermost box goes as if OK were pressed:
  // through the schedule, as the player's OK would, so that a recording
  // holds it.
  void DismissForEnd(Scheduler& schedule) {
    if (!ending || boxes.empty() || boxes.back().dismiss_posted) return;
    boxes.back().dismiss_posted = true;
    schedule.Post(schedule.NowMs() + 1, InputEvent::Dismiss());
  }
};

SdlFrontend::SdlFrontend(const std::string& title, Window& window, DisplayOptions display)
    : impl_(std::make_unique<Impl>(window, display)) {
  Attach(window, {});
  // The close button sends only the window's close event; the game decides
  // whether that ends the program, and SIGINT/SIGTERM (and SIGHUP, below)
  // stay SDL_QUIT.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A small arcade window has no reason to keep the screen awake while the
  // title screen idles.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A 481 x 305 picture scaled by a whole number needs no GPU: writing into
  // the window's own surface keeps OpenGL (and, without a GPU, Mesa's
  // llvmpipe with its thread pool and some 80 MB) out of the process.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Leaving fullscreen for another program must not shrink it to an icon:
  // the game pauses and stays where the player can see it.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // SDL's X11 video opens an input method at start, and libX11's local one
  // parses the locale's whole Compose table: about a third of the start-up
  // work and most of a megabyte, for dead keys and compose sequences of a
  // text input that the window never switches on. An empty table costs
  // nothing; the keys the game reads do not go through it.
#ifndef _WIN32
  setenv("XCOMPOSEFILE", "/dev/null", 1);
#endif
  // Where no display can be reached the player reads our one line, not
  // libwayland's ahead of it (see PlanVideoStart).
  VideoStart plan;
#if !defined(_WIN32) && !defined(__APPLE__) && !defined(__EMSCRIPTEN__)
  plan = PlanVideoStart([](const char* name) -> const char* { return SDL_getenv(name); });
  if (!plan.refusal.empty()) throw std::runtime_error(plan.refusal);
  if (!plan.only_driver.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, plan.only_driver.c_str());
#endif
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (!plan.x_display.empty()) {
      throw std::runtime_error("no display could be opened: the X server at DISPLAY=" +
                               plan.x_display + " did not answer");
    }
    throw std::runtime_error(std::string("cannot open the display: ") + SDL_GetError());
  }
  // With no display to reach, SDL falls back to drivers that draw nowhere,
  // and the game would run unseen for ever; only a user who asks for them
  // gets them.
  for (const char* invisible : {"offscreen", "dummy"}) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && SDL_strcasecmp(driver, invisible) == 0 && !VideoDriverAskedFor(invisible)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
      throw std::runtime_error(
          "no display could be opened: neither an X server (DISPLAY) nor a Wayland "
          "compositor (WAYLAND_DISPLAY) answered");
    }
  }
  // Unwinds what is made so far if a later step throws.
  struct Guard {
    SdlFrontend* self;
    bool done = false;
    ~Guard() {
      if (!done) {
        self->impl_.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
      }
    }
  } guard{this};

  Impl& im = *impl_;
  im.app_name = title;
  im.sdl_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   std::max(1, window.client_width()),
                                   std::max(1, window.client_height()), SDL_WINDOW_HIDDEN);
  if (!im.sdl_window) {
    throw std::runtime_error(std::string("cannot create the window: ") + SDL_GetError());
  }
  im.surface = std::make_unique<WindowSurface>(im.sdl_window);
#if DRIFTELLE_X11
  im.x_wait = X11Wait::For(im.sdl_window);
#endif
  // From here on, even for a box shown before the game's window.
  CloseWindowOnHangup();
  im.FollowClientSize();

  // Only presses matter to the game; motion and text events would only wake
  // the loop. Without text input no input method pops up either.
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
  SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);
  SDL_StopTextInput();

  // A failure here leaves the game without pads, not without a game.
  im.pads = std::make_unique<SdlGamepads>(
      [this](int vk, bool down) { impl_->SendKey(schedule(), vk, down); });
  guard.done = true;
}

SdlFrontend::~SdlFrontend() {
  impl_.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

int SdlFrontend::scale() const { return impl_->scale; }

void SdlFrontend::SetPauseGate(std::function<bool()> may_pause) {
  impl_->may_pause = std::move(may_pause);
}

void SdlFrontend::SetMixer(WaveMix* mixer) { impl_->mixer = mixer; }

bool SdlFrontend::box_open() const { return !impl_->boxes.empty(); }

void SdlFrontend::SetTitle(const std::string& title) {
  SDL_SetWindowTitle(impl_->sdl_window, title.c_str());
}

void SdlFrontend::IgnorePlayerInput() { impl_->player_input_ignored = true; }

void SdlFrontend::SetIcon(const Icon& icon) {
  // SDL copies the pixels, so the surface need not outlive the call.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(icon.rgba.data()), icon.size, icon.size, 32, icon.size * 4,
      SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(impl_->sdl_window, surface);
  SDL_FreeSurface(surface);
}

bool SdlFrontend::FrontendKey(const SDL_Event& ev) {
  Impl& im = *impl_;
  const SDL_Keycode k = ev.key.keysym.sym;
  const bool ctrl = (ev.key.keysym.mod & KMOD_CTRL) != 0;
  const bool larger = ctrl && (k == SDLK_PLUS || k == SDLK_EQUALS || k == SDLK_KP_PLUS);
  const bool smaller = ctrl && (k == SDLK_MINUS || k == SDLK_KP_MINUS);
  // Escape pauses as P does: it is the key players reach for, and the game
  // has no use for it. Under a box the box takes it, and no pause begins
  // while a box is open.
  const bool pause_key = k == SDLK_p || k == SDLK_PAUSE || k == SDLK_ESCAPE;
  if (k != SDLK_F11 && !pause_key && k != SDLK_m && !larger && !smaller) return false;
  // The key-ups of these, and their repeats, do nothing.
  if (ev.type != SDL_KEYDOWN || ev.key.repeat) return true;
  if (larger || smaller) {
    im.Rescale(SteppedScale(im.scale, larger ? 1 : -1, im.client(), im.UsableSize()));
  } else if (k == SDLK_F11) {
    im.SetFullscreen(!im.fullscreen);
  } else if (k == SDLK_m) {
    im.ToggleMute();
  } else if (im.paused) {
    im.Resume(schedule());
  } else {
    im.Pause();
  }
  return true;
}

// One SDL event as the schedule's input: handled at the instant after
// everything due so far. While a box is open the game window takes no key
// or press, and a close request waits until the box is gone. SDL_QUIT (a
// quit signal) ends the program: it dismisses the open box, and the close
// follows.
// While a recording plays: a close request ends the watch, and everything
// but what keeps the picture shown and the front end's own keys (scale,
// fullscreen, pause, mute) is dropped; the game's keys and presses are the
// recording's alone (SendKey drops the player's). True for an event taken.
bool SdlFrontend::TakenWhileWatching(const SDL_Event& ev) {
  const bool close_request =
      ev.type == SDL_QUIT ||
      (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE) ||
      (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_F4 && (ev.key.keysym.mod & KMOD_ALT));
  if (close_request) {
    Quit();
    return true;
  }
  return ev.type != SDL_WINDOWEVENT && ev.type != SDL_KEYDOWN && ev.type != SDL_KEYUP &&
         ev.type != SDL_MOUSEMOTION;
}

// The game window's own events: a close request, the focus (losing it to
// another program pauses), and the surface or screen changing under it.
void SdlFrontend::TranslateWindowEvent(const SDL_WindowEvent& w,
                                       const std::function<void(const InputEvent&)>& post) {
  Impl& im = *impl_;
  switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE:
      post(InputEvent::Close());
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      im.had_focus = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // To our own box it does not pause: the box's loop runs on.
      if (im.boxes.empty()) im.Pause();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // F11, or the window manager's own fullscreen or maximise: the
      // next present lays the picture out on the new surface.
      im.FollowFullscreen((SDL_GetWindowFlags(im.sdl_window) & SDL_WINDOW_FULLSCREEN) != 0);
      if (im.shown) im.PresentAll();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      if (im.shown) im.PresentAll();
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      // Moved to another screen: that screen's scale, or the one asked
      // for while it fits.
      im.Rescale(im.display.scale > 0
                     ? SteppedScale(im.display.scale, 0, im.client(), im.UsableSize())
                     : OpeningScale(im.client(), im.UsableSize()));
      break;
    default:
      break;
  }
}

void SdlFrontend::Translate(const SDL_Event& ev) {
  Impl& im = *impl_;
  Scheduler& schedule = this->schedule();
  if (im.player_input_ignored && TakenWhileWatching(ev)) return;
  if (im.pads->HandleEvent(ev)) return;
  if (!im.boxes.empty() && TranslateForBox(ev, *im.boxes.back().window)) return;
  const auto post = [&](const InputEvent& e) {
    if (e.kind == InputKind::Close) {
      im.PostClose(schedule);
      return;
    }
    if (!im.boxes.empty() || im.paused) return;
    schedule.Post(schedule.NowMs() + 1, e);
  };
  const Uint32 own = SDL_GetWindowID(im.sdl_window);
  switch (ev.type) {
    case SDL_QUIT:
      im.ending = true;
      im.DismissForEnd(schedule);
      // One close is enough; a second signal adds none.
      if (im.closes_waiting == 0) im.PostClose(schedule);
      break;
    case SDL_WINDOWEVENT:
      if (ev.window.windowID != own) break;
      TranslateWindowEvent(ev.window, post);
      break;
    case SDL_KEYDOWN:
      if (ev.key.windowID != own) break;
      if (FrontendKey(ev)) break;
      // Without a window manager nobody else turns Alt+F4 into a close
      // request; with one, the manager takes the keys before we see them.
      if (ev.key.keysym.sym == SDLK_F4 && (ev.key.keysym.mod & KMOD_ALT)) {
        if (!ev.key.repeat) post(InputEvent::Close());
        break;
      }
      // Repeats count as presses: holding Enter keeps pressing it.
      // A key with no virtual key code reaches the game as nothing.
      if (const auto vk = VirtualKeyOf(ev.key.keysym)) im.pads->Keyboard(*vk, true);
      break;
    case SDL_KEYUP:
      if (ev.key.windowID != own) break;
      if (FrontendKey(ev)) break;
      // When the window loses the keyboard, SDL releases every held key
      // at once. The window never saw those keys go up: a key let go
      // elsewhere stays down until it is pressed and released here again.
      if (im.had_focus && SDL_GetKeyboardFocus() != im.sdl_window) break;
      if (const auto vk = VirtualKeyOf(ev.key.keysym)) im.pads->Keyboard(*vk, false);
      break;
    case SDL_MOUSEMOTION:
      if (im.cursor.Moved(im.wall.NowMs())) SDL_ShowCursor(SDL_ENABLE);
      break;
    case SDL_MOUSEBUTTONDOWN: {
      if (ev.button.windowID != own) break;
      MouseButton button;
      if (!MouseButtonOf(ev.button.button, &button)) break;
      // The bars around the picture take no press.
      const auto p = ToClient(im.surface->layout(), ev.button.x, ev.button.y);
      if (p) post(InputEvent::MouseDown(p->x, p->y, button));
      break;
    }
    default:
      break;
  }
}
// The box takes Enter, Space and Escape whichever of the two windows has
// the keyboard (without a window manager it may stay with the game's),
// a left press on OK and its own close button; true for an event that was
// the box's.
bool SdlFrontend::TranslateForBox(const SDL_Event& ev, BoxWindow& box) {
  const auto dismiss = [this] { schedule().Post(schedule().NowMs() + 1, InputEvent::Dismiss()); };
  switch (ev.type) {
    case SDL_WINDOWEVENT:
      if (ev.window.windowID != box.id()) return false;
      if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
        dismiss();
      } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        box.Draw();
      }
      return true;
    case SDL_KEYDOWN: {
      const SDL_Keycode k = ev.key.keysym.sym;
      if (!ev.key.repeat && (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE ||
                             k == SDLK_ESCAPE)) {
        dismiss();
        return true;
      }
      return ev.key.windowID == box.id();
    }
    case SDL_KEYUP:
      return ev.key.windowID == box.id();
    case SDL_MOUSEBUTTONDOWN:
      if (ev.button.windowID != box.id()) return false;
      if (ev.button.button == SDL_BUTTON_LEFT && box.HitsOk(ev.button.x, ev.button.y)) dismiss();
      return true;
    default:
      return false;
  }
}

void SdlFrontend::Deliver(const InputEvent& e) {
  Impl& im = *impl_;
  if (e.kind == InputKind::Dismiss) {
    if (!im.boxes.empty()) *im.boxes.back().open = false;
    return;
  }
  if (e.kind == InputKind::Close) {
    im.closes_waiting = std::max(0, im.closes_waiting - 1);
    if (im.ending) ++im.ending_closes;
  }
  // Whatever a handler lets escape is reported and the loop goes on, as the
  // game expects of its platform.
  try {
    DeliverToWindow(e);
  } catch (const std::exception& ex) {
    MessageBox(ex.what(), MessageKind::Error);
  }
  // A program that is ending and still stands after its close (the save
  // failed, and the window stays open to try again) closes once more; a
  // second close that leaves it standing ends the loop.
  if (e.kind == InputKind::Close && im.ending && !quit_requested() && im.closes_waiting == 0) {
    if (im.ending_closes < 2) {
      im.PostClose(schedule());
    } else {
      Quit();
    }
  }
}

void SdlFrontend::Loop(const std::function<bool()>& stop) {
  Impl& im = *impl_;
  Scheduler& schedule = this->schedule();
  while (!stop()) {
    // A pause stands the schedule still: no timer, no pad, no input.
    if (!im.paused) {
      try {
        // Before this wake-up's timers, so that a pad moved since the last
        // one counts from now.
        // Without a pad open this only looks for one plugged in, which SDL
        // does with reads of its device watches: not at every wake-up.
        const std::int64_t now = im.wall.NowMs();
        if (im.pads->open_pads() > 0 || now - im.pads_looked_at >= kPumpAtLeastEveryMs) {
          im.pads_looked_at = now;
          im.pads->Update();
        }
        schedule.RunUntil(im.schedule_clock.Target(im.wall.NowMs(), schedule.NowMs(),
                                                   schedule.NextWake(),
                                                   schedule.ShortestInterval()),
                          stop);
      } catch (const std::exception& e) {
        MessageBox(e.what(), MessageKind::Error);
      }
      if (stop()) break;
      // A window that can no longer be drawn ends the loop with its error.
      if (im.shown) im.Refresh();
    } else {
      // The picture stands still, but the sound may come back meanwhile.
      im.ShowSigns();
    }

    // Until the next timer event that may act (none while paused), or
    // until the cursor hides; paused without a sound device, until it is
    // time to look for one again. An open pad is read at least as often as
    // the shortest timer fires, so a short press between two ticks counts.
    std::int64_t wake = Scheduler::kForever;
    if (!im.paused) {
      const std::int64_t next = schedule.NextWake();
      if (next != Scheduler::kForever) wake = im.schedule_clock.WallTimeOf(next);
      if (im.pads->open_pads() > 0 && schedule.ShortestInterval() > 0) {
        wake = std::min(wake, im.wall.NowMs() + schedule.ShortestInterval());
      }
    } else if (im.WithoutDevice() && !im.mixer->muted()) {
      wake = im.wall.NowMs() + kLookForSoundMs;
    }
    if (const auto hide = im.cursor.HideAt()) wake = std::min(wake, *hide);
    SDL_Event ev;
    bool got;
#if DRIFTELLE_X11
    if (im.x_wait) {
      WaitOnDisplay(wake);
      got = SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
    } else
#endif
#ifdef __EMSCRIPTEN__
    {
      // SDL's waits look every millisecond on the web, each look a trip out
      // to the browser and back through Asyncify. One sleep until the wake
      // instead, a frame at most, so a key waits no longer than a frame;
      // the page's events queue meanwhile.
      got = SDL_PollEvent(&ev) == 1;
      const std::int64_t wait =
          wake == Scheduler::kForever ? kPageFrameMs : wake - im.wall.NowMs();
      if (!got && wait > 0) {
        emscripten_sleep(static_cast<unsigned>(std::min(wait, kPageFrameMs)));
        got = SDL_PollEvent(&ev) == 1;
      }
    }
#else
    if (wake == Scheduler::kForever) {
      got = SDL_WaitEvent(&ev) == 1;
    } else {
      const std::int64_t wait = wake - im.wall.NowMs();
      got = wait <= 0 ? SDL_PollEvent(&ev) == 1
                      : SDL_WaitEventTimeout(&ev, static_cast<int>(std::min<std::int64_t>(
                                                      wait, 1000 * 60 * 60))) == 1;
    }
#endif
    if (im.cursor.HideAt() && im.cursor.Advance(im.wall.NowMs())) {
      SDL_ShowCursor(im.cursor.visible() ? SDL_ENABLE : SDL_DISABLE);
    }
    if (!got) continue;
    Translate(ev);
    // What came with it is already in SDL's queue: take it without asking
    // the display again.
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
      Translate(ev);
    }
  }
}

#if DRIFTELLE_X11
// Sleeps until `wake` (wall time), or until the display sends something or
// a signal comes, and pumps SDL only then: an empty pump costs SDL several
// reads of the socket. Events SDL queued outside its pumping (a window call
// posts some at once) are taken without sleeping.
void SdlFrontend::WaitOnDisplay(std::int64_t wake) {
  Impl& im = *impl_;
  int timeout = -1;
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
    timeout = 0;
  } else if (wake != Scheduler::kForever) {
    timeout = static_cast<int>(
        std::clamp<std::int64_t>(wake - im.wall.NowMs(), 0, 1000 * 60 * 60));
  }
  bool pump = im.x_wait->Wait(timeout);
  const std::int64_t now = im.wall.NowMs();
  // A box is SDL's window too; its events need no other reason.
  if (!im.boxes.empty() || now - im.pumped_at >= kPumpAtLeastEveryMs) pump = true;
  if (!pump) return;
  im.pumped_at = now;
  SDL_PumpEvents();
}
#endif

void SdlFrontend::Run() {
  Impl& im = *impl_;
  if (!im.shown) {
    im.FollowClientSize();
    if (!im.scale_notice.empty()) {
      std::fprintf(stderr, "%s: %s\n", im.app_name.c_str(), im.scale_notice.c_str());
    }
    if (im.display.fullscreen) im.SetFullscreen(true);
    SDL_ShowWindow(im.sdl_window);
    im.shown = true;
    im.window.Invalidate();
  }
  // Once the loop is over the close has saved, or the error that ends it
  // goes to main's own last save.
  struct WatchEnd {
    ~WatchEnd() { EndDisplayWatch(); }
  } watch_end;
  Loop([this] { return quit_requested(); });
}
void SdlFrontend::MessageBox(const std::string& text, MessageKind kind) {
  Impl& im = *impl_;
  if (on_message) on_message(text);
  const auto dismiss_next = [this] {
    const InputEvent* next = schedule().NextInput();
    return next && next->kind == InputKind::Dismiss;
  };
  // A recording without the box's dismiss next had it dismissed at once.
  if (im.player_input_ignored && !dismiss_next()) return;
  const std::string title = std::string(SDL_GetWindowTitle(im.sdl_window)) +
                            (kind == MessageKind::Error ? ": error" : ": message");
  std::unique_ptr<BoxWindow> box;
  try {
    if (im.shown) im.Refresh();  // the latest state behind the box
    box = std::make_unique<BoxWindow>(title, text, im.shown ? im.sdl_window : nullptr,
                                      im.surface->layout().scale);
  } catch (const std::exception&) {
    box.reset();
    // Our text cannot be drawn (no font) or no window opens: SDL's own box
    // needs neither, though it stops the schedule until it is dismissed. A
    // quit signal takes it away, and SDL's quit then ends the program as
    // it would have ended it under our own box; while the program ends it
    // is not shown at all.
    const Uint32 flags =
        kind == MessageKind::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    if (im.ending || !ShowSystemBox(flags, SDL_GetWindowTitle(im.sdl_window), text,
                                    im.shown ? im.sdl_window : nullptr)) {
      // No box could be shown (no display left, or the program ends); the
      // text still reaches the user who started the game from a terminal.
      std::fprintf(stderr, "%s: %s\n", SDL_GetWindowTitle(im.sdl_window), text.c_str());
    }
    return;
  }
  bool open = true;
  im.boxes.push_back({&open, box.get()});
  // A box that opens while the program ends goes as the one before it did.
  im.DismissForEnd(schedule());
  if (im.player_input_ignored) {
    Loop([&] { return !open || quit_requested() || !dismiss_next(); });
  } else {
    // What was queued for the game window waits until the box is gone.
    for (const InputEvent& e : schedule().TakeWindowInputs()) im.deferred.push_back(e);
    Loop([&open] { return !open; });
  }
  im.boxes.pop_back();
  box.reset();
  im.DismissForEnd(schedule());
  if (im.boxes.empty()) {
    const std::int64_t at = schedule().NowMs() + 1;
    for (const InputEvent& e : im.deferred) schedule().Post(at, e);
    im.deferred.clear();
  }
}

}  // namespace plat
