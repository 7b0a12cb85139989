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
    for (const replay::Command& c : s.commands) {
      // Times never go back and stay within 32 bits, a press names a
      // control, and a snapshot stays under the working folder.
      if (c.t < last || c.t > replay::kLastTime) std::abort();
      if (c.action == replay::Action::Press && !replay::IsControlName(c.name())) std::abort();
      if (c.action == replay::Action::Snapshot &&
          (c.snapshot >= s.snapshots.size() || !replay::IsSnapshotPath(s.SnapshotFile(c)))) {
        std::abort();
      }
      if (c.button > 2) std::abort();
      last = c.t;
    }
    if (s.end < last || s.end > replay::kLastTime) std::abort();
  } catch (const replay::ScriptError& e) {
    if (std::strncmp(e.what(), "line ", 5) != 0) std::abort();
  }
  return 0;
}
