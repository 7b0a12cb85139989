#include "system/lifeline.h"

// The web has no terminal, no quit signals and no child processes: nothing
// ends the program from outside but the page going away, and a box is
// shown by the page itself. The lifeline's task and its once-only run are
// system/lifeline.cpp's, as everywhere.
namespace plat {

// A write to a pipe whose reader has gone fails with EPIPE (node's own
// files); no SIGPIPE is ever raised.
void IgnoreBrokenPipes() {}

void CloseWindowOnHangup() {}

bool WhileChildBoxShows(const std::function<bool()>& show) { return show(); }

}  // namespace plat
