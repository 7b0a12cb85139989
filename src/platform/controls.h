// The window and its controls: panel, label, image and rectangle shape, laid
// in stacking order and composited into one framebuffer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/text.h"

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
  // (ox, oy) of `fb`, clipped to `clip`.
  virtual void Paint(Bitmap& fb, int ox, int oy, const Rect& clip) const;

 protected:
  void Invalidate();
  virtual void PaintSelf(Bitmap& fb, int ox, int oy, const Rect& clip) const = 0;
  // The bitmap the control shows as it stands, if any: the window notices
  // drawing on it through its version even without an Invalidate.
  virtual const Bitmap* ShownBitmap() const { return nullptr; }
  // Runs after the bounds have changed, before the window hears of it.
  virtual void BoundsChanged() {}

 private:
  friend class Window;
  void Detach();
  void SetWindow(Window* w);
  std::string name_;
  Rect bounds_;
  bool visible_ = true;
  Control* parent_ = nullptr;
  Window* window_ = nullptr;
  std::vector<Control*> children_;
};

class Panel : public Control {
 public:
  Panel(std::string name, Rect bounds, Color color);
  Color color() const { return color_; }
  void SetColor(Color c);

 protected:
  void PaintSelf(Bitmap& fb, int ox, int oy, const Rect& clip) const override;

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
  void PaintSelf(Bitmap& fb, int ox, int oy, const Rect& clip) const override;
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
  // Drops the surface: the image then shows nothing.
  void Clear();
  // Replaces the surface with a picture of its own size.
  void SetPicture(Bitmap picture);

 protected:
  void PaintSelf(Bitmap& fb, int ox, int oy, const Rect& clip) const override;
  const Bitmap* ShownBitmap() const override { return surface_.get(); }

 private:
  std::unique_ptr<Bitmap> surface_;
  std::unique_ptr<Bitmap> spare_;  // the surface Clear() dropped, for reuse
  Canvas canvas_;
};

class Shape : public Control {
 public:
  Shape(std::string name, Rect bounds, Color fill, Color outline, int outline_width);

 protected:
  void PaintSelf(Bitmap& fb, int ox, int oy, const Rect& clip) const override;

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

  // Paints everything into `fb` (resized to the client area).
  void Composite(Bitmap& fb) const;

  // True when something shown has changed since the last Composite.
  bool dirty() const;
  void Invalidate() { dirty_ = true; }

 private:
  friend class Control;
  void Adopt(Control& c);
  // Calls f(bitmap) for the shown bitmap of every visible control, in
  // painting order.
  template <class F>
  void ForEachShownBitmap(F&& f) const;
  int width_, height_;
  Color color_;
  std::vector<Control*> children_;
  mutable bool dirty_ = true;
  // The shown bitmaps with their versions as the last Composite painted them.
  mutable std::vector<std::pair<const Bitmap*, std::uint64_t>> seen_versions_;
};

}  // namespace plat
