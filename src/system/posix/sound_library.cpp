#include "system/sound_library.h"

#include <dlfcn.h>

namespace plat {
namespace {

// ALSA's library writes several lines of its own to standard error for
// every device it fails to open, which would come before, and with a retry
// every few seconds bury, the one line we print. Its messages are silenced
// before SDL first loads it, for the rest of the run. The library is kept
// loaded by our own reference, so the silence outlives SDL unloading it
// between attempts; a system without ALSA has nothing to silence.
extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceSoundLibraryFromNowOn() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(&IgnoreAlsaError);
  }
}

}  // namespace plat
