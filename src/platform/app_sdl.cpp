#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/app.h"
#include "platform/controls.h"
#include "platform/text.h"

namespace plat {

namespace {

// The layout of the game's window is drawn for 96 pixels per inch.
constexpr float kDesignPpi = 96.0f;
// Beyond this a display's reported density is more likely a broken EDID
// than a real screen.
constexpr int kMaxScale = 4;

// Windows virtual key codes, which the game's key handlers compare against.
int VirtualKeyOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    case SDLK_END: return 35;
    case SDLK_HOME: return 36;
    case SDLK_INSERT: return 45;
    case SDLK_DELETE: return 46;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 17;
    case SDLK_LALT:
    case SDLK_RALT: return 18;
    case SDLK_KP_0: return 96;
    default: break;
  }
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 97 + (key - SDLK_KP_1);
  if (key >= SDLK_F1 && key <= SDLK_F12) return 112 + (key - SDLK_F1);
  return static_cast<int>(key);
}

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

bool MouseButtonOf(Uint8 sdl_button, MouseButton* out) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: *out = MouseButton::Left; return true;
    case SDL_BUTTON_RIGHT: *out = MouseButton::Right; return true;
    case SDL_BUTTON_MIDDLE: *out = MouseButton::Middle; return true;
    default: return false;
  }
}

