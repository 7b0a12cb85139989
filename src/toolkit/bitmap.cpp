#include "toolkit/bitmap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace plat {

Rect Rect::Intersect(const Rect& o) const {
  // Edges in 64 bits: a rectangle near the ends of the int range must not
  // wrap its right or bottom edge around.
  const std::int64_t l = std::max<std::int64_t>(left, o.left);
  const std::int64_t t = std::max<std::int64_t>(top, o.top);
  const std::int64_t r = std::min<std::int64_t>(std::int64_t{left} + width,
                                                std::int64_t{o.left} + o.width);
  const std::int64_t b = std::min<std::int64_t>(std::int64_t{top} + height,
                                                std::int64_t{o.top} + o.height);
  if (r <= l || b <= t) return Rect{static_cast<int>(l), static_cast<int>(t), 0, 0};
  return Rect{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l),
              static_cast<int>(b - t)};
}

Rect Rect::Union(const Rect& o) const {
  if (o.Empty()) return *this;
  if (Empty()) return o;
  const int l = std::min(left, o.left), t = std::min(top, o.top);
  const int r = std::max(right(), o.right()), b = std::max(bottom(), o.bottom());
  return Rect{l, t, r - l, b - t};
}

Bitmap::Bitmap(int width, int height, Color fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  const std::size_t n = static_cast<std::size_t>(width_) * height_;
  if (n == 0) return;
  storage_.reset(new Color[n]);
  std::fill(storage_.get(), storage_.get() + n, fill);
}

std::uint64_t Bitmap::NextId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// The copy shares the storage, so that must hold all the drawing first.
Bitmap::Bitmap(const Bitmap& o)
    : width_(o.width_), height_(o.height_), storage_((o.Settle(), o.storage_)),
      version_(o.version_) {}

Bitmap& Bitmap::operator=(const Bitmap& o) {
  if (this == &o) return *this;
  o.Settle();
  Drop();
  width_ = o.width_;
  height_ = o.height_;
  storage_ = o.storage_;
  id_ = NextId();
  // The new pixels are news to whoever shows this bitmap.
  Touch();
  return *this;
}

Bitmap::Bitmap(Bitmap&& o) noexcept
    : width_(o.width_), height_(o.height_), storage_(std::move(o.storage_)),
      recording_(std::move(o.recording_)), recorded_(o.recorded_), version_(o.version_) {
  o.recorded_ = false;
  o.width_ = o.height_ = 0;
  o.id_ = NextId();
  o.Touch();
}

Bitmap& Bitmap::operator=(Bitmap&& o) noexcept {
  if (this == &o) return *this;
  width_ = o.width_;
  height_ = o.height_;
  storage_ = std::move(o.storage_);
  // The drawing put off goes with the pixels it was meant for.
  recording_ = std::move(o.recording_);
  recorded_ = o.recorded_;
  o.recorded_ = false;
  o.width_ = o.height_ = 0;
  o.id_ = NextId();
  o.Touch();
  id_ = NextId();
  Touch();
  return *this;
}

void Bitmap::Unshare() {
  const std::size_t n = static_cast<std::size_t>(width_) * height_;
  std::shared_ptr<Color[]> own(new Color[n]);
  std::memcpy(own.get(), storage_.get(), n * sizeof(Color));
  storage_ = std::move(own);
}

void Bitmap::Fill(Color c) {
  const std::size_t n = static_cast<std::size_t>(width_) * height_;
  Drop();
  if (n == 0) {
    Touch();
    return;
  }
  // Shared pixels are about to be overwritten: a fresh buffer, not a copy.
  if (storage_.use_count() > 1) storage_.reset(new Color[n]);
  std::fill(storage_.get(), storage_.get() + n, c);
  Touch();
}

void Bitmap::Widen(const Rect& area) const {
  changed_ = changed_.Union(area.Intersect(Rect{0, 0, width_, height_}));
}

Rect Bitmap::TakeChangedSince(std::uint64_t seen_version) const {
  const Rect r = ChangedSince(seen_version);
  changed_ = Rect{};
  changed_base_ = version_;
  return r;
}

bool Bitmap::ShareTopOf(const Bitmap& src) {
  if (src.width_ != width_ || src.height_ < height_ || !src.storage_ || empty()) return false;
  // Shown on itself it stays as it is, drawing put off included.
  if (&src == this) return true;
  src.Settle();
  if (storage_ != src.storage_) {
    Drop();
    storage_ = src.storage_;
    Touch();
  }
  return true;
}

Bitmap Bitmap::TopRowsOf(const Bitmap& src, int rows) {
  src.Settle();
  Bitmap b;
  b.width_ = src.width_;
  b.height_ = std::clamp(rows, 0, src.height_);
  b.storage_ = src.storage_;
  b.Touch();
  return b;
}

std::size_t Bitmap::owned_bytes() const {
  if (!storage_ || storage_.use_count() > 1) return 0;
  return static_cast<std::size_t>(width_) * height_ * sizeof(Color);
}

}  // namespace plat
