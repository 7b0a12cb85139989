// The window and its controls: panel, label, image and rectangle shape, laid
// in stacking order and composited into one framebuffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/bitmap.h"
#include "toolkit/canvas.h"
#include "toolkit/pixel_target.h"
#include "toolkit/text.h"

namespace plat {

enum class MouseButton { Left, Right, Middle };

class Window;

class Control {
 public:
  Control(std::string name, Rect bounds);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& name() const { return name_; }
  const Rect& bounds() const { return bounds_; }  // relative to the parent
  void SetBounds(const Rect& r);
  void SetPosition(int left, int top);

  bool visible() const { return visible_; }
  void SetVisible(bool v);
  std::function<void(bool)> on_visible_changed;

  // A press of any button inside the control's rectangle; x and y are
  // relative to the control.
  std::function<void(MouseButton, int, int)> on_mouse_down;

  // Children lie in the order they were added, the last one on top.
  void Add(Control& child);
  const std::vector<Control*>& children() const { return children_; }
  Control* parent() const { return parent_; }

  // Position of the control's top-left corner in client coordinates.
  int ClientLeft() const;
  int ClientTop() const;

  // Paints the control (and its children) with its top-left corner at
  // client point (ox, oy) into `out`, clipped to `clip` (inside out.area()).
  virtual void Paint(const PixelTarget& out, int ox, int oy, const Rect& clip) const;

  // The part of the client area the control can show on: its rectangle in
  // client coordinates, cut by every parent's; empty when it is outside a
  // window or a parent is hidden. Its own visibility is not asked.
  Rect ClientArea() const;

 protected:
  // Tells the window that everything the control shows may have changed.
  void Invalidate();
  // Tells the window that `area` (relative to the control) may have changed.
  void Damage(const Rect& area);
  virtual void PaintSelf(const PixelTarget& out, int ox, int oy, const Rect& clip) const = 0;
  // The bitmap the control shows as it stands, if any: the window notices
  // drawing on it through its version even without an Invalidate.
  virtual const Bitmap* ShownBitmap() const { return nullptr; }
  // Runs after the bounds have changed, before the window hears of it.
  virtual void BoundsChanged() {}

 private:
  friend class Window;
  void Detach();
  void SetWindow(Window* w);
  // Damage over the whole control, whether or not it is visible itself.
  void DamageArea();
  std::string name_;
  Rect bounds_;
  bool visible_ = true;
  Control* parent_ = nullptr;
  Window* window_ = nullptr;
  std::vector<Control*> children_;
  // The shown bitmap and its version as the window's framebuffer last
  // painted them.
  mutable std::uint64_t painted_id_ = 0;
  mutable std::uint64_t painted_version_ = 0;
};

class Panel : public Control {
 public:
  Panel(std::string name, Rect bounds, Color color);
  Color color() const { return color_; }
  void SetColor(Color c);

 protected:
  void PaintSelf(const PixelTarget& out, int ox, int oy, const Rect& clip) const override;

 private:
  Color color_;
};

struct LabelStyle {
  TextStyle text;
  Color color = 0x000000;
  bool transparent = false;
  Color background = 0x000000;
  HAlign halign = HAlign::Left;
  VAlign valign = VAlign::Top;
  bool wrap = false;
};

class Label : public Control {
 public:
  Label(std::string name, Rect bounds, LabelStyle style, std::string text);
  const std::string& text() const { return text_; }
  // Called with the new text whenever it changes to a different one.
  void SetText(std::string text);
  std::function<void(const std::string&)> on_text_changed;
  const LabelStyle& style() const { return style_; }

 protected:
  void PaintSelf(const PixelTarget& out, int ox, int oy, const Rect& clip) const override;
  void BoundsChanged() override;

 private:
  void Relayout();
  LabelStyle style_;
  std::string text_;
  // Layout of text_, made when the text changes, not when it is painted.
  std::vector<TextLine> lines_;
};

class Image : public Control {
 public:
  Image(std::string name, Rect bounds);
  bool has_surface() const { return surface_ != nullptr; }
  // The surface as it is, or null; never creates one.
  const Bitmap* surface() const { return surface_.get(); }
  // Bytes of pixels the image holds: its surface, and the one Clear() kept.
  std::size_t retained_bytes() const;
  // The surface, created on first use at the image's own size, white.
  Bitmap& Surface();
  // The canvas on the surface, created as above; drawing through it shows
  // on the next composition. Its pen, brush and font persist.
  Canvas& GetCanvas();
  // Leaves the surface as GetCanvas().Draw(0, 0, picture) does. A picture
  // that covers the whole image from its corner is shared straight away,
  // without a white surface made first only to be drawn over.
  void DrawPicture(const Bitmap& picture);
  // Drops the surface: the image then shows nothing.
  void Clear();
  // Replaces the surface with a picture of its own size.
  void SetPicture(Bitmap picture);

