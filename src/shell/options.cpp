/*
 * Turns the command line into a GameOptions by way of one table. ParseOptions splits a word into
 * name and argument, looks the name up as a row and lets that row's function store the result, so
 * the parser itself knows no option by name. HelpText walks a table of the same kind. What is not
 * accepted leaves as an OptionError, and the options read up to then are lost with it.
 */
#include "shell/options.h"

#include <algorithm>

#include "shell/build_config.h"

namespace shell {

namespace {

// Beyond 8 the window outgrows any screen made so far.
constexpr int kMaxScale = 8;

// Only digits pass, and an empty word stays 0 and fails the range test. Checking n before each
// further digit keeps it from overflowing: "123" stops at its third digit, when n is already 12.
int ScaleOf(const std::string& word) {
  int n = 0;
  for (char c : word) {
    if (c < '0' || c > '9' || n > kMaxScale) {
      n = -1;
      break;
    }
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kMaxScale) {
    throw OptionError("--scale needs a whole number from 1 to " + std::to_string(kMaxScale) +
                      ", not '" + word + "'");
  }
  return n;
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in OptionRow.
// The range in the --scale help is written out and has to change with kMaxScale.
constexpr OptionRow kGameOptions[] = {
    {"--help", "", "show these options and end",
     [](GameOptions& o, const std::string&) { o.help = true; }},
    {"--version", "", "print the version and end",
     [](GameOptions& o, const std::string&) { o.version = true; }},
    {"--where", "", "print the folder that holds the save and end",
     [](GameOptions& o, const std::string&) { o.where = true; }},
    {"--scale", "N", "show each pixel as N x N screen pixels (1 to 8; default: from the screen)",
     [](GameOptions& o, const std::string& n) { o.scale = ScaleOf(n); }},
    {"--fullscreen", "", "start fullscreen (F11 toggles it while playing)",
     [](GameOptions& o, const std::string&) { o.fullscreen = true; }},
    // Recordings: a game written down, and watched again.
    {"--record", "FILE", "write what is played to FILE as a replay script",
     [](GameOptions& o, const std::string& file) { o.record = file; }},
    {"--trace", "FILE", "write the trace of what happens to FILE, as driftelle-replay prints it",
     [](GameOptions& o, const std::string& file) { o.trace = file; }},
    {"--play", "FILE", "show the recording FILE; no save is read or written",
     [](GameOptions& o, const std::string& file) { o.play = file; }},
};

const OptionRow* FindRow(std::span<const OptionRow> table, std::string_view name) {
  const auto row = std::find_if(table.begin(), table.end(),
                                [name](const OptionRow& r) { return r.name == name; });
  return row == table.end() ? nullptr : &*row;
}

}  // namespace

std::string VersionLine(std::string_view program) {
  return std::string(program) + " " + std::string(build::kVersion);
}

std::span<const OptionRow> GameOptionTable() { return kGameOptions; }

std::string_view GameKeysHelp() {
  return "\nKeys:\n"
         "  Enter                  start a run; after a crash, back to the title\n"
         "  arrow keys             steer\n"
         "  P, Pause, Escape       pause a run and go on again\n"
         "  M                      sound off and on\n"
         "  F11                    fullscreen and back\n"
         "  Ctrl+Plus, Ctrl+Minus  a larger or smaller window\n"
         "  gamepad                d-pad or left stick steer, A or Start is Enter\n";
}

GameOptions ParseOptions(std::span<const OptionRow> table,
                         const std::vector<std::string>& args) {
  GameOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word.size() < 2 || word[0] != '-') {
      throw OptionError("unexpected argument '" + word + "' (try --help)");
    }
    // Only the first '=' splits, so "--trace=a=b" names the file "a=b"; without one, npos makes
    // substr take the whole word.
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const OptionRow* row = FindRow(table, name);
    if (!row) throw OptionError("unknown option '" + name + "' (try --help)");

    std::string argument;
    if (row->argument.empty()) {
      if (equals != std::string::npos) {
        throw OptionError(name + " takes no argument");
      }
    } else if (equals != std::string::npos) {
      argument = word.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken even when it starts with '-'; moving i past it keeps the loop from
      // reading it as an option.
      argument = args[++i];
    } else {
      throw OptionError(name + " needs " + std::string(row->argument));
    }
    // An empty path in GameOptions means the option was not given, so "--trace=" would otherwise
    // be passed over in silence.
    if (!row->argument.empty() && argument.empty()) {
      throw OptionError(name + " needs " + std::string(row->argument) + ", not an empty word");
    }
    row->apply(options, argument);
  }
  return options;
}

std::string HelpText(std::string_view program, std::span<const OptionRow> table) {
  std::string text = "usage: " + std::string(program) + " [OPTION]...\n";
  text += "Without options the game starts on its title screen.\n\nOptions:\n";
  std::size_t width = 0;
  for (const OptionRow& row : table) {
    width = std::max(width, row.name.size() + (row.argument.empty() ? 0 : row.argument.size() + 1));
  }
  for (const OptionRow& row : table) {
    std::string left(row.name);
    if (!row.argument.empty()) left.append(" ").append(row.argument);
    // For the game's rows width is 13, from "--record FILE", so "--scale N" gets 13 - 9 + 2 = 6
    // spaces. The first loop must count exactly what left is built of, as a smaller width would
    // wrap around in this unsigned subtraction.
    text.append("  ").append(left).append(width - left.size() + 2, ' ');
    text.append(row.help).append("\n");
  }
  return text;
}

}  // namespace shell
