#include "platform/controls.h"

#include <algorithm>
#include <cstdint>
#include <typeinfo>

namespace plat {

namespace {

void FillRect(Bitmap& fb, const Rect& r, Color c) {
  const Rect area = r.Intersect(Rect{0, 0, fb.width(), fb.height()});
  for (int y = area.top; y < area.bottom(); ++y) {
    std::fill(fb.Row(y) + area.left, fb.Row(y) + area.right(), c);
  }
}

void Erase(std::vector<Control*>& list, const Control* c) {
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

}  // namespace

// ---- Control ----

Control::Control(std::string name, Rect bounds) : name_(std::move(name)), bounds_(bounds) {}

Control::~Control() {
  Detach();
  // Children that outlive this control are left on their own, out of the
  // window, so nothing keeps a pointer to a control that is gone.
  for (Control* c : children_) {
    c->parent_ = nullptr;
    c->SetWindow(nullptr);
  }
}

void Control::Detach() {
  if (parent_) {
    Erase(parent_->children_, this);
    parent_->Invalidate();
  } else if (window_) {
    Erase(window_->children_, this);
    window_->Invalidate();
  }
  parent_ = nullptr;
  SetWindow(nullptr);
}

void Control::SetWindow(Window* w) {
  window_ = w;
  for (Control* c : children_) c->SetWindow(w);
}

void Control::SetBounds(const Rect& r) {
  if (r.left == bounds_.left && r.top == bounds_.top && r.width == bounds_.width &&
      r.height == bounds_.height) {
    return;
  }
  const bool resized = r.width != bounds_.width || r.height != bounds_.height;
  bounds_ = r;
  if (resized) BoundsChanged();
  Invalidate();
}

void Control::SetPosition(int left, int top) {
  SetBounds(Rect{left, top, bounds_.width, bounds_.height});
}

void Control::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Invalidate();
  if (on_visible_changed) on_visible_changed(v);
}

void Control::Add(Control& child) {
  child.Detach();
  child.parent_ = this;
  children_.push_back(&child);
  child.SetWindow(window_);
  Invalidate();
}

int Control::ClientLeft() const {
  return bounds_.left + (parent_ ? parent_->ClientLeft() : 0);
}

int Control::ClientTop() const {
  return bounds_.top + (parent_ ? parent_->ClientTop() : 0);
}

void Control::Paint(Bitmap& fb, int ox, int oy, const Rect& clip) const {
  if (!visible_) return;
  const Rect area = Rect{ox, oy, bounds_.width, bounds_.height}.Intersect(clip);
  if (area.Empty()) return;
  PaintSelf(fb, ox, oy, area);
  for (const Control* c : children_) {
    c->Paint(fb, ox + c->bounds_.left, oy + c->bounds_.top, area);
  }
}

void Control::Invalidate() {
  if (window_) window_->Invalidate();
}

namespace {

// At most this many opaque controls are looked at to spare a fill.
constexpr int kMaxOpaque = 16;

// Whether `c` paints every pixel of `area` (given in its parent's
// coordinates) itself: a visible panel, shape or opaque label whose bounds
// hold the area. Only these exact classes: a subclass may paint otherwise.
bool PaintsAllOf(const Control& c, const Rect& area) {
  if (!c.visible()) return false;
  const Rect& b = c.bounds();
  if (b.left > area.left || b.top > area.top || b.right() < area.right() ||
      b.bottom() < area.bottom()) {
    return false;
  }
  const std::type_info& type = typeid(c);
  if (type == typeid(Panel) || type == typeid(Shape)) return true;
  if (type == typeid(Label)) return !static_cast<const Label&>(c).style().transparent;
  if (type == typeid(Image)) {
    // An image shows its surface from the top-left corner, so one at least
    // its own size hides everything beneath it.
    const Bitmap* shown = static_cast<const Image&>(c).surface();
    return shown && shown->width() >= b.width && shown->height() >= b.height;
  }
  return false;
}

// Fills with `color` the pixels of `area` (inside `fb`) that none of
// `opaque` (rectangles of controls that paint all of themselves, in the same
// coordinates) covers.
void FillUncovered(Bitmap& fb, const Rect& area, Color color, const Rect* opaque, int count) {
  struct Span {
    int l, r;
  };
  Span spans[kMaxOpaque];
  for (int y = area.top; y < area.bottom(); ++y) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
      const Rect& o = opaque[i];
      if (y >= o.top && y < o.bottom()) spans[n++] = {o.left, o.right()};
    }
    std::sort(spans, spans + n, [](const Span& a, const Span& b) { return a.l < b.l; });
    Color* row = fb.Row(y);
    int x = area.left;
    for (int i = 0; i < n; ++i) {
      if (spans[i].l > x) std::fill(row + x, row + std::min(spans[i].l, area.right()), color);
      x = std::max(x, spans[i].r);
      if (x >= area.right()) break;
    }
    if (x < area.right()) std::fill(row + x, row + area.right(), color);
  }
}

}  // namespace

