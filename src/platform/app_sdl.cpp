#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/controls.h"
#include "platform/sdl_keys.h"

namespace plat {

namespace {

// The layout of the game's window is drawn for 96 pixels per inch.
constexpr float kDesignPpi = 96.0f;
// Beyond this a display's reported density is more likely a broken EDID
// than a real screen.
constexpr int kMaxScale = 4;

// Writes the framebuffer (0x00BBGGRR) into a window surface of 32-bit
// pixels, each pixel as a scale x scale block. With `swap` the surface holds
// red in bits 16..23 (XRGB8888, what X11 visuals of depth 24 give), else in
// bits 0..7. The top byte is set, so a surface with alpha shows it opaque.
// One pass per source row and a copy for the repeated rows: SDL's general
// converter would take several times as long for the same picture.
void CopyToSurface(const Bitmap& fb, int scale, bool swap, std::uint8_t* dst, int pitch) {
  const int w = fb.width();
  for (int y = 0; y < fb.height(); ++y) {
    const Color* src = fb.Row(y);
    auto* row = reinterpret_cast<std::uint32_t*>(dst);
    if (swap && scale == 1) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t c = src[x];
        row[x] = 0xFF000000u | (c & 0x00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
      }
    } else if (scale == 1) {
      for (int x = 0; x < w; ++x) row[x] = src[x] | 0xFF000000u;
    } else {
      std::uint32_t* out = row;
      for (int x = 0; x < w; ++x) {
        const std::uint32_t c = src[x];
        const std::uint32_t v =
            swap ? 0xFF000000u | (c & 0x00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu)
                 : c | 0xFF000000u;
        for (int k = 0; k < scale; ++k) *out++ = v;
      }
    }
    const std::size_t bytes = static_cast<std::size_t>(w) * scale * sizeof(std::uint32_t);
    for (int k = 1; k < scale; ++k) std::memcpy(dst + k * pitch, dst, bytes);
    dst += scale * pitch;
  }
}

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
  struct TimerSlot {
    Timer* timer;
    std::int64_t due;
    bool was_enabled;
  };

  Window& window;
  SDL_Window* sdl_window = nullptr;
  // The client size the window was last sized for.
  int client_w = 0, client_h = 0;
  int scale = 1;
  bool shown = false;
  // Whether the window has held the keyboard focus since it was shown; on
  // an X server without a window manager it may never get it.
  bool had_focus = false;
  Bitmap framebuffer;
  // The framebuffer seen as an SDL surface, for the rare window surface
  // that the direct copy does not handle; remade when the pixels move.
  SDL_Surface* wrapped = nullptr;
  std::vector<TimerSlot> timers;

  explicit Impl(Window& w) : window(w) {}

  ~Impl() {
    if (wrapped) SDL_FreeSurface(wrapped);
    if (sdl_window) SDL_DestroyWindow(sdl_window);
  }

