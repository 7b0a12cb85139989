// The desktop front end's last words: SDL's own box, which needs neither our
// font nor our windows, and the watch on the X display's connection.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

namespace plat {

// Once SDL's video has opened an X display: a lost connection (the server
// gone, a logout, xkill) runs the lifeline and ends the program with status
// 1 without another call to the display. Also routes std::terminate through
// the lifeline. Does nothing for other video drivers: SDL's Wayland video
// turns a lost compositor into SDL_QUIT, which closes the window and saves
// the ordinary way.
//
// With Xlib linked (DRIFTELLE_X11) Xlib's handler for a broken connection
// is ours. Without it, the exit(1) that Xlib's own handler makes is heard,
// until EndDisplayWatch: a display lost while the loop runs is saved just
// the same, after Xlib's own line on standard error.
void WatchDisplayConnection();
// The front end's loop has ended: the close has saved, or the error that
// ended it is the program's to report, and an exit from now on is no loss
// to save for. (With Xlib linked a lost connection still ends the program
// with status 1 without another call to the display.)
void EndDisplayWatch();

// SDL's own message box with one OK button, which needs neither our font
// nor our windows; its X11 driver shows it from a child process while this
// one waits. SIGTERM, SIGINT or SIGHUP meanwhile take the box away at once
// and then do what they would have done without it (SDL's quit, or the
// default action). True when the box was shown and dismissed; false when
// none could be shown or a signal took it away.
bool ShowSystemBox(std::uint32_t sdl_flags, const std::string& title, const std::string& text,
                   SDL_Window* owner);

// `text` broken into lines of at most `columns` (a Japanese character takes
// two) at spaces, or inside a word longer than a line: SDL's box makes
// itself as wide as its longest line. Line breaks already there stay.
std::string BreakLines(const std::string& text, int columns);

#ifdef __EMSCRIPTEN__
// `text` as a JavaScript string literal, quotes included: its UTF-8 bytes
// as escapes, which the page decodes again.
std::string PageString(const std::string& text);
// Runs `script` in the page (Emscripten's own call); its number.
extern "C" int emscripten_run_script_int(const char* script);
#endif

// The last word of a program that cannot go on: SDL's own error box, which
// draws with the system's font, so it shows even when the error is that no
// Japanese font of ours was found, in lines that fit a small screen. A
// player who started the game from a menu sees no terminal. With no display
// it fails at once, silently.
void ShowFatalErrorBox(const std::string& title, const std::string& text);

}  // namespace plat