// ---- Panel ----

Panel::Panel(std::string name, Rect bounds, Color color)
    : Control(std::move(name), bounds), color_(color) {}

void Panel::SetColor(Color c) {
  if (c == color_) return;
  color_ = c;
  Invalidate();
}

void Panel::PaintSelf(Bitmap& fb, int ox, int oy, const Rect& clip) const {
  // The panel's colour shows only where no opaque child lies: the title
  // pictures and the opaque labels cover much of the title panel.
  Rect opaque[kMaxOpaque];
  int n = 0;
  for (const Control* c : children()) {
    if (n == kMaxOpaque) break;
    const Rect& b = c->bounds();
    if (PaintsAllOf(*c, b)) opaque[n++] = Rect{ox + b.left, oy + b.top, b.width, b.height}.Intersect(clip);
  }
  FillUncovered(fb, clip, color_, opaque, n);
}

// ---- Label ----

Label::Label(std::string name, Rect bounds, LabelStyle style, std::string text)
    : Control(std::move(name), bounds), style_(style), text_(std::move(text)) {
  Relayout();
}

void Label::Relayout() {
  lines_ = TextRenderer::Get().Layout(text_, style_.text, bounds().width, bounds().height,
                                      style_.halign, style_.valign, style_.wrap);
}

void Label::BoundsChanged() { Relayout(); }

void Label::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  Relayout();
  Invalidate();
  if (on_text_changed) on_text_changed(text_);
}

void Label::PaintSelf(Bitmap& fb, int ox, int oy, const Rect& clip) const {
  if (!style_.transparent) FillRect(fb, clip, style_.background);
  TextRenderer& tr = TextRenderer::Get();
  for (const TextLine& line : lines_) {
    tr.Draw(fb, ox + line.x, oy + line.y, line.text, style_.text, style_.color, clip);
  }
}

// ---- Image ----

Image::Image(std::string name, Rect bounds) : Control(std::move(name), bounds) {}

Bitmap& Image::Surface() {
  if (!surface_) {
    // The title images drop and regain their surfaces many times a second:
    // the last one dropped is kept and whitened again instead of allocated.
    if (spare_ && spare_->width() == bounds().width && spare_->height() == bounds().height) {
      surface_ = std::move(spare_);
      surface_->Fill(0xFFFFFF);
      surface_->Touch();
    } else {
      surface_ = std::make_unique<Bitmap>(bounds().width, bounds().height, 0xFFFFFF);
    }
    canvas_.SetTarget(surface_.get());
    Invalidate();
  }
  return *surface_;
}

Canvas& Image::GetCanvas() {
  canvas_.SetTarget(&Surface());
  Invalidate();
  return canvas_;
}

std::size_t Image::retained_bytes() const {
  std::size_t n = 0;
  for (const auto* b : {surface_.get(), spare_.get()}) {
    if (b) n += b->pixels().size() * sizeof(Color);
  }
  return n;
}

void Image::Clear() {
  if (!surface_) return;
  spare_ = std::move(surface_);
  canvas_.SetTarget(nullptr);
  Invalidate();
}

void Image::SetPicture(Bitmap picture) {
  surface_ = std::make_unique<Bitmap>(std::move(picture));
  canvas_.SetTarget(surface_.get());
  Invalidate();
}

void Image::PaintSelf(Bitmap& fb, int ox, int oy, const Rect& clip) const {
  if (!surface_) return;
  const Rect area = clip.Intersect(Rect{ox, oy, surface_->width(), surface_->height()});
  for (int y = area.top; y < area.bottom(); ++y) {
    const Color* src = surface_->Row(y - oy) + (area.left - ox);
    std::copy(src, src + area.width, fb.Row(y) + area.left);
  }
}

// ---- Shape ----

Shape::Shape(std::string name, Rect bounds, Color fill, Color outline, int outline_width)
    : Control(std::move(name), bounds), fill_(fill), outline_(outline),
      outline_width_(outline_width) {}

// The outline takes the outermost outline_width pixels of the bounds on
// every side, so the shape never paints outside its rectangle; the fill
// takes what is left inside.
void Shape::PaintSelf(Bitmap& fb, int ox, int oy, const Rect& clip) const {
  const int w = std::max(outline_width_, 0);
  const Rect outer{ox, oy, bounds().width, bounds().height};
  const Rect inner{ox + w, oy + w, bounds().width - 2 * w, bounds().height - 2 * w};
  if (inner.Empty()) {
    FillRect(fb, outer.Intersect(clip), w > 0 ? outline_ : fill_);
    return;
  }
  FillRect(fb, Rect{outer.left, outer.top, outer.width, w}.Intersect(clip), outline_);
  FillRect(fb, Rect{outer.left, inner.bottom(), outer.width, w}.Intersect(clip), outline_);
  FillRect(fb, Rect{outer.left, inner.top, w, inner.height}.Intersect(clip), outline_);
  FillRect(fb, Rect{inner.right(), inner.top, w, inner.height}.Intersect(clip), outline_);
  FillRect(fb, inner.Intersect(clip), fill_);
}