// Shows `fb` in the SDL window at `scale`. The window surface is asked for
// each time, as SDL replaces it after a resize. A surface of the expected
// size in a 32-bit RGB layout is written directly; anything else (another
// depth, or a window manager that imposed its own size) goes through SDL's
// nearest-neighbour scaling blit of `wrapped`, the bitmap seen as a
// surface, remade when the pixels move.
void ShowBitmap(SDL_Window* sdl_window, const Bitmap& fb, int scale, SDL_Surface*& wrapped) {
  SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
  if (!surface) {
    throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
  }
  const Uint32 format = surface->format->format;
  const bool swap = format == SDL_PIXELFORMAT_XRGB8888 || format == SDL_PIXELFORMAT_ARGB8888;
  const bool same = format == SDL_PIXELFORMAT_XBGR8888 || format == SDL_PIXELFORMAT_ABGR8888;
  if ((swap || same) && surface->w == fb.width() * scale && surface->h == fb.height() * scale) {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
      throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
    }
    CopyToSurface(fb, scale, swap, static_cast<std::uint8_t*>(surface->pixels), surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  } else {
    if (!wrapped || wrapped->pixels != fb.Row(0) || wrapped->w != fb.width() ||
        wrapped->h != fb.height()) {
      if (wrapped) SDL_FreeSurface(wrapped);
      // The surface only borrows the pixels; it never writes them.
      wrapped = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<Color*>(fb.Row(0)), fb.width(), fb.height(), 32,
          fb.width() * static_cast<int>(sizeof(Color)), SDL_PIXELFORMAT_XBGR8888);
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

}  // namespace

// A message box of our own: the text over an OK button, drawn with the
// platform's controls in a second SDL window centred on the game window.
class BoxWindow {
 public:
  // Throws when the text cannot be drawn (no font) or SDL makes no window.
  BoxWindow(const std::string& title, std::string text, SDL_Window* owner, int scale)
      : scale_(scale),
        content_(kWidth, Height(Breaks(text)), kFace),
        message_("message", Rect{kMargin, kMargin, kWidth - 2 * kMargin, TextHeight(Breaks(text))},
                 TextStyleOf(0x000000), Breaks(text)),
        button_("button", ButtonRect(content_.client_height()), 0xE1E1E1, 0xADADAD, 1),
        ok_("ok", ButtonRect(content_.client_height()), TextStyleOf(0x000000, HAlign::Center), "OK") {
    content_.Add(message_);
    content_.Add(button_);
    content_.Add(ok_);
    const int w = kWidth * scale_, h = content_.client_height() * scale_;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (owner) {
      int ox, oy, ow, oh;
      SDL_GetWindowPosition(owner, &ox, &oy);
      SDL_GetWindowSize(owner, &ow, &oh);
      x = ox + (ow - w) / 2;
      y = oy + (oh - h) / 2;
    }
    window_ = SDL_CreateWindow(title.c_str(), x, y, w, h, SDL_WINDOW_HIDDEN);
    if (!window_) throw std::runtime_error(std::string("cannot open a box: ") + SDL_GetError());
    if (owner) SDL_SetWindowModalFor(window_, owner);  // where the system has the notion
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    Draw();
  }
  ~BoxWindow() {
    if (wrapped_) SDL_FreeSurface(wrapped_);
    if (window_) SDL_DestroyWindow(window_);
  }
  BoxWindow(const BoxWindow&) = delete;
  BoxWindow& operator=(const BoxWindow&) = delete;

  Uint32 id() const { return SDL_GetWindowID(window_); }
  void Draw() {
    content_.Composite(pixels_);
    ShowBitmap(window_, pixels_, scale_, wrapped_);
  }
  // Whether a press at window pixel (x, y) lands on OK.
  bool HitsOk(int x, int y) const { return button_.bounds().Contains(x / scale_, y / scale_); }

 private:
  static constexpr int kWidth = 360;
  static constexpr int kMargin = 14;
  static constexpr int kTextHeight = 12;
  static constexpr int kMaxLines = 24;
  static constexpr int kButtonW = 80, kButtonH = 24;
  static constexpr Color kFace = 0xF0F0F0;

  // The label's line break is a carriage return.
  static std::string Breaks(std::string text) {
    for (char& c : text) c = c == '\n' ? '\r' : c;
    return text;
  }
  static LabelStyle TextStyleOf(Color color, HAlign h = HAlign::Left) {
    LabelStyle style;
    style.text = TextStyle{kTextHeight, false, false};
    style.color = color;
    style.transparent = true;
    style.halign = h;
    style.valign = h == HAlign::Center ? VAlign::Center : VAlign::Top;
    style.wrap = true;
    return style;
  }
  static int TextHeight(const std::string& text) {
    TextRenderer& r = TextRenderer::Get();
    const TextStyle style{kTextHeight, false, false};
    const auto lines = r.Layout(text, style, kWidth - 2 * kMargin, 1 << 20, HAlign::Left,
                                VAlign::Top, true);
    const int n = std::clamp(static_cast<int>(lines.size()), 1, kMaxLines);
    return n * r.LineHeight(style);
  }
  static int Height(const std::string& text) {
    return kMargin + TextHeight(text) + kMargin + kButtonH + kMargin;
  }
  static Rect ButtonRect(int height) {
    return Rect{(kWidth - kButtonW) / 2, height - kMargin - kButtonH, kButtonW, kButtonH};
  }

  int scale_;
  Window content_;
  Label message_;
  Shape button_;
  Label ok_;
  Bitmap pixels_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* wrapped_ = nullptr;
};

struct SdlFrontend::Impl {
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
  // The wall clock the schedule clock follows, and how far the schedule
  // clock is held behind it by the stalls so far.
  MonotonicClock wall;
  ScheduleClock schedule_clock;
  // Boxes open, innermost last, each with its "still open" flag.
  struct OpenBox {
    bool* open;
    BoxWindow* window;
  };
  std::vector<OpenBox> boxes;
  // Input that came while a box was open and waits until it is gone.
  std::vector<InputEvent> deferred;
  // A recording plays: the schedule's input is all there is.
  bool player_input_ignored = false;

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

  // Shows the last composited framebuffer.
  void Present() {
    if (framebuffer.empty()) {
      window.Invalidate();  // nothing composited yet: the next Refresh shows it
      return;
    }
    ShowBitmap(sdl_window, framebuffer, scale, wrapped);
  }

  // Composites and shows the client area if anything in it has changed.
  void Refresh() {
    FollowClientSize();
    if (!window.dirty()) return;
    window.Composite(framebuffer);
    Present();
  }
};

SdlFrontend::SdlFrontend(const std::string& title, Window& window)
    : impl_(std::make_unique<Impl>(window)) {
  Attach(window, {});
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

// One SDL event as the schedule's input: handled at the instant after
// everything due so far. While a box is open the game window takes no key
// or press, and a close request waits until the box is gone.
void SdlFrontend::Translate(const SDL_Event& ev) {
  Impl& im = *impl_;
  Scheduler& schedule = this->schedule();
  const std::int64_t at = schedule.NowMs() + 1;
  if (im.player_input_ignored) {
    const bool close_request =
        ev.type == SDL_QUIT ||
        (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE);
    if (close_request) {
      Quit();
      return;
    }
    // What was shown must still be shown; the rest is the player's input.
    if (ev.type != SDL_WINDOWEVENT) return;
  }
  if (!im.boxes.empty() && TranslateForBox(ev, *im.boxes.back().window)) return;
  const auto post = [&](const InputEvent& e) {
    if (!im.boxes.empty()) {
      if (e.kind == InputKind::Close) im.deferred.push_back(e);
      return;
    }
    schedule.Post(at, e);
  };
  switch (ev.type) {
    case SDL_QUIT:
      post(InputEvent::Close());
      break;
    case SDL_WINDOWEVENT:
      if (ev.window.windowID != SDL_GetWindowID(im.sdl_window)) break;
      if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
        post(InputEvent::Close());
      } else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        im.had_focus = true;
      } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // The system lost what was shown, or the surface was made anew.
        im.Present();
      }
      break;
    case SDL_KEYDOWN:
      if (ev.key.windowID != SDL_GetWindowID(im.sdl_window)) break;
      // Without a window manager nobody else turns Alt+F4 into a close
      // request; with one, the manager takes the keys before we see them.
      if (ev.key.keysym.sym == SDLK_F4 && (ev.key.keysym.mod & KMOD_ALT)) {
        if (!ev.key.repeat) post(InputEvent::Close());
        break;
      }
      // Repeats count as presses: holding Enter keeps pressing it.
      post(InputEvent::KeyDown(VirtualKeyOf(ev.key.keysym.sym)));
      break;
    case SDL_KEYUP:
      if (ev.key.windowID != SDL_GetWindowID(im.sdl_window)) break;
      // When the window loses the keyboard, SDL releases every held key
      // at once. The window never saw those keys go up: a key let go
      // elsewhere stays down until it is pressed and released here again.
      if (im.had_focus && SDL_GetKeyboardFocus() != im.sdl_window) break;
      post(InputEvent::KeyUp(VirtualKeyOf(ev.key.keysym.sym)));
      break;
    case SDL_MOUSEBUTTONDOWN: {
      if (ev.button.windowID != SDL_GetWindowID(im.sdl_window)) break;
      MouseButton button;
      if (!MouseButtonOf(ev.button.button, &button)) break;
      post(InputEvent::MouseDown(ev.button.x / im.scale, ev.button.y / im.scale, button));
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
  // Whatever a handler lets escape is reported and the loop goes on, as the
  // game expects of its platform.
  try {
    DeliverToWindow(e);
  } catch (const std::exception& ex) {
    MessageBox(ex.what(), MessageKind::Error);
  }
}

void SdlFrontend::Loop(const std::function<bool()>& stop) {
  Impl& im = *impl_;
  Scheduler& schedule = this->schedule();
  while (!stop()) {
    try {
      schedule.RunUntil(im.schedule_clock.Target(im.wall.NowMs(), schedule.NowMs(),
                                                 schedule.ShortestInterval()),
                        stop);
    } catch (const std::exception& e) {
      MessageBox(e.what(), MessageKind::Error);
    }
    if (stop()) break;

    // A window that can no longer be drawn ends the loop with its error.
    if (im.shown) im.Refresh();

    const std::int64_t next = schedule.NextDue();
    SDL_Event ev;
    bool got;
    if (next == Scheduler::kForever) {
      got = SDL_WaitEvent(&ev) == 1;
    } else {
      const std::int64_t wait = im.schedule_clock.WallTimeOf(next) - im.wall.NowMs();
      got = wait <= 0 ? SDL_PollEvent(&ev) == 1
                      : SDL_WaitEventTimeout(&ev, static_cast<int>(std::min<std::int64_t>(
                                                      wait, 1000 * 60 * 60))) == 1;
    }
    if (!got) continue;
    Translate(ev);
    while (SDL_PollEvent(&ev)) Translate(ev);
  }
}

void SdlFrontend::Run() {
  Impl& im = *impl_;
  if (!im.shown) {
    im.FollowClientSize();
    SDL_ShowWindow(im.sdl_window);
    im.shown = true;
    im.window.Invalidate();
  }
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
    box = std::make_unique<BoxWindow>(title, text, im.shown ? im.sdl_window : nullptr, im.scale);
  } catch (const std::exception&) {
    box.reset();
    // Our text cannot be drawn (no font) or no window opens: SDL's own box
    // needs neither, though it stops the schedule until it is dismissed.
    const Uint32 flags =
        kind == MessageKind::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(flags, SDL_GetWindowTitle(im.sdl_window), text.c_str(),
                                 im.shown ? im.sdl_window : nullptr) != 0) {
      // No box could be shown (no display left); the text still reaches the
      // user who started the game from a terminal.
      std::fprintf(stderr, "%s: %s\n", SDL_GetWindowTitle(im.sdl_window), text.c_str());
    }
    return;
  }
  bool open = true;
  im.boxes.push_back({&open, box.get()});
  if (im.player_input_ignored) {
    Loop([&] { return !open || quit_requested() || !dismiss_next(); });
  } else {
    // What was queued for the game window waits until the box is gone.
    for (const InputEvent& e : schedule().TakeWindowInputs()) im.deferred.push_back(e);
    Loop([&open] { return !open; });
  }
  im.boxes.pop_back();
  box.reset();
  if (im.boxes.empty()) {
    const std::int64_t at = schedule().NowMs() + 1;
    for (const InputEvent& e : im.deferred) schedule().Post(at, e);
    im.deferred.clear();
  }
}

}  // namespace plat
