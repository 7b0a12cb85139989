#include "desktop/system_box.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/lifeline.h"
#if DRIFTELLE_X11
#include "desktop/x11_link.h"
#endif

namespace plat {
namespace {

#if !DRIFTELLE_X11
// Without Xlib of our own the loss is heard only at its very end. SDL leaves
// Xlib's own handler for a broken connection in place, which says so
// ("X connection to :1 broken", or "XIO: fatal IO error") and calls exit(1)
// from inside whichever SDL call met the closed socket: the pump, a
// present. The game itself never calls exit(), so an exit while the watch
// is on is that one, and this hook, which exit() runs, saves.
//
// exit() runs the hooks and the destructors of statics in the reverse order
// they were made, so a static first made after the watch began is gone by
// now: the lifeline's save must reach none (it reads the game state, made
// before main, and writes through the file module). The hook ends the
// program at once: the sound thread still plays, and the rest of exit()'s
// work would pull the mixer down under it.
std::atomic<bool> watching{false};

void OnExitWhileWatched() {
  if (!watching.exchange(false)) return;
  std::fprintf(stderr, "%s: lost the connection to the display\n", LifelineProgram().c_str());
  RunLifeline();
  std::fflush(stderr);
  std::_Exit(1);
}
#endif

// A Japanese character is two columns wide, as on a terminal.
int ColumnsOf(unsigned char lead) { return lead >= 0xE0 ? 2 : 1; }

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

void WatchDisplayConnection() {
  RouteTerminateThroughLifeline();
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
#if DRIFTELLE_X11
  WatchX11Connection();
#else
  static const bool hooked = std::atexit(OnExitWhileWatched) == 0;
  watching = hooked;
#endif
}

void EndDisplayWatch() {
#if !DRIFTELLE_X11
  watching = false;
#endif
}

#ifdef __EMSCRIPTEN__
std::string PageString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out + "\"";
}
#endif

bool ShowSystemBox(std::uint32_t sdl_flags, const std::string& title, const std::string& text,
                   SDL_Window* owner) {
#ifdef __EMSCRIPTEN__
  // SDL's box in a page is the browser's alert(): the page says it in its
  // own words instead, where it has the means.
  (void)sdl_flags;
  (void)owner;
  const std::string call = "Module.driftelleSystemBox ? (Module.driftelleSystemBox(" +
                           PageString(title) + ", " + PageString(text) + "), 1) : 0";
  return emscripten_run_script_int(call.c_str()) == 1;
#endif
  // SDL's X11 driver shows its box from a child process.
  return WhileChildBoxShows([&] {
    return SDL_ShowSimpleMessageBox(sdl_flags, title.c_str(), text.c_str(), owner) == 0;
  });
}

std::string BreakLines(const std::string& text, int columns) {
  columns = std::max(1, columns);
  std::string out;
  int line_columns = 0;
  // The last space in the line so far, in out, and the columns before it.
  std::size_t space = std::string::npos;
  int space_columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i + 1;
    while (end < text.size() && Continuation(static_cast<unsigned char>(text[end]))) ++end;
    const char c = text[i];
    if (c == '\n') {
      out += c;
      line_columns = 0;
      space = std::string::npos;
      i = end;
      continue;
    }
    const int w = ColumnsOf(static_cast<unsigned char>(c));
    if (c == ' ' && line_columns + w > columns) {
      // A space where the line is full is the break itself.
      out += '\n';
      line_columns = 0;
      space = std::string::npos;
      i = end;
      continue;
    }
    if (line_columns + w > columns && line_columns > 0) {
      if (space != std::string::npos) {
        out[space] = '\n';
        line_columns -= space_columns + 1;
      } else {
        out += '\n';
        line_columns = 0;
      }
      space = std::string::npos;
    }
    if (c == ' ') {
      space = out.size();
      space_columns = line_columns;
    }
    out.append(text, i, end - i);
    line_columns += w;
    i = end;
  }
  return out;
}

void ShowFatalErrorBox(const std::string& title, const std::string& text) {
  // About 6 pixels a column in SDL's box font: some 400 pixels wide.
  constexpr int kColumns = 64;
  ShowSystemBox(SDL_MESSAGEBOX_ERROR, title, BreakLines(text, kColumns), nullptr);
}

}  // namespace plat
