// The last things a program does when it ends other than by its ordinary
// close: a lost display, a fatal error. One task ("write the save") is
// armed once start-up is done and runs at most once, on whichever of those
// paths comes first; it must not touch the display, and its failures go to
// standard error, where no box can be shown.
#pragma once

#include <functional>
#include <string>

namespace plat {

// `program` prefixes the lines on standard error. Replaces an earlier task.
void ArmLifeline(const std::string& program, std::function<void()> task);
// After the ordinary close has done the task's work itself.
void DisarmLifeline();
// Runs the armed task once; later calls do nothing. Errors go to standard
// error.
void RunLifeline();

// A closed pipe (the terminal's reader gone) is no reason to die: writes to
// it fail with EPIPE instead.
void IgnoreBrokenPipes();

// SIGHUP (the terminal closed) asks the window to close as SIGTERM and
// SIGINT do. The SDL front end calls it once SDL has installed the handler
// that SIGHUP then shares; calling it again changes nothing.
void CloseWindowOnHangup();

// The program name given to ArmLifeline, for the lines on standard error.
const std::string& LifelineProgram();

// std::terminate runs the lifeline before the program ends.
void RouteTerminateThroughLifeline();

// Runs `show`, which shows a box from a child process that it forks (as
// SDL's own message box does on X11) and waits for it. SIGTERM, SIGINT or
// SIGHUP meanwhile take the box away at once, killing that child, and then
// do what they would have done without it. Returns what `show` returned.
bool WhileChildBoxShows(const std::function<bool()>& show);

}  // namespace plat