  // Whole-number scale for the display the window is on: a 192 ppi screen
  // shows each client pixel as 2 x 2, and a screen too small for that gets
  // the largest scale that still fits.
  int ChooseScale() const {
    const int display = std::max(0, SDL_GetWindowDisplayIndex(sdl_window));
    float ddpi = 0;
    int s = 1;
    if (SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0 && ddpi > 0) {
      s = std::clamp(static_cast<int>(std::lround(ddpi / kDesignPpi)), 1, kMaxScale);
    }
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) == 0) {
      while (s > 1 && (window.client_width() * s > usable.w ||
                       window.client_height() * s > usable.h)) {
        --s;
      }
    }
    return s;
  }

  // Follows the window's client size, which start-up may change after the
  // front end was made. Before the window is first shown it is also centred.
  void FollowClientSize() {
    const int w = std::max(1, window.client_width());
    const int h = std::max(1, window.client_height());
    if (w == client_w && h == client_h) return;
    // Whether the scaled window fits the screen depends on the size.
    if (!shown) scale = ChooseScale();
    client_w = w;
    client_h = h;
    // The window surface follows on its own: SDL drops it when the size
    // changes, and Present asks for the new one.
    SDL_SetWindowSize(sdl_window, w * scale, h * scale);
    if (!shown) {
      SDL_SetWindowPosition(sdl_window, SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                            SDL_WINDOWPOS_CENTERED_DISPLAY(0));
    }
    window.Invalidate();
  }

  // Shows the last composited framebuffer. The window surface is asked for
  // each time, as SDL replaces it after a resize. A surface of the expected
  // size in a 32-bit RGB layout is written directly; anything else (another
  // depth, or a window manager that imposed its own size) goes through
  // SDL's nearest-neighbour scaling blit onto the whole surface.
  void Present() {
    if (framebuffer.empty()) {
      window.Invalidate();  // nothing composited yet: the next Refresh shows it
      return;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
    if (!surface) {
      throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
    }
    const Uint32 format = surface->format->format;
    const bool swap = format == SDL_PIXELFORMAT_XRGB8888 || format == SDL_PIXELFORMAT_ARGB8888;
    const bool same = format == SDL_PIXELFORMAT_XBGR8888 || format == SDL_PIXELFORMAT_ABGR8888;
    if ((swap || same) && surface->w == framebuffer.width() * scale &&
        surface->h == framebuffer.height() * scale) {
      if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
      }
      CopyToSurface(framebuffer, scale, swap, static_cast<std::uint8_t*>(surface->pixels),
                    surface->pitch);
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
      if (!wrapped || wrapped->pixels != framebuffer.Row(0) ||
          wrapped->w != framebuffer.width() || wrapped->h != framebuffer.height()) {
        if (wrapped) SDL_FreeSurface(wrapped);
        wrapped = SDL_CreateRGBSurfaceWithFormatFrom(
            framebuffer.Row(0), framebuffer.width(), framebuffer.height(), 32,
            framebuffer.width() * static_cast<int>(sizeof(Color)), SDL_PIXELFORMAT_XBGR8888);
        if (!wrapped) {
          throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
        }
        SDL_SetSurfaceBlendMode(wrapped, SDL_BLENDMODE_NONE);
      }
      if (SDL_BlitScaled(wrapped, nullptr, surface, nullptr) != 0) {
        throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
      }
    }
    SDL_UpdateWindowSurface(sdl_window);
  }

  // Composites and shows the client area if anything in it has changed.
  void Refresh() {
    FollowClientSize();
    if (!window.dirty()) return;
    window.Composite(framebuffer);
    Present();
  }

  // A timer counts from the moment the loop sees it enabled, as a timer
  // that is switched on starts its interval afresh.
  void NoteEnabling(std::int64_t now) {
    for (TimerSlot& slot : timers) {
      const bool enabled = slot.timer->enabled();
      if (enabled && !slot.was_enabled) slot.due = now + std::max(1, slot.timer->interval());
      slot.was_enabled = enabled;
    }
  }

  // Milliseconds until the next enabled timer is due, 0 if one is due now,
  // -1 if none is enabled.
  std::int64_t WaitMs(std::int64_t now, std::int64_t deadline) const {
    std::int64_t wake = deadline;
    for (const TimerSlot& slot : timers) {
      if (slot.timer->enabled() && (wake < 0 || slot.due < wake)) wake = slot.due;
    }
    return wake < 0 ? -1 : std::max<std::int64_t>(0, wake - now);
  }
};

SdlFrontend::SdlFrontend(const std::string& title, Window& window)
    : impl_(std::make_unique<Impl>(window)) {
  // The close button sends only the window's close event; the game decides
  // whether that ends the program, and SIGINT/SIGTERM stay SDL_QUIT.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A small arcade window has no reason to keep the screen awake while the
  // title screen idles.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A 481 x 305 picture scaled by a whole number needs no GPU: writing into
  // the window's own surface keeps OpenGL (and, without a GPU, Mesa's
  // llvmpipe with its thread pool and some 80 MB) out of the process.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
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
  im.sdl_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   std::max(1, window.client_width()),
                                   std::max(1, window.client_height()), SDL_WINDOW_HIDDEN);
  if (!im.sdl_window) {
    throw std::runtime_error(std::string("cannot create the window: ") + SDL_GetError());
  }
  im.FollowClientSize();

  // Only presses matter to the game; motion and text events would only wake
  // the loop. Without text input no input method pops up either.
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
  SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);
  SDL_StopTextInput();
  guard.done = true;
}

