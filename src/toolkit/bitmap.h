// A 24-bit picture held as one 32-bit word a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace plat {

// Colours are 0x00BBGGRR: blue in the high byte, red in the low byte, as the
// game writes them. A pixel of a Bitmap holds exactly that value, so a bitwise
// OR of two pixels is the OR of their colours.
using Color = std::uint32_t;

constexpr std::uint8_t RedOf(Color c) { return c & 0xFF; }
constexpr std::uint8_t GreenOf(Color c) { return (c >> 8) & 0xFF; }
constexpr std::uint8_t BlueOf(Color c) { return (c >> 16) & 0xFF; }
constexpr Color MakeColor(int r, int g, int b) {
  return static_cast<Color>((b & 0xFF) << 16 | (g & 0xFF) << 8 | (r & 0xFF));
}

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  int right() const { return left + width; }    // excluded
  int bottom() const { return top + height; }   // excluded
  bool Contains(int x, int y) const {
    return x >= left && x < right() && y >= top && y < bottom();
  }
  bool Contains(const Rect& o) const {
    return o.left >= left && o.top >= top && o.right() <= right() && o.bottom() <= bottom();
  }
  bool Empty() const { return width <= 0 || height <= 0; }
  Rect Intersect(const Rect& o) const;
  // The smallest rectangle holding both; an empty one adds nothing.
  Rect Union(const Rect& o) const;
  long long Area() const { return Empty() ? 0 : static_cast<long long>(width) * height; }
  bool operator==(const Rect&) const = default;
};

// Drawing a canvas has put off on a bitmap; its layout is the canvas's.
struct Recording;
struct RecordingDeleter {
  void operator()(Recording* r) const noexcept;
};

// Copies share their pixels until either side is drawn on, so a picture
// shown in several places is held once.
//
// A canvas may put off its drawing on a bitmap that holds its pixels alone
// (see canvas.h): every way to the pixels below, reading or writing, first
// carries out what was put off, in order.
class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, Color fill = 0);
  Bitmap(const Bitmap& o);
  Bitmap& operator=(const Bitmap& o);
  Bitmap(Bitmap&& o) noexcept;
  Bitmap& operator=(Bitmap&& o) noexcept;

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }

  Color Pixel(int x, int y) const {
    Settle();
    return storage_[y * width_ + x];
  }
  void SetPixel(int x, int y, Color c) {
    Settle();
    Own();
    storage_[y * width_ + x] = c;
  }
  // The writable row makes the pixels this bitmap's own first.
  Color* Row(int y) {
    Settle();
    Own();
    return storage_.get() + y * width_;
  }
  const Color* Row(int y) const {
    Settle();
    return storage_.get() + y * width_;
  }
  std::span<const Color> pixels() const {
    Settle();
    return {storage_.get(), static_cast<std::size_t>(width_) * height_};
  }
  void Fill(Color c);

  // Every drawing operation on this bitmap raises its version, so a viewer
  // can tell whether it needs to show the picture again; Touch(area) also
  // says where it drew.
  std::uint64_t version() const { return version_; }
  // Unique in the process to this bitmap object and the pixels it was
  // last given whole (construction, assignment): with the version it tells
  // a viewer that it is looking at the same picture as before.
  std::uint64_t id() const { return id_; }
  void Touch() { Touch(Rect{0, 0, width_, height_}); }
  void Touch(const Rect& area) {
    ++version_;
    // Once a frame has drawn its background, every later draw call lies
    // inside the area already changed.
    if (!changed_.Contains(area)) Widen(area);
  }

  // The area drawn on since the viewer last asked, when it last saw
  // `seen_version`; the whole bitmap when that is not known (another viewer
  // asked in between). The count starts anew from here.
  Rect TakeChangedSince(std::uint64_t seen_version) const;
  // The same, without starting the count anew.
  Rect ChangedSince(std::uint64_t seen_version) const {
    return seen_version == changed_base_ ? changed_ : Rect{0, 0, width_, height_};
  }

  // Makes this bitmap, `src`'s width and no taller, show the top rows of
  // `src` by sharing its pixels; a copy is made only once either is drawn
  // on. Returns false (and changes nothing) when the sizes do not allow it.
  bool ShareTopOf(const Bitmap& src);
  // A bitmap of `src`'s width and `rows` rows (no more than it has) that
  // shows its top rows through shared pixels, as ShareTopOf would make it,
  // without pixels of its own in between.
  static Bitmap TopRowsOf(const Bitmap& src, int rows);
  // Whether this bitmap shows exactly the top rows of `src` through shared
  // pixels that neither has drawn on since.
  bool SharesPixelsWith(const Bitmap& src) const {
    return storage_ && storage_ == src.storage_ && width_ == src.width_;
  }
  // Bytes of pixels this bitmap holds alone (shared ones count for none).
  std::size_t owned_bytes() const;
  // Whether drawing on it has been put off and not yet carried out.
  bool has_drawing_put_off() const { return recorded_; }

 private:
  friend struct Recording;
  friend class Canvas;
  // Const because readers call it: carrying out what was put off changes
  // what the storage holds, never what the bitmap shows. Like all drawing,
  // this happens on the one thread that draws.
  void Settle() const {
    if (recorded_) CarryOut();
  }
  void CarryOut() const;
  // For a change that sets every pixel without reading one: what was put
  // off before it can never show.
  void Drop() {
    if (recorded_) DropRecording();
  }
  void DropRecording();
  void Own() {
    if (storage_.use_count() > 1) Unshare();
  }
  void Unshare();
  void Widen(const Rect& area) const;
  int width_ = 0, height_ = 0;
  // Holds at least width_ x height_ pixels; more when this bitmap shows the
  // top rows of a taller one.
  // While drawing is put off, these are the pixels before it, and this
  // bitmap holds them alone.
  std::shared_ptr<Color[]> storage_;
  // Kept once made, with room reserved, so that recording allocates
  // nothing frame after frame; recorded_ says whether it holds drawing.
  mutable std::unique_ptr<Recording, RecordingDeleter> recording_;
  mutable bool recorded_ = false;
  std::uint64_t version_ = 0;
  std::uint64_t id_ = NextId();
  static std::uint64_t NextId();
  mutable Rect changed_;
  mutable std::uint64_t changed_base_ = 0;
};

}  // namespace plat
