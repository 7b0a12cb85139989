/*
 * Copies a client bitmap into an SDL window surface, scaled by the layout, and sends the touched
 * rectangles to the display. Present fetches the surface on each call, refits the layout when the
 * surface or client size changed, paints, then updates the window from sent_. PresentAll only sets
 * all_ first, which makes Present paint bars and the whole picture. Surfaces in other pixel
 * formats are painted through staging_, which this class owns and frees.
 */
#include "platform/window_surface.h"

#include <stdexcept>
#include <string>

#include "platform/pause_sign.h"
#include "platform/present.h"

namespace plat {

namespace {

[[noreturn]] void Fail() {
  throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
}

SurfaceBuffer BufferOf(SDL_Surface* s) {
  return SurfaceBuffer{static_cast<std::uint8_t*>(s->pixels), s->w, s->h, s->pitch};
}

}  // namespace

WindowSurface::~WindowSurface() {
  if (staging_) SDL_FreeSurface(staging_);
}

void WindowSurface::PresentAll(const Bitmap& client, bool pause_sign) {
  all_ = true;
  Present(client, {}, pause_sign);
}

void WindowSurface::Present(const Bitmap& client, std::span<const Rect> dirty, bool pause_sign) {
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
    // The staging surface must match the window surface in size, since the rectangles in sent_ are
    // used unchanged on both.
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
  const int s = layout_.scale;
  // Maps client pixels to surface pixels, clipped to the surface: at scale 2 with the picture at
  // (10, 4), the client rectangle {5, 3, 4, 2} becomes {20, 10, 8, 4}.
  const auto blocks_of = [&](const Rect& r) {
    return Rect{layout_.picture.left + r.left * s, layout_.picture.top + r.top * s, r.width * s,
                r.height * s}
        .Intersect(whole);
  };
  sent_.clear();
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) Fail();
  const SurfaceBuffer out = BufferOf(target);
  if (all_) {
    PaintBars(layout_, out);
    PresentScaled(client, layout_, order, Rect{0, 0, client.width(), client.height()}, out);
    sent_.push_back(SDL_Rect{0, 0, surface->w, surface->h});
  } else {
    for (const Rect& r : dirty) {
      const Rect blocks = blocks_of(r);
      if (blocks.Empty()) continue;
      PresentScaled(client, layout_, order, r, out);
      sent_.push_back(SDL_Rect{blocks.left, blocks.top, blocks.width, blocks.height});
    }
  }
  if (pause_sign) {
    DrawPauseSign(layout_, out);
    const Rect sign = blocks_of(PauseSignArea(client_size));
    // With all_ set, sent_ already holds the whole surface, so the sign needs no rectangle of its
    // own.
    if (!all_ && !sign.Empty()) sent_.push_back(SDL_Rect{sign.left, sign.top, sign.width, sign.height});
  }
  // SDL must not blit from a locked surface, so the unlock comes before the copy from staging_.
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  // Cleared only after painting, so a throw from the staging or lock steps leaves the full repaint
  // due.
  all_ = false;
  if (sent_.empty()) return;  // an unchanged frame sends nothing
  if (target != surface) {
    for (SDL_Rect r : sent_) {
      // SDL writes the clipped rectangle back into the destination argument, so it gets a copy.
      SDL_Rect to = r;
      if (SDL_BlitSurface(staging_, &r, surface, &to) != 0) Fail();
    }
  }
  if (SDL_UpdateWindowSurfaceRects(window_, sent_.data(), static_cast<int>(sent_.size())) != 0) {
    Fail();
  }
}

}  // namespace plat
