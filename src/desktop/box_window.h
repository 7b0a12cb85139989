// The platform's own message box: a second SDL window over the game
// window with the text above an OK button, drawn with the platform's
// controls, so that it runs on the schedule's nested loop like the rest.
#pragma once

#include <SDL.h>

#include <string>

#include "toolkit/controls.h"
#include "toolkit/text.h"
#include "desktop/window_surface.h"

namespace plat {

// Where a box's parts go, in the box's own pixels, and how large its pixels
// are shown.
struct BoxLayout {
  int width = 0, height = 0;
  Rect message;  // the text
  Rect button;   // OK
  int scale = 1;
  // The text as the box shows it, its line breaks made carriage returns;
  // on a screen too small for all of it even at the box's widest, only the
  // lines there is room for.
  std::string text;
};

// The box for `text` (lines broken at '\n') on a screen of `screen` pixels
// less the window's frame, at `scale` screen pixels per box pixel when it
// fits: 360 pixels wide and as tall as its text, wider for a text that
// would make it taller than the screen, and at a smaller scale for one that
// fits no other way. Text that breaks at the box's width breaks at a space,
// or between any two Japanese characters.
BoxLayout LayOutBox(const std::string& text, Size screen, int scale);
// The style of a box's text.
TextStyle BoxTextStyle();

class BoxWindow {
 public:
  // Centred on `owner` when there is one and kept on its screen, each of
  // its pixels shown as scale x scale while the box fits the screen so.
  // Throws when the text cannot be drawn (no font) or SDL makes no window.
  BoxWindow(const std::string& title, const std::string& text, SDL_Window* owner, int scale);
  ~BoxWindow();
  BoxWindow(const BoxWindow&) = delete;
  BoxWindow& operator=(const BoxWindow&) = delete;

  Uint32 id() const { return SDL_GetWindowID(window_); }
  // Shows the whole box again (after an expose or a new surface).
  void Draw();
  // Whether a press at window pixel (x, y) lands on OK.
  bool HitsOk(int x, int y) const;

 private:
  BoxWindow(const std::string& title, SDL_Window* owner, const BoxLayout& layout);

  int scale_;
  Window content_;
  Label message_;
  Shape button_;
  Label ok_;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<WindowSurface> surface_;
  // A page's box: the title the page shows above it.
  std::string title_;
};

}  // namespace plat
