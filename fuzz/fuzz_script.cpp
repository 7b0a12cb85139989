// Replay scripts: any text parses into a well-formed script or fails with a
// ScriptError naming its line.
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/replay_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const replay::Script s = replay::ParseScript(text);
    std::int64_t last = 0;
    int last_line = 0;
    for (const replay::Command& c : s.commands) {
      // Times never go back, lines only forward, and a press names a control.
      if (c.t < last || c.line <= last_line) std::abort();
      if (c.action == replay::Action::Press && !replay::IsControlName(c.name)) std::abort();
      if (c.button < 0 || c.button > 2) std::abort();
      last = c.t;
      last_line = c.line;
    }
    if (s.end < last) std::abort();
  } catch (const replay::ScriptError& e) {
    if (std::strncmp(e.what(), "line ", 5) != 0) std::abort();
  }
  return 0;
}
