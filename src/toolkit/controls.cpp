#include "toolkit/controls.h"

#include <algorithm>
#include <cstdint>
#include <typeinfo>

namespace plat {

namespace {

void FillRect(const PixelTarget& out, const Rect& r, Color c) {
  const Rect area = r.Intersect(out.area());
  const std::uint32_t v = out.Value(c);
  for (int y = area.top; y < area.bottom(); ++y) {
    std::uint32_t* row = out.At(area.left, y);
    std::fill(row, row + area.width, v);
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
  if (visible_) DamageArea();
  if (parent_) {
    Erase(parent_->children_, this);
  } else if (window_) {
    Erase(window_->children_, this);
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
  Invalidate();  // where it was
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
  DamageArea();
  if (on_visible_changed) on_visible_changed(v);
}

void Control::Add(Control& child) {
  child.Detach();
  child.parent_ = this;
  children_.push_back(&child);
  child.SetWindow(window_);
  child.Invalidate();
}

int Control::ClientLeft() const {
  return bounds_.left + (parent_ ? parent_->ClientLeft() : 0);
}

int Control::ClientTop() const {
  return bounds_.top + (parent_ ? parent_->ClientTop() : 0);
}

void Control::Paint(const PixelTarget& out, int ox, int oy, const Rect& clip) const {
  if (!visible_) return;
  const Rect area = Rect{ox, oy, bounds_.width, bounds_.height}.Intersect(clip);
  if (area.Empty()) return;
  PaintSelf(out, ox, oy, area);
  for (const Control* c : children_) {
    c->Paint(out, ox + c->bounds_.left, oy + c->bounds_.top, area);
  }
}

Rect Control::ClientArea() const {
  if (!window_) return Rect{};
  Rect area{ClientLeft(), ClientTop(), bounds_.width, bounds_.height};
  for (const Control* p = parent_; p; p = p->parent_) {
    if (!p->visible_) return Rect{};
    area = area.Intersect(Rect{p->ClientLeft(), p->ClientTop(), p->bounds_.width,
                               p->bounds_.height});
  }
  return area.Intersect(Rect{0, 0, window_->client_width(), window_->client_height()});
}

void Control::DamageArea() {
  if (window_) window_->AddDamage(ClientArea());
}

void Control::Invalidate() {
  if (visible_) DamageArea();
}

void Control::Damage(const Rect& area) {
  if (!visible_ || !window_) return;
  window_->AddDamage(Rect{ClientLeft() + area.left, ClientTop() + area.top, area.width,
                          area.height}.Intersect(ClientArea()));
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

// Fills with `color` the pixels of `area` (inside `out`) that none of
// `opaque` (rectangles of controls that paint all of themselves, in the same
// coordinates) covers.
void FillUncovered(const PixelTarget& out, const Rect& area, Color color, const Rect* opaque,
                   int count) {
  const std::uint32_t value = out.Value(color);
  struct Span {
    int l, r;
  };
  Span spans[kMaxOpaque];
  int n = 0;
  // The rows from here to the next top or bottom edge of a rectangle cross
  // the same rectangles, so their spans are worked out once for all of them.
  int same_until = area.top;
  for (int y = area.top; y < area.bottom(); ++y) {
    if (y == same_until) {
      n = 0;
      same_until = area.bottom();
      for (int i = 0; i < count; ++i) {
        const Rect& o = opaque[i];
        if (y >= o.top && y < o.bottom()) spans[n++] = {o.left, o.right()};
        if (o.top > y) same_until = std::min(same_until, o.top);
        if (o.bottom() > y) same_until = std::min(same_until, o.bottom());
      }
      std::sort(spans, spans + n, [](const Span& a, const Span& b) { return a.l < b.l; });
    }
    // Client x from area.left on is row[x - area.left].
    std::uint32_t* row = out.At(area.left, y);
    const auto fill = [&](int from, int to) {
      std::fill(row + (from - area.left), row + (to - area.left), value);
    };
    int x = area.left;
    for (int i = 0; i < n; ++i) {
      if (spans[i].l > x) fill(x, std::min(spans[i].l, area.right()));
      x = std::max(x, spans[i].r);
      if (x >= area.right()) break;
    }
    if (x < area.right()) fill(x, area.right());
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

void Panel::PaintSelf(const PixelTarget& out, int ox, int oy, const Rect& clip) const {
  // The panel's colour shows only where no opaque child lies: the title
  // pictures and the opaque labels cover much of the title panel.
  Rect opaque[kMaxOpaque];
  int n = 0;
  for (const Control* c : children()) {
    if (n == kMaxOpaque) break;
    const Rect& b = c->bounds();
    if (PaintsAllOf(*c, b)) opaque[n++] = Rect{ox + b.left, oy + b.top, b.width, b.height}.Intersect(clip);
  }
  FillUncovered(out, clip, color_, opaque, n);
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

void Label::PaintSelf(const PixelTarget& out, int ox, int oy, const Rect& clip) const {
  if (!style_.transparent) FillRect(out, clip, style_.background);
  TextRenderer& tr = TextRenderer::Get();
  for (const TextLine& line : lines_) {
    tr.Draw(out, ox + line.x, oy + line.y, line.text, style_.text, style_.color, clip);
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
    Damage(ShownArea());
  }
  return *surface_;
}

// Drawing through the canvas is seen through the surface's version and the
// area it reports, not here.
Canvas& Image::GetCanvas() {
  canvas_.SetTarget(&Surface());
  return canvas_;
}

void Image::DrawPicture(const Bitmap& picture) {
  const int w = bounds().width, h = bounds().height;
  if (!surface_ && w > 0 && h > 0 && picture.width() == w && picture.height() >= h) {
    if (spare_ && spare_->width() == w && spare_->height() == h && spare_->ShareTopOf(picture)) {
      surface_ = std::move(spare_);
      surface_->Touch();
    } else {
      surface_ = std::make_unique<Bitmap>(Bitmap::TopRowsOf(picture, h));
    }
    canvas_.SetTarget(surface_.get());
    Damage(ShownArea());
    return;
  }
  GetCanvas().Draw(0, 0, picture);
}

Rect Image::ShownArea() const {
  if (!surface_) return Rect{};
  return Rect{0, 0, surface_->width(), surface_->height()}.Intersect(
      Rect{0, 0, bounds().width, bounds().height});
}

std::size_t Image::retained_bytes() const {
  std::size_t n = 0;
  for (const auto* b : {surface_.get(), spare_.get()}) {
    if (b) n += b->owned_bytes();
  }
  return n;
}

void Image::Clear() {
  if (!surface_) return;
  Damage(ShownArea());
  spare_ = std::move(surface_);
  canvas_.SetTarget(nullptr);
}

void Image::SetPicture(Bitmap picture) {
  if (surface_ && surface_->width() == picture.width() &&
      surface_->height() == picture.height() &&
      (surface_->SharesPixelsWith(picture) ||
       std::equal(picture.pixels().begin(), picture.pixels().end(),
                  surface_->pixels().begin()))) {
    return;  // the picture it already shows
  }
  Damage(ShownArea());
  surface_ = std::make_unique<Bitmap>(std::move(picture));
  canvas_.SetTarget(surface_.get());
  Damage(ShownArea());
}

void Image::PaintSelf(const PixelTarget& out, int ox, int oy, const Rect& clip) const {
  if (!surface_) return;
  // Read through a const view: a writable row would take the surface's own
  // copy of pixels it shares with a picture holder.
  const Bitmap& shown = *surface_;
  const Rect area = clip.Intersect(Rect{ox, oy, shown.width(), shown.height()});
  for (int y = area.top; y < area.bottom(); ++y) {
    const Color* src = shown.Row(y - oy) + (area.left - ox);
    out.Write(out.At(area.left, y), src, area.width);
  }
}

// ---- Shape ----

Shape::Shape(std::string name, Rect bounds, Color fill, Color outline, int outline_width)
    : Control(std::move(name), bounds), fill_(fill), outline_(outline),
      outline_width_(outline_width) {}

// The outline takes the outermost outline_width pixels of the bounds on
// every side, so the shape never paints outside its rectangle; the fill
// takes what is left inside.
void Shape::PaintSelf(const PixelTarget& out, int ox, int oy, const Rect& clip) const {
  const int w = std::max(outline_width_, 0);
  const Rect outer{ox, oy, bounds().width, bounds().height};
  const Rect inner{ox + w, oy + w, bounds().width - 2 * w, bounds().height - 2 * w};
  if (inner.Empty()) {
    FillRect(out, outer.Intersect(clip), w > 0 ? outline_ : fill_);
    return;
  }
  FillRect(out, Rect{outer.left, outer.top, outer.width, w}.Intersect(clip), outline_);
  FillRect(out, Rect{outer.left, inner.bottom(), outer.width, w}.Intersect(clip), outline_);
  FillRect(out, Rect{outer.left, inner.top, w, inner.height}.Intersect(clip), outline_);
  FillRect(out, Rect{inner.right(), inner.top, w, inner.height}.Intersect(clip), outline_);
  FillRect(out, inner.Intersect(clip), fill_);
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
  child.Invalidate();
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
      if (const Bitmap* bmp = c->ShownBitmap()) f(*c, *bmp);
      self(self, c->children());
    }
  };
  walk(walk, children_);
}

namespace {

// Damage lists longer than this are merged: past a handful of rectangles
// the bookkeeping costs more than the pixels it spares.
constexpr std::size_t kMaxDamage = 8;

void AddMerged(std::vector<Rect>& list, Rect r) {
  if (r.Empty()) return;
  for (;;) {
    bool merged = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].Contains(r)) return;
      // Two rectangles that overlap or touch become one when their union
      // wastes little: the common case of a control damaged twice.
      const Rect u = list[i].Union(r);
      if (u.Area() <= list[i].Area() + r.Area() + r.Area() / 4 &&
          !list[i].Intersect(r).Empty()) {
        r = u;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        merged = true;
        break;
      }
    }
    if (!merged) break;
  }
  if (list.size() < kMaxDamage) {
    list.push_back(r);
    return;
  }
  // Full: the new one goes into the rectangle it grows least.
  std::size_t best = 0;
  long long best_growth = -1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const long long growth = list[i].Union(r).Area() - list[i].Area();
    if (best_growth < 0 || growth < best_growth) {
      best = i;
      best_growth = growth;
    }
  }
  const Rect u = list[best].Union(r);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(best));
  AddMerged(list, u);
}

}  // namespace

void Window::AddDamage(const Rect& r) {
  AddMerged(damage_, r.Intersect(Rect{0, 0, width_, height_}));
}

void Window::PaintArea(const PixelTarget& out, const Rect& clip) const {
  // Nothing beneath the topmost control that paints all of the area can
  // show (the title panel covers the client area exactly): neither the
  // window's colour nor the controls below are painted then.
  auto first = children_.begin();
  bool covered = false;
  for (auto it = children_.end(); it != children_.begin();) {
    --it;
    if (PaintsAllOf(**it, clip)) {
      first = it;
      covered = true;
      break;
    }
  }
  if (!covered) {
    // The window's colour shows only where no opaque control lies; the
    // playfield and the status frames cover most of it.
    Rect opaque[kMaxOpaque];
    int n = 0;
    for (auto it = first; it != children_.end() && n < kMaxOpaque; ++it) {
      const Rect& b = (*it)->bounds();
      if (PaintsAllOf(**it, b)) opaque[n++] = b.Intersect(clip);
    }
    FillUncovered(out, clip, color_, opaque, n);
  }
  for (auto it = first; it != children_.end(); ++it) {
    const Control* c = *it;
    c->Paint(out, c->bounds().left, c->bounds().top, clip);
  }
}

void Window::Render(Bitmap& fb) const {
  if (fb.width() != width_ || fb.height() != height_) fb = Bitmap(width_, height_, color_);
  PaintArea(PixelTarget::Of(fb), Rect{0, 0, width_, height_});
  fb.Touch();
}

void Window::TakeBitmapChanges() {
  // Drawing on the shown bitmaps, found through their versions: only the
  // area each reports, or all of it when the control shows another bitmap.
  ForEachShownBitmap([this](const Control& c, const Bitmap& b) {
    if (c.painted_id_ == b.id() && c.painted_version_ == b.version()) return;
    const Rect area = c.ClientArea();
    if (c.painted_id_ == b.id()) {
      const Rect changed = b.TakeChangedSince(c.painted_version_);
      AddDamage(Rect{c.ClientLeft() + changed.left, c.ClientTop() + changed.top,
                     changed.width, changed.height}.Intersect(area));
    } else {
      b.TakeChangedSince(0);
      AddDamage(area);
    }
    c.painted_id_ = b.id();
    c.painted_version_ = b.version();
  });
}

const std::vector<Rect>& Window::TakeDamage() {
  const Rect client{0, 0, width_, height_};
  TakeBitmapChanges();
  repainted_.clear();
  for (const Rect& r : damage_) {
    const Rect area = r.Intersect(client);
    if (!area.Empty()) repainted_.push_back(area);
  }
  damage_.clear();
  framebuffer_valid_ = false;
  return repainted_;
}

const std::vector<Rect>& Window::CompositeDamage() {
  const Rect client{0, 0, width_, height_};
  repainted_.clear();
  TakeBitmapChanges();
  if (!framebuffer_valid_ || framebuffer_.width() != width_ ||
      framebuffer_.height() != height_) {
    if (framebuffer_.width() != width_ || framebuffer_.height() != height_) {
      framebuffer_ = Bitmap(width_, height_, color_);
    }
    framebuffer_valid_ = true;
    damage_.assign(1, client);
  }
  const PixelTarget out = PixelTarget::Of(framebuffer_);
  for (const Rect& r : damage_) {
    const Rect area = r.Intersect(client);
    if (area.Empty()) continue;
    PaintArea(out, area);
    framebuffer_.Touch(area);
    repainted_.push_back(area);
  }
  damage_.clear();
  return repainted_;
}

void Window::Composite(Bitmap& fb) {
  const std::vector<Rect>& rects = CompositeDamage();
  const bool same = &fb == copied_to_ && fb.id() == copied_id_ &&
                    fb.version() == copied_version_ && fb.width() == width_ &&
                    fb.height() == height_;
  if (!same) {
    if (fb.width() != width_ || fb.height() != height_) fb = Bitmap(width_, height_);
    for (int y = 0; y < height_; ++y) {
      std::copy(framebuffer_.Row(y), framebuffer_.Row(y) + width_, fb.Row(y));
    }
    fb.Touch();
  } else if (!rects.empty()) {
    for (const Rect& r : rects) {
      for (int y = r.top; y < r.bottom(); ++y) {
        const Color* src = framebuffer_.Row(y) + r.left;
        std::copy(src, src + r.width, fb.Row(y) + r.left);
      }
      fb.Touch(r);
    }
  }
  copied_to_ = &fb;
  copied_id_ = fb.id();
  copied_version_ = fb.version();
}

bool Window::dirty() const {
  if (!damage_.empty() || !framebuffer_valid_) return true;
  bool changed = false;
  ForEachShownBitmap([&](const Control& c, const Bitmap& b) {
    if (changed || (c.painted_id_ == b.id() && c.painted_version_ == b.version())) return;
    const Rect area = c.ClientArea();
    if (c.painted_id_ != b.id()) {
      changed = !area.Empty();
      return;
    }
    // Drawing that falls outside the window (the picture holders) or off
    // the bitmap shows nowhere.
    const Rect r = b.ChangedSince(c.painted_version_);
    changed = !Rect{c.ClientLeft() + r.left, c.ClientTop() + r.top, r.width, r.height}
                   .Intersect(area)
                   .Empty();
  });
  return changed;
}

}  // namespace plat
