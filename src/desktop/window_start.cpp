/*
 * Turns what the player and the environment ask for into plain values, opening no window or
 * display itself. A plan whose strings are all empty leaves the choice of driver to SDL.
 */
#include "desktop/window_start.h"

namespace plat {

namespace {

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// A variable set to an empty string counts as unset, like a null one.
bool Set(const char* value) { return value && *value; }

}  // namespace

AskedScale FitAskedScale(int asked, Size client, Size usable) {
  AskedScale out;
  out.scale = SteppedScale(asked, 0, client, usable);
  // Asking 3 for a 640 x 480 client needs 1920 x 1440; if 1920 x 1040 is usable, the scale drops
  // to 2 and the notice says so.
  if (out.scale < asked) {
    out.notice = "--scale " + std::to_string(asked) + " does not fit the screen (" +
                 SizeText(client.width * asked, client.height * asked) + " in the " +
                 SizeText(usable.width, usable.height) + " a window may take); opening at scale " +
                 std::to_string(out.scale) + ", the largest that fits";
  }
  return out;
}

VideoStart PlanVideoStart(const std::function<const char*(const char*)>& env) {
  VideoStart plan;
  if (Set(env("SDL_VIDEODRIVER"))) return plan;
  const char* display = env("DISPLAY");
  const char* wayland = env("WAYLAND_DISPLAY");
  const char* runtime = env("XDG_RUNTIME_DIR");
  // libwayland's own rule: a socket handed over, an absolute socket path,
  // or a name (wayland-0 when none is given) in the absolute folder
  // XDG_RUNTIME_DIR.
  const bool wayland_reachable = Set(env("WAYLAND_SOCKET")) || (Set(wayland) && wayland[0] == '/') ||
                                 (Set(runtime) && runtime[0] == '/');
  // Judged from the variables alone; no socket is tried. Wayland being reachable leaves SDL
  // unrestricted even when DISPLAY is set too.
  if (wayland_reachable) return plan;
  if (Set(display)) {
    plan.only_driver = "x11";
    plan.x_display = display;
    return plan;
  }
  // Here XDG_RUNTIME_DIR is unset or relative, so a WAYLAND_DISPLAY name cannot be resolved.
  if (!Set(wayland)) {
    plan.refusal =
        "no display could be opened: neither DISPLAY (an X server) nor WAYLAND_DISPLAY (a "
        "Wayland compositor) is set";
  } else {
    plan.refusal = std::string(
                       "no display could be opened: DISPLAY (an X server) is not set, and "
                       "WAYLAND_DISPLAY (a Wayland compositor) needs XDG_RUNTIME_DIR, which ") +
                   (Set(runtime) ? "is not an absolute path" : "is not set");
  }
  return plan;
}

}  // namespace plat
