#include "desktop/window_surface.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "toolkit/pixel_target.h"
#include "toolkit/present.h"

namespace plat {

namespace {

[[noreturn]] void Fail() {
  throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
}

SurfaceBuffer BufferOf(SDL_Surface* s) {
  return SurfaceBuffer{static_cast<std::uint8_t*>(s->pixels), s->w, s->h, s->pitch};
}

// The client areas of the signs that came or went between `was` and `now`:
// presented again, they show the picture with the signs of `now` over it.
struct SignChanges {
  Rect areas[3];
  int count = 0;
  std::span<const Rect> all() const { return {areas, static_cast<std::size_t>(count)}; }
};

SignChanges ChangedSigns(Size client, Signs was, Signs now) {
  SignChanges c;
  const auto add = [&c](Rect r) {
    if (!r.Empty()) c.areas[c.count++] = r;
  };
  if (was.pause != now.pause) add(PauseSignArea(client));
  if (was.sound != now.sound) {
    add(SoundSignArea(client, was.sound));
    add(SoundSignArea(client, now.sound));
  }
  return c;
}

#if DRIFTELLE_X11
// Pixels in one band of the X11 path's scratch rows: 128 KB, a fifth of a
// whole window at scale 1, and one request (with its header) within the
// 256 KB that every X server takes.
constexpr int kBandPixels = 32 * 1024;
#endif

}  // namespace

#if DRIFTELLE_X11
WindowSurface::WindowSurface(SDL_Window* window)
    : window_(window), x_(X11Window::For(window)) {}
#else
WindowSurface::WindowSurface(SDL_Window* window) : window_(window) {}
#endif

WindowSurface::~WindowSurface() {
  if (staging_) SDL_FreeSurface(staging_);
}

void WindowSurface::PresentAll(const Bitmap& client, Signs signs) {
  all_ = true;
  Present(client, {}, signs);
}

void WindowSurface::Present(Window& window, Signs signs) {
#if DRIFTELLE_X11
  const Size client{window.client_width(), window.client_height()};
  // At a larger scale the server scales, where it can; the signs, drawn at
  // the window's own resolution, go the framebuffer's way meanwhile.
  if (x_ && (XLayout(client).scale == 1 || (x_->scales() && signs == Signs{}))) {
    PresentToX(Source{nullptr, &window}, window.TakeDamage(), signs);
    return;
  }
#endif
  const std::vector<Rect>& damage = window.CompositeDamage();
  Present(window.framebuffer(), damage, signs);
}

void WindowSurface::PresentAll(Window& window, Signs signs) {
  all_ = true;
  Present(window, signs);
}

void WindowSurface::Present(const Bitmap& client, std::span<const Rect> dirty, Signs signs) {
#if DRIFTELLE_X11
  if (x_) {
    PresentToX(Source{&client, nullptr}, dirty, signs);
    return;
  }
#endif
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) Fail();
  const Size client_size{client.width(), client.height()};
  const Size surface_size{surface->w, surface->h};
  // SDL drops the surface when the window's size changes and hands out a
  // new one, which starts with undefined pixels.
  if (surface != surface_ || layout_.surface != surface_size || layout_.client != client_size) {
    surface_ = surface;
    layout_ = FitLayout(client_size, surface_size);
    all_ = true;
  }
  const Uint32 format = surface->format->format;
  const bool red_high = format == SDL_PIXELFORMAT_XRGB8888 || format == SDL_PIXELFORMAT_ARGB8888;
  const bool red_low = format == SDL_PIXELFORMAT_XBGR8888 || format == SDL_PIXELFORMAT_ABGR8888;
  SDL_Surface* target = surface;
  if (!red_high && !red_low) {
    if (!staging_ || staging_->w != surface->w || staging_->h != surface->h) {
      if (staging_) SDL_FreeSurface(staging_);
      staging_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                SDL_PIXELFORMAT_XRGB8888);
      if (!staging_) Fail();
      SDL_SetSurfaceBlendMode(staging_, SDL_BLENDMODE_NONE);
    }
    target = staging_;
  }
  const PixelOrder order = red_low ? PixelOrder::kRedLow : PixelOrder::kRedHigh;

  const Rect whole{0, 0, surface->w, surface->h};
  const auto blocks_of = [&](const Rect& r) { return BlocksOf(layout_, r).Intersect(whole); };
  sent_.clear();
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) Fail();
  const SurfaceBuffer out = BufferOf(target);
  const auto present = [&](const Rect& r) {
    const Rect blocks = blocks_of(r);
    if (blocks.Empty()) return;
    PresentScaled(client, layout_, order, r, out);
    sent_.push_back(SDL_Rect{blocks.left, blocks.top, blocks.width, blocks.height});
  };
  if (all_) {
    PaintBars(layout_, out);
    PresentScaled(client, layout_, order, Rect{0, 0, client.width(), client.height()}, out);
    sent_.push_back(SDL_Rect{0, 0, surface->w, surface->h});
  } else {
    for (const Rect& r : dirty) present(r);
    const SignChanges changed = ChangedSigns(client_size, shown_, signs);
    for (const Rect& r : changed.all()) present(r);
  }
  // Drawn over whatever was presented; only what is sent reaches the
  // screen, and the rest of each sign is there already.
  DrawSigns(layout_, out, signs);
  shown_ = signs;
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  all_ = false;
  if (sent_.empty()) return;  // an unchanged frame sends nothing
  if (target != surface) {
    for (SDL_Rect r : sent_) {
      SDL_Rect to = r;
      if (SDL_BlitSurface(staging_, &r, surface, &to) != 0) Fail();
    }
  }
  if (SDL_UpdateWindowSurfaceRects(window_, sent_.data(), static_cast<int>(sent_.size())) != 0) {
    Fail();
  }
}