 protected:
  void PaintSelf(const PixelTarget& out, int ox, int oy, const Rect& clip) const override;
  const Bitmap* ShownBitmap() const override { return surface_.get(); }

 private:
  // The surface's area that shows, relative to the image.
  Rect ShownArea() const;
  std::unique_ptr<Bitmap> surface_;
  std::unique_ptr<Bitmap> spare_;  // the surface Clear() dropped, for reuse
  Canvas canvas_;
};

class Shape : public Control {
 public:
  Shape(std::string name, Rect bounds, Color fill, Color outline, int outline_width);

 protected:
  void PaintSelf(const PixelTarget& out, int ox, int oy, const Rect& clip) const override;

 private:
  Color fill_, outline_;
  int outline_width_;
};

// The client area of the one top-level window. It knows nothing of the frame
// around it; the front end draws that.
class Window {
 public:
  Window(int client_width, int client_height, Color color);
  // Controls outlive or predecease the window in any order: each side lets
  // go of the other when it goes.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  int client_width() const { return width_; }
  int client_height() const { return height_; }
  void SetClientSize(int w, int h);
  Color color() const { return color_; }
  void SetColor(Color c);

  void Add(Control& child);
  const std::vector<Control*>& children() const { return children_; }
  Control* Find(const std::string& name) const;

  // The topmost visible control at client point (x, y), descending into
  // children; nullptr for the window's own background or outside it.
  Control* HitTest(int x, int y) const;
  // Delivers a press by hit test: to the control's handler, or to
  // on_background_mouse_down. Outside the client area nothing happens.
  void MouseDown(int x, int y, MouseButton b);
  std::function<void(MouseButton, int, int)> on_background_mouse_down;

  std::function<void(int)> on_key_down;  // virtual key code
  std::function<void(int)> on_key_up;

  // Paints everything into `fb` (resized to the client area) and changes
  // nothing else: what a snapshot shows.
  void Render(Bitmap& fb) const;

  // Brings the window's own framebuffer up to date, repainting only the
  // damaged rectangles, and returns those rectangles (client coordinates,
  // none overlapping the client area's outside; empty when nothing changed).
  // Its pixels are always those Render would give.
  const std::vector<Rect>& CompositeDamage();
  const Bitmap& framebuffer() const { return framebuffer_; }
  // The rectangles CompositeDamage would repaint, taken without painting
  // them: for a front end that paints them itself (PaintArea) straight into
  // what it shows. The framebuffer is then out of date until the next
  // CompositeDamage, which repaints it whole.
  const std::vector<Rect>& TakeDamage();
  // Paints the part `clip` of the client area (inside out.area()) into
  // `out`: the pixels Render gives there.
  void PaintArea(const PixelTarget& out, const Rect& clip) const;

  // CompositeDamage, then the framebuffer copied into `fb`: only the damaged
  // rectangles when `fb` still holds what the last such copy left there.
  void Composite(Bitmap& fb);

  // True when something shown has changed since the framebuffer was last
  // brought up to date.
  bool dirty() const;
  // Damages the whole client area.
  void Invalidate() { AddDamage(Rect{0, 0, width_, height_}); }
  // Damages `r` (client coordinates).
  void AddDamage(const Rect& r);

 private:
  friend class Control;
  void Adopt(Control& c);
  // Calls f(control, bitmap) for every visible control that shows a bitmap,
  // in painting order, with its visible client area.
  template <class F>
  void ForEachShownBitmap(F&& f) const;
  // Adds to the damage what was drawn on the shown bitmaps since they were
  // last painted.
  void TakeBitmapChanges();
  int width_, height_;
  Color color_;
  std::vector<Control*> children_;
  // Damaged rectangles not yet repainted, at most kMaxDamage of them.
  std::vector<Rect> damage_;
  std::vector<Rect> repainted_;
  Bitmap framebuffer_;
  bool framebuffer_valid_ = false;
  // The bitmap Composite last copied into, and its version after the copy.
  const Bitmap* copied_to_ = nullptr;
  std::uint64_t copied_id_ = 0, copied_version_ = 0;
};

}  // namespace plat
