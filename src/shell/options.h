// The game's command line: one table of options, each row a name, what it
// takes, a line for --help and what it sets. A new option is a new row and
// a new field; --help and the error messages follow from the table.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// "driftelle 1.0.0": the version that CMake's project() declares.
std::string VersionLine(std::string_view program);

// What the player asked for. Without options every field keeps its default
// and the game starts as it always has.
struct GameOptions {
  bool help = false;
  bool version = false;
  bool where = false;
  // How the window shows; the front end takes these as they are.
  int scale = 0;  // --scale N: screen pixels per client pixel, 0 to choose from the screen
  bool fullscreen = false;
  // The files of a game written down, and of one watched again; empty for none.
  std::string trace;   // the window's own trace, as driftelle-replay prints it
  std::string record;  // what is played, as a replay script
  std::string play;    // a recording to show instead of playing
};

struct OptionRow {
  std::string_view name;      // "--where"
  std::string_view argument;  // "FILE" for an option that takes one; empty for a flag
  std::string_view help;      // one line for --help
  void (*apply)(GameOptions&, const std::string& argument);
};

// The rows of the game's options, in the order --help lists them.
std::span<const OptionRow> GameOptionTable();

// A command line the table does not accept; the message is one line that
// names the offending word, and the program ends with status 2.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads argv[1..] against `table`. An option's argument is the next word or
// follows an '=' ("--trace=FILE"). The game takes no other words.
GameOptions ParseOptions(std::span<const OptionRow> table,
                         const std::vector<std::string>& args);

// The text --help prints: a usage line and one line per row.
std::string HelpText(std::string_view program, std::span<const OptionRow> table);

// What --help adds after the game's options: the keys of the window and the
// pad, which are not options but belong to the same question.
std::string_view GameKeysHelp();

}  // namespace shell
