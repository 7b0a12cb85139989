#include "platform/bitmap.h"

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

// A copy shares the source's storage, so that must hold the real pixels.
Bitmap::Bitmap(const Bitmap& o)
    : width_(o.width_), height_(o.height_), storage_((o.Settle(), o.storage_)),
      version_(o.version_) {}

Bitmap& Bitmap::operator=(const Bitmap& o) {
  if (this == &o) return *this;
  o.Settle();
  width_ = o.width_;
  height_ = o.height_;
  storage_ = o.storage_;
  deferred_ = false;
  id_ = NextId();
  // The new pixels are news to whoever shows this bitmap.
  Touch();
  return *this;
}

Bitmap::Bitmap(Bitmap&& o) noexcept
    : width_(o.width_), height_(o.height_), storage_(std::move(o.storage_)),
      version_(o.version_) {
  TakeDeferredFill(o);
  o.width_ = o.height_ = 0;
  o.id_ = NextId();
  o.Touch();
}

Bitmap& Bitmap::operator=(Bitmap&& o) noexcept {
  if (this == &o) return *this;
  width_ = o.width_;
  height_ = o.height_;
  storage_ = std::move(o.storage_);
  TakeDeferredFill(o);
  o.width_ = o.height_ = 0;
  o.id_ = NextId();
  o.Touch();
  id_ = NextId();
  Touch();
  return *this;
}

void Bitmap::TakeDeferredFill(Bitmap& o) noexcept {
  deferred_ = o.deferred_;
  deferred_area_ = o.deferred_area_;
  deferred_color_ = o.deferred_color_;
  words_per_row_ = o.words_per_row_;
  settled_.swap(o.settled_);
  o.deferred_ = false;
}

void Bitmap::Unshare() const {
  const std::size_t n = static_cast<std::size_t>(width_) * height_;
  std::shared_ptr<Color[]> own(new Color[n]);
  std::memcpy(own.get(), storage_.get(), n * sizeof(Color));
  storage_ = std::move(own);
}

void Bitmap::Fill(Color c) {
  const std::size_t n = static_cast<std::size_t>(width_) * height_;
  if (n == 0) {
    Touch();
    return;
  }
  deferred_ = false;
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
  src.Settle();
  // Shared storage under a deferred fill shows another picture.
  if (storage_ != src.storage_ || deferred_) {
    storage_ = src.storage_;
    deferred_ = false;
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

namespace {

// The fill is tracked in tiles of four pixels of a row: a narrow drawing
// then carries it out over at most three pixels more on either side, and a
// row of the playfield needs two words of bits.
constexpr int kFillTile = 4;

// The first tile in [from, to) whose bit is `set`, or `to`.
int NextTile(const std::uint64_t* bits, int from, int to, bool set) {
  while (from < to) {
    std::uint64_t w = bits[from / 64];
    if (!set) w = ~w;
    w &= ~std::uint64_t{0} << (from % 64);
    if (w != 0) return std::min(to, from / 64 * 64 + __builtin_ctzll(w));
    from = (from / 64 + 1) * 64;
  }
  return to;
}

void SetTiles(std::uint64_t* bits, int from, int to) {
  for (; from < to && from % 64 != 0; ++from) bits[from / 64] |= std::uint64_t{1} << (from % 64);
  for (; from + 64 <= to; from += 64) bits[from / 64] = ~std::uint64_t{0};
  for (; from < to; ++from) bits[from / 64] |= std::uint64_t{1} << (from % 64);
}

// Puts `c` on the tiles of [from, to) not yet settled in a row `width`
// pixels wide that starts at `row`.
void FillUnsettled(Color* row, int width, const std::uint64_t* bits, int from, int to, Color c) {
  while (from < to) {
    const int a = NextTile(bits, from, to, false);
    if (a >= to) return;
    const int b = NextTile(bits, a, to, true);
    std::fill(row + a * kFillTile, row + std::min(b * kFillTile, width), c);
    from = b;
  }
}

}  // namespace

void Bitmap::FillDeferred(const Rect& area, Color c) {
  const Rect a = area.Intersect(Rect{0, 0, width_, height_});
  if (a.Empty()) return;
  // A pending fill that the new one covers is simply replaced; one that
  // reaches outside it must show first.
  if (deferred_ && !a.Contains(deferred_area_)) SettleAll();
  deferred_ = true;
  deferred_area_ = a;
  deferred_color_ = c;
  words_per_row_ = ((a.width + kFillTile - 1) / kFillTile + 63) / 64;
  // The same size every tick: the buffer is reused, not allocated.
  settled_.assign(static_cast<std::size_t>(words_per_row_) * a.height, 0);
}

void Bitmap::SettleAll() const {
  deferred_ = false;
  Own();
  const Rect& a = deferred_area_;
  const int tiles = (a.width + kFillTile - 1) / kFillTile;
  for (int y = 0; y < a.height; ++y) {
    Color* row = storage_.get() + static_cast<std::size_t>(a.top + y) * width_ + a.left;
    FillUnsettled(row, a.width, &settled_[static_cast<std::size_t>(y) * words_per_row_], 0,
                  tiles, deferred_color_);
  }
}

Color* Bitmap::WritableRows(const Rect& area, bool overwrite) {
  Own();
  if (deferred_) {
    const Rect a = area.Intersect(deferred_area_);
    if (!a.Empty()) {
      const Rect& d = deferred_area_;
      const int x0 = a.left - d.left, x1 = a.right() - d.left;
      const int first = x0 / kFillTile, last = (x1 - 1) / kFillTile + 1;
      // The tiles the drawing covers whole, when it overwrites them.
      const int whole_from = overwrite ? (x0 + kFillTile - 1) / kFillTile : last;
      const int whole_to = overwrite ? std::max(x1 / kFillTile, whole_from) : last;
      for (int y = a.top; y < a.bottom(); ++y) {
        Color* row = storage_.get() + static_cast<std::size_t>(y) * width_ + d.left;
        std::uint64_t* bits = &settled_[static_cast<std::size_t>(y - d.top) * words_per_row_];
        FillUnsettled(row, d.width, bits, first, whole_from, deferred_color_);
        FillUnsettled(row, d.width, bits, whole_to, last, deferred_color_);
        SetTiles(bits, first, last);
      }
    }
  }
  return storage_.get() + static_cast<std::size_t>(area.top) * width_;
}

std::size_t Bitmap::owned_bytes() const {
  if (!storage_ || storage_.use_count() > 1) return 0;
  return static_cast<std::size_t>(width_) * height_ * sizeof(Color);
}

}  // namespace plat