#if DRIFTELLE_X11
Size WindowSurface::Source::size() const {
  if (bitmap) return Size{bitmap->width(), bitmap->height()};
  return Size{window->client_width(), window->client_height()};
}

Layout WindowSurface::XLayout(Size client) const {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  const Size window_size{w, h};
  if (layout_.surface == window_size && layout_.client == client) return layout_;
  return FitLayout(client, window_size);
}

void WindowSurface::SendConverted(Source source, Rect to, Signs signs) {
  if (to.Empty()) return;
  const Size client = source.size();
  const Rect whole_client{0, 0, client.width, client.height};
  // Writes the window pixels `part` into `out`, whose top-left corner is
  // part's: the layout as seen from there puts the same blocks in it as
  // in a whole window's buffer. At scale 1 the window paints the client
  // pixels under `part` there itself.
  const auto write = [&](const Rect& part, SurfaceBuffer out) {
    Layout shifted = layout_;
    shifted.surface = Size{part.width, part.height};
    shifted.picture.left -= part.left;
    shifted.picture.top -= part.top;
    if (source.window) {
      const Rect under{part.left - layout_.picture.left, part.top - layout_.picture.top,
                       part.width, part.height};
      source.window->PaintArea(PixelTarget::Display(out.pixels, out.pitch, under, x_->order()),
                               under);
    } else {
      PresentScaled(*source.bitmap, shifted, x_->order(), whole_client, out);
    }
    DrawSigns(shifted, out, signs);
  };
  SurfaceBuffer shared;
  if (x_->Reserve(to, &shared)) {
    write(to, shared);
    x_->Commit();
    return;
  }
  SendInBands(to, write, /*to_picture=*/false);
}

void WindowSurface::SendInBands(const Rect& to, const BandWriter& write, bool to_picture) {
  const int band = std::max(1, kBandPixels / to.width);
  const std::size_t needed = static_cast<std::size_t>(std::min(band, to.height)) * to.width;
  if (scratch_.size() < needed) scratch_.resize(needed);
  for (int y = to.top; y < to.bottom(); y += band) {
    const Rect part{to.left, y, to.width, std::min(band, to.bottom() - y)};
    const int pitch = part.width * static_cast<int>(sizeof(std::uint32_t));
    write(part, SurfaceBuffer{reinterpret_cast<std::uint8_t*>(scratch_.data()), part.width,
                              part.height, pitch});
    if (to_picture) {
      x_->PutClient(part, scratch_.data(), pitch);
    } else {
      x_->Put(part, scratch_.data(), pitch);
    }
  }
}

void WindowSurface::SendScaled(const Window& window, Rect r) {
  r = r.Intersect(Rect{0, 0, window.client_width(), window.client_height()});
  if (r.Empty()) return;
  const auto paint = [&](const Rect& part, SurfaceBuffer out) {
    window.PaintArea(PixelTarget::Display(out.pixels, out.pitch, part, x_->order()), part);
  };
  SurfaceBuffer shared;
  if (x_->ReserveClient(r, &shared)) {
    paint(r, shared);
    x_->Commit();
  } else {
    SendInBands(r, paint, /*to_picture=*/true);
  }
  x_->DrawScaled(r, layout_);
}

void WindowSurface::PresentToX(Source source, std::span<const Rect> dirty, Signs signs) {
  x_->BeginPresent();
  SendToX(source, dirty, signs);
  x_->EndPresent();
}

void WindowSurface::SendToX(Source source, std::span<const Rect> dirty, Signs signs) {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  const Size client_size = source.size();
  const Size window_size{w, h};
  // A new size (a resize, fullscreen) leaves the window's old pixels
  // where they were: the whole picture again, and the bars.
  if (layout_.surface != window_size || layout_.client != client_size) {
    layout_ = FitLayout(client_size, window_size);
    all_ = true;
  }
  const Rect whole{0, 0, w, h};
  const auto blocks_of = [&](const Rect& r) { return BlocksOf(layout_, r).Intersect(whole); };
  const Rect whole_client{0, 0, client_size.width, client_size.height};
  // The window painting client pixels that the server scales.
  const bool scaled = source.window && layout_.scale > 1;
  if (scaled) x_->PrepareScaling(client_size, layout_.scale);
  if (all_) {
    all_ = false;
    shown_ = signs;
    const Rect pic = layout_.picture.Intersect(whole);
    if (pic.Empty()) {
      x_->Black(whole);
      return;
    }
    x_->Black(Rect{0, 0, w, pic.top});
    x_->Black(Rect{0, pic.bottom(), w, h - pic.bottom()});
    x_->Black(Rect{0, pic.top, pic.left, pic.height});
    x_->Black(Rect{pic.right(), pic.top, w - pic.right(), pic.height});
    if (scaled) {
      SendScaled(*source.window, whole_client);
    } else {
      SendConverted(source, pic, signs);
    }
    return;
  }
  const auto send = [&](const Rect& r) {
    if (scaled) {
      SendScaled(*source.window, r);
      return;
    }
    // Every pixel sent must be one that PresentScaled writes.
    const Rect blocks = blocks_of(r.Intersect(whole_client));
    if (!blocks.Empty()) SendConverted(source, blocks, signs);
  };
  for (const Rect& r : dirty) send(r);
  const SignChanges changed = ChangedSigns(client_size, shown_, signs);
  for (const Rect& r : changed.all()) send(r);
  shown_ = signs;
}

#endif

}  // namespace plat