SdlFrontend::~SdlFrontend() {
  impl_.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

int SdlFrontend::scale() const { return impl_->scale; }

void SdlFrontend::AddTimer(Timer& t) {
  impl_->timers.push_back(
      {&t, clock_.NowMs() + std::max(1, t.interval()), t.enabled()});
}

void SdlFrontend::Run(const std::function<void()>& on_close) { RunUntil(-1, on_close); }

void SdlFrontend::RunUntil(std::int64_t deadline_ms, const std::function<void()>& on_close) {
  Impl& im = *impl_;
  // Whatever a handler lets escape is reported and the loop goes on, as the
  // game expects of its platform.
  auto guarded = [this](auto&& handler) {
    try {
      handler();
    } catch (const std::exception& e) {
      MessageBox(e.what(), MessageKind::Error);
    }
  };

  // With nobody to ask, a close request simply ends the loop.
  auto close = [&] {
    if (on_close) {
      guarded(on_close);
    } else {
      Quit();
    }
  };

  auto handle = [&](const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_QUIT:
        close();
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.windowID != SDL_GetWindowID(im.sdl_window)) break;
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
          close();
        } else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
          im.had_focus = true;
        } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          // The system lost what was shown, or the surface was made anew.
          im.Present();
        }
        break;
      case SDL_KEYDOWN:
        // Without a window manager nobody else turns Alt+F4 into a close
        // request; with one, the manager takes the keys before we see them.
        if (ev.key.keysym.sym == SDLK_F4 && (ev.key.keysym.mod & KMOD_ALT)) {
          if (!ev.key.repeat) close();
          break;
        }
        // Repeats count as presses: holding Enter keeps pressing it.
        if (const auto vk = VirtualKeyOf(ev.key.keysym); vk && im.window.on_key_down) {
          guarded([&] { im.window.on_key_down(*vk); });
        }
        break;
      case SDL_KEYUP:
        // When the window loses the keyboard, SDL releases every held key
        // at once. The window never saw those keys go up: a key let go
        // elsewhere stays down until it is pressed and released here again.
        if (im.had_focus && SDL_GetKeyboardFocus() != im.sdl_window) break;
        if (const auto vk = VirtualKeyOf(ev.key.keysym); vk && im.window.on_key_up) {
          guarded([&] { im.window.on_key_up(*vk); });
        }
        break;
      case SDL_MOUSEBUTTONDOWN: {
        MouseButton button;
        if (!MouseButtonOf(ev.button.button, &button)) break;
        const int x = ev.button.x / im.scale, y = ev.button.y / im.scale;
        guarded([&] { im.window.MouseDown(x, y, button); });
        break;
      }
      default:
        break;
    }
  };

  if (!im.shown) {
    im.FollowClientSize();
    SDL_ShowWindow(im.sdl_window);
    im.shown = true;
    im.window.Invalidate();
  }

  SDL_Event ev;
  bool have_event = false;
  while (!quit_) {
    if (have_event) handle(ev);
    while (!quit_ && SDL_PollEvent(&ev)) handle(ev);
    if (quit_) break;

    std::int64_t now = clock_.NowMs();
    im.NoteEnabling(now);
    for (Impl::TimerSlot& slot : im.timers) {
      if (quit_) break;
      if (!slot.timer->enabled() || !slot.was_enabled) continue;
      now = clock_.NowMs();
      if (now < slot.due) continue;
      const std::int64_t interval = std::max(1, slot.timer->interval());
      // A timer held up by a slow handler or a message box fires once; if
      // it fell a whole interval behind it starts counting from now.
      slot.due = now - slot.due >= interval ? now + interval : slot.due + interval;
      guarded([&] { slot.timer->Fire(); });
    }
    if (quit_) break;

    // A window that can no longer be drawn ends the loop with its error.
    im.Refresh();

    now = clock_.NowMs();
    if (deadline_ms >= 0 && now >= deadline_ms) break;
    im.NoteEnabling(now);
    const std::int64_t wait = im.WaitMs(now, deadline_ms);
    if (wait < 0) {
      have_event = SDL_WaitEvent(&ev) == 1;
    } else {
      have_event = SDL_WaitEventTimeout(&ev, static_cast<int>(std::min<std::int64_t>(
                                                 wait, 1000 * 60 * 60))) == 1;
    }
  }
}

void SdlFrontend::MessageBox(const std::string& text, MessageKind kind) {
  Impl& im = *impl_;
  // The window shows its latest state behind the box, which blocks.
  if (im.shown) {
    try {
      im.Refresh();
    } catch (const std::exception&) {
      // A failed redraw must not hide the message itself.
    }
  }
  const Uint32 flags =
      kind == MessageKind::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  if (SDL_ShowSimpleMessageBox(flags, "Driftelle", text.c_str(),
                               im.shown ? im.sdl_window : nullptr) != 0) {
    // No box could be shown (no display left); the text still reaches the
    // user who started the game from a terminal.
    std::fprintf(stderr, "Driftelle: %s\n", text.c_str());
  }
}

}  // namespace plat
