#include "desktop/box_window.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/text.h"
#include "desktop/system_box.h"

#ifdef __EMSCRIPTEN__
// Emscripten's own, always there in a page's program; its header is the
// system's, which this room does not include.
extern "C" void emscripten_run_script(const char* script);
#endif

namespace plat {

namespace {

constexpr int kWidth = 360;
// How much wider each try at a box too tall for the screen is.
constexpr int kWidthStep = 120;
constexpr int kMargin = 14;
constexpr int kTextHeight = 12;
constexpr int kButtonW = 80, kButtonH = 24;
constexpr Color kFace = 0xF0F0F0;
// What a window manager's frame takes around the box, about: a title bar
// above, a thin border on each side and below.
constexpr int kTitleBar = 40, kBorder = 8;

const TextStyle kStyle{kTextHeight, false, false};

// The label's line break is a carriage return.
std::string Breaks(std::string text) {
  for (char& c : text) c = c == '\n' ? '\r' : c;
  return text;
}

LabelStyle TextStyleOf(Color color, HAlign h = HAlign::Left) {
  LabelStyle style;
  style.text = kStyle;
  style.color = color;
  style.transparent = true;
  style.halign = h;
  style.valign = h == HAlign::Center ? VAlign::Center : VAlign::Top;
  style.wrap = true;
  return style;
}

std::vector<TextLine> LinesAt(const std::string& text, int width) {
  return TextRenderer::Get().Layout(text, kStyle, width - 2 * kMargin, 1 << 20, HAlign::Left,
                                    VAlign::Top, true);
}

// Lines are one character height apart; the last one takes the face's
// whole line height.
int TextHeight(int lines) {
  return (std::max(1, lines) - 1) * kTextHeight + TextRenderer::Get().LineHeight(kStyle);
}

int HeightFor(int lines) { return kMargin + TextHeight(lines) + kMargin + kButtonH + kMargin; }

BoxLayout Placed(int width, int lines, int scale, std::string text) {
  BoxLayout b;
  b.width = width;
  b.height = HeightFor(lines);
  b.scale = scale;
  b.message = Rect{kMargin, kMargin, width - 2 * kMargin, TextHeight(lines)};
  b.button = Rect{(width - kButtonW) / 2, b.height - kMargin - kButtonH, kButtonW, kButtonH};
  b.text = std::move(text);
  return b;
}

}  // namespace

TextStyle BoxTextStyle() { return kStyle; }

BoxLayout LayOutBox(const std::string& text, Size screen, int scale) {
  const std::string shown = Breaks(text);
  scale = std::max(1, scale);
  for (int s = scale; s >= 1; --s) {
    const int widest = std::max(kWidth, screen.width / s);
    for (int w = kWidth;; w = std::min(widest, w + kWidthStep)) {
      const int lines = static_cast<int>(LinesAt(shown, w).size());
      if (HeightFor(lines) * s <= screen.height) return Placed(w, lines, s, shown);
      if (w == widest) break;
    }
  }
  // Not even the widest box at one screen pixel a pixel holds it all: the
  // lines there is room for, from the start, where the cause is said.
  const int w = std::max(kWidth, screen.width);
  const std::vector<TextLine> lines = LinesAt(shown, w);
  const int room = std::max(
      1, (screen.height - HeightFor(1)) / kTextHeight + 1);
  const int kept = std::min(static_cast<int>(lines.size()), room);
  std::string cut;
  for (int n = 0; n < kept; ++n) {
    if (n > 0) cut += '\r';
    cut += lines[n].text;
  }
  return Placed(w, kept, 1, std::move(cut));
}

namespace {

// The part of the screen that `owner` is on (the first screen without one)
// that windows may take.
Rect UsableBounds(SDL_Window* owner) {
  const int index = owner ? std::max(0, SDL_GetWindowDisplayIndex(owner)) : 0;
  SDL_Rect u{0, 0, 1024, 768};
  if (SDL_GetDisplayUsableBounds(index, &u) != 0) SDL_GetDisplayBounds(index, &u);
  return Rect{u.x, u.y, u.w, u.h};
}

BoxLayout LayoutFor(const std::string& text, SDL_Window* owner, int scale) {
  const Rect u = UsableBounds(owner);
  return LayOutBox(text,
                   Size{std::max(1, u.width - 2 * kBorder), std::max(1, u.height - kTitleBar - kBorder)},
                   scale);
}

}  // namespace

BoxWindow::BoxWindow(const std::string& title, const std::string& text, SDL_Window* owner,
                     int scale)
    : BoxWindow(title, owner, LayoutFor(text, owner, scale)) {}

BoxWindow::BoxWindow(const std::string& title, SDL_Window* owner, const BoxLayout& layout)
    : scale_(layout.scale),
      content_(layout.width, layout.height, kFace),
      message_("message", layout.message, TextStyleOf(0x000000), layout.text),
      button_("button", layout.button, 0xE1E1E1, 0xADADAD, 1),
      ok_("ok", layout.button, TextStyleOf(0x000000, HAlign::Center), "OK") {
  content_.Add(message_);
  content_.Add(button_);
  content_.Add(ok_);
#ifdef __EMSCRIPTEN__
  // A page has one window, its canvas: the box is drawn by us as everywhere
  // and shown by the page over the game, titled as a window would be.
  (void)owner;
  title_ = title;
  Draw();
  return;
#endif
  const int w = layout.width * scale_, h = layout.height * scale_;
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (owner) {
    int ox, oy, ow, oh;
    SDL_GetWindowPosition(owner, &ox, &oy);
    SDL_GetWindowSize(owner, &ow, &oh);
    // Over the game window's centre, but all of it, frame too, on the
    // screen.
    const Rect u = UsableBounds(owner);
    const int left = u.left + kBorder, top = u.top + kTitleBar;
    x = std::clamp(ox + (ow - w) / 2, left, std::max(left, u.right() - kBorder - w));
    y = std::clamp(oy + (oh - h) / 2, top, std::max(top, u.bottom() - kBorder - h));
  }
  window_ = SDL_CreateWindow(title.c_str(), x, y, w, h, SDL_WINDOW_HIDDEN);
  if (!window_) throw std::runtime_error(std::string("cannot open a box: ") + SDL_GetError());
  surface_ = std::make_unique<WindowSurface>(window_);
  if (owner) SDL_SetWindowModalFor(window_, owner);  // where the system has the notion
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  Draw();
}

BoxWindow::~BoxWindow() {
#ifdef __EMSCRIPTEN__
  emscripten_run_script("Module.driftelleBox && Module.driftelleBox(null)");
#endif
  surface_.reset();
  if (window_) SDL_DestroyWindow(window_);
}

void BoxWindow::Draw() {
  content_.CompositeDamage();
#ifdef __EMSCRIPTEN__
  // The page copies the box's pixels (0x00RRGGBB each) and its OK button's
  // place; OK, Enter, Space and Escape reach us as the keys SDL hears.
  const Bitmap& fb = content_.framebuffer();
  const Rect ok = button_.bounds();
  std::string call = "Module.driftelleBox && Module.driftelleBox({pixels:" +
                     std::to_string(reinterpret_cast<std::uintptr_t>(fb.pixels().data())) +
                     ",width:" + std::to_string(fb.width()) + ",height:" +
                     std::to_string(fb.height()) + ",ok:[" + std::to_string(ok.left) + "," +
                     std::to_string(ok.top) + "," + std::to_string(ok.width) + "," +
                     std::to_string(ok.height) + "],title:" + PageString(title_) + "})";
  emscripten_run_script(call.c_str());
  return;
#endif
  surface_->PresentAll(content_.framebuffer(), Signs{});
}

bool BoxWindow::HitsOk(int x, int y) const {
  if (!surface_) return false;
  const auto p = ToClient(surface_->layout(), x, y);
  return p && button_.bounds().Contains(p->x, p->y);
}

}  // namespace plat