// ---- Window ----

Window::Window(int client_width, int client_height, Color color)
    : width_(std::max(client_width, 0)), height_(std::max(client_height, 0)), color_(color) {}

Window::~Window() {
  for (Control* c : children_) c->SetWindow(nullptr);
}

void Window::SetClientSize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w == width_ && h == height_) return;
  width_ = w;
  height_ = h;
  Invalidate();
}

void Window::SetColor(Color c) {
  if (c == color_) return;
  color_ = c;
  Invalidate();
}

void Window::Add(Control& child) {
  child.Detach();
  children_.push_back(&child);
  Adopt(child);
  Invalidate();
}

void Window::Adopt(Control& c) { c.SetWindow(this); }

namespace {

const Control* FindIn(const std::vector<Control*>& list, const std::string& name) {
  for (const Control* c : list) {
    if (c->name() == name) return c;
    if (const Control* found = FindIn(c->children(), name)) return found;
  }
  return nullptr;
}

// The topmost visible control of `list` at (x, y), given relative to the
// list's parent; a control is only entered where the point lies inside it,
// so a child is never hit outside its parent.
Control* HitIn(const std::vector<Control*>& list, int x, int y) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    Control* c = *it;
    if (!c->visible() || !c->bounds().Contains(x, y)) continue;
    Control* inner = HitIn(c->children(), x - c->bounds().left, y - c->bounds().top);
    return inner ? inner : c;
  }
  return nullptr;
}

}  // namespace

Control* Window::Find(const std::string& name) const {
  return const_cast<Control*>(FindIn(children_, name));
}

Control* Window::HitTest(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
  return HitIn(children_, x, y);
}

void Window::MouseDown(int x, int y, MouseButton b) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (Control* c = HitTest(x, y)) {
    // A copy, so that a handler may replace itself while it runs.
    auto handler = c->on_mouse_down;
    if (handler) handler(b, x - c->ClientLeft(), y - c->ClientTop());
  } else if (on_background_mouse_down) {
    auto handler = on_background_mouse_down;
    handler(b, x, y);
  }
}

template <class F>
void Window::ForEachShownBitmap(F&& f) const {
  auto walk = [&f](auto& self, const std::vector<Control*>& list) -> void {
    for (const Control* c : list) {
      if (!c->visible()) continue;
      if (const Bitmap* bmp = c->ShownBitmap()) f(bmp);
      self(self, c->children());
    }
  };
  walk(walk, children_);
}


void Window::Composite(Bitmap& fb) const {
  const Rect client{0, 0, width_, height_};
  // Nothing beneath the topmost control that paints the whole client area
  // can show (the title panel covers it exactly): neither the window's
  // colour nor the controls below are painted then.
  auto first = children_.begin();
  bool covered = false;
  for (auto it = children_.end(); it != children_.begin();) {
    --it;
    if (PaintsAllOf(**it, client)) {
      first = it;
      covered = true;
      break;
    }
  }
  if (fb.width() != width_ || fb.height() != height_) {
    fb = Bitmap(width_, height_, color_);
  } else if (!covered) {
    // The window's colour shows only where no opaque control lies; the
    // playfield and the status frames cover most of it.
    Rect opaque[kMaxOpaque];
    int n = 0;
    for (auto it = first; it != children_.end() && n < kMaxOpaque; ++it) {
      const Rect& b = (*it)->bounds();
      if (PaintsAllOf(**it, b)) opaque[n++] = b.Intersect(client);
    }
    FillUncovered(fb, client, color_, opaque, n);
  }
  for (auto it = first; it != children_.end(); ++it) {
    const Control* c = *it;
    c->Paint(fb, c->bounds().left, c->bounds().top, client);
  }
  fb.Touch();
  seen_versions_.clear();
  ForEachShownBitmap([this](const Bitmap* b) { seen_versions_.emplace_back(b, b->version()); });
  dirty_ = false;
}

bool Window::dirty() const {
  if (dirty_) return true;
  std::size_t n = 0;
  bool changed = false;
  ForEachShownBitmap([&](const Bitmap* b) {
    if (n >= seen_versions_.size() || seen_versions_[n] != std::make_pair(b, b->version())) {
      changed = true;
    }
    ++n;
  });
  return changed || n != seen_versions_.size();
}

}  // namespace plat
