#include "desktop/window_start.h"

namespace plat {

namespace {

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

AskedScale FitAskedScale(int asked, Size client, Size usable) {
  AskedScale out;
  out.scale = SteppedScale(asked, 0, client, usable);
  if (out.scale < asked) {
    out.notice = "--scale " + std::to_string(asked) + " does not fit the screen (" +
                 SizeText(client.width * asked, client.height * asked) + " in the " +
                 SizeText(usable.width, usable.height) + " a window may take); opening at scale " +
                 std::to_string(out.scale) + ", the largest that fits";
  }
  return out;
}

}  // namespace plat
