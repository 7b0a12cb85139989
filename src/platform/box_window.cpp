/*
 * Lays out a fixed-width box whose height follows its text, and shows it in an SDL window of its
 * own. The constructor measures the text first, derives the content's height, the button's place
 * and the window's size from that, and ends with the first Draw. Layout stays in unscaled pixels:
 * only the SDL window's size is multiplied by scale_, and HitsOk maps a press back before testing
 * it.
 */
#include "platform/box_window.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "platform/text.h"

namespace plat {

namespace {

constexpr int kWidth = 360;
constexpr int kMargin = 14;
constexpr int kTextHeight = 12;
constexpr int kMaxLines = 24;
constexpr int kButtonW = 80, kButtonH = 24;
constexpr Color kFace = 0xF0F0F0;

// The label's line break is a carriage return.
std::string Breaks(std::string text) {
  for (char& c : text) c = c == '\n' ? '\r' : c;
  return text;
}

LabelStyle TextStyleOf(Color color, HAlign h = HAlign::Left) {
  LabelStyle style;
  style.text = TextStyle{kTextHeight, false, false};
  style.color = color;
  style.transparent = true;
  style.halign = h;
  style.valign = h == HAlign::Center ? VAlign::Center : VAlign::Top;
  style.wrap = true;
  return style;
}

int TextHeight(const std::string& text) {
  TextRenderer& r = TextRenderer::Get();
  const TextStyle style{kTextHeight, false, false};
  const auto lines =
      r.Layout(text, style, kWidth - 2 * kMargin, 1 << 20, HAlign::Left, VAlign::Top, true);
  // Empty text still takes one line's height, and past 24 lines the box stops growing: 30 lines
  // get the height of 24.
  const int n = std::clamp(static_cast<int>(lines.size()), 1, kMaxLines);
  return n * r.LineHeight(style);
}

int Height(const std::string& text) {
  return kMargin + TextHeight(text) + kMargin + kButtonH + kMargin;
}

Rect ButtonRect(int height) {
  return Rect{(kWidth - kButtonW) / 2, height - kMargin - kButtonH, kButtonW, kButtonH};
}

}  // namespace

// Breaks runs before measuring as well as for the label, so the height fits the text the label
// holds. content_ must stay declared ahead of button_ and ok_, whose rectangles read its client
// height.
BoxWindow::BoxWindow(const std::string& title, std::string text, SDL_Window* owner, int scale)
    : scale_(std::max(1, scale)),
      content_(kWidth, Height(Breaks(text)), kFace),
      message_("message", Rect{kMargin, kMargin, kWidth - 2 * kMargin, TextHeight(Breaks(text))},
               TextStyleOf(0x000000), Breaks(text)),
      button_("button", ButtonRect(content_.client_height()), 0xE1E1E1, 0xADADAD, 1),
      ok_("ok", ButtonRect(content_.client_height()), TextStyleOf(0x000000, HAlign::Center),
          "OK") {
  content_.Add(message_);
  content_.Add(button_);
  content_.Add(ok_);
  const int w = kWidth * scale_, h = content_.client_height() * scale_;
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (owner) {
    int ox, oy, ow, oh;
    SDL_GetWindowPosition(owner, &ox, &oy);
    SDL_GetWindowSize(owner, &ow, &oh);
    // An owner at 100 and 800 wide puts a 360 wide box at 100 + 220 = 320.
    x = ox + (ow - w) / 2;
    y = oy + (oh - h) / 2;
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
  // The surface was made from window_, so it goes first; left to member destruction, it would
  // outlive the window.
  surface_.reset();
  if (window_) SDL_DestroyWindow(window_);
}

void BoxWindow::Draw() {
  content_.CompositeDamage();
  surface_->PresentAll(content_.framebuffer(), false);
}

bool BoxWindow::HitsOk(int x, int y) const {
  const auto p = ToClient(surface_->layout(), x, y);
  // A press that maps to no client point counts as a miss.
  return p && button_.bounds().Contains(p->x, p->y);
}

}  // namespace plat
