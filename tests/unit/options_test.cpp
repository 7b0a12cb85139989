// The command line: what each word sets, and the one-line refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/options.h"

namespace {

using shell::GameOptions;
using shell::OptionRow;

// An option with an argument, as the recording options will be: the parser
// must hand over the word that follows or the text after '='.
std::string g_recorded;
// An empty second field marks a plain flag, and "FILE" both makes the row take an argument and
// gives the word shown in messages and help. The second lambda stores its text in g_recorded, not
// in the options, so a test has to read it from there.
constexpr OptionRow kWithArgument[] = {
    {"--where", "", "print the save folder", [](GameOptions& o, const std::string&) { o.where = true; }},
    {"--record", "FILE", "record the game", [](GameOptions&, const std::string& a) { g_recorded = a; }},
};

struct Case {
  // The words after the program name, which is itself left out.
  std::vector<std::string> args;
  bool help, version, where;
  std::string recorded;
  std::string error;  // part of the message; empty when the line is accepted
};

TEST(Options, WordsAgainstTheTables) {
  // A word that starts with a dash is refused as an option, but a lone "-" counts as a plain
  // argument, like "where". For "--fly=high" the message names only the part before '='.
  const Case cases[] = {
      {{}, false, false, false, "", ""},
      {{"--help"}, true, false, false, "", ""},
      {{"--version", "--where"}, false, true, true, "", ""},
      {{"--fly"}, false, false, false, "", "unknown option '--fly'"},
      {{"-h"}, false, false, false, "", "unknown option '-h'"},
      {{"--fly=high"}, false, false, false, "", "unknown option '--fly'"},
      {{"where"}, false, false, false, "", "unexpected argument 'where'"},
      {{"-"}, false, false, false, "", "unexpected argument '-'"},
      {{"--where=yes"}, false, false, false, "", "--where takes no argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      const GameOptions o = shell::ParseOptions(shell::GameOptionTable(), c.args);
      // Reached only when the parser returned, so a row that expects a refusal fails here.
      EXPECT_EQ(c.error, "") << "accepted";
      EXPECT_EQ(o.help, c.help);
      EXPECT_EQ(o.version, c.version);
      EXPECT_EQ(o.where, c.where);
    } catch (const shell::OptionError& e) {
      // An empty string is found in any message, so a refusal of a row that should be accepted has
      // to be caught by this separate check.
      EXPECT_NE(c.error, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
}

TEST(Options, AnArgumentIsTheNextWordOrFollowsEquals) {
  // The word after "--record" is taken whatever it looks like: in the third row "--where" becomes
  // the file and o.where stays false. A missing word and an empty one get the same refusal.
  const Case cases[] = {
      {{"--record", "run.rec"}, false, false, false, "run.rec", ""},
      {{"--record=run.rec", "--where"}, false, false, true, "run.rec", ""},
      {{"--record", "--where"}, false, false, false, "--where", ""},
      {{"--record"}, false, false, false, "", "--record needs FILE"},
      {{"--record="}, false, false, false, "", "--record needs FILE"},
      {{"--record", ""}, false, false, false, "", "--record needs FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The string outlives each row. The first two rows both expect "run.rec", so without this the
    // second could pass on what the first left behind.
    g_recorded.clear();
    try {
      const GameOptions o = shell::ParseOptions(kWithArgument, c.args);
      EXPECT_EQ(c.error, "") << "accepted";
      EXPECT_EQ(g_recorded, c.recorded);
      EXPECT_EQ(o.where, c.where);
    } catch (const shell::OptionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST(Options, ScaleAndFullscreen) {
  struct DisplayCase {
    std::vector<std::string> args;
    int scale;
    bool fullscreen;
    std::string error;
  };
  // 1 and 8 are the accepted ends, 0 and 9 the nearest values outside them. A scale of 0 in the
  // result means none was given. "2x" starts with a valid digit but must be refused whole, and the
  // twenty-digit number is too large for 64 bits.
  const DisplayCase cases[] = {
      {{}, 0, false, ""},
      {{"--scale", "1"}, 1, false, ""},
      {{"--scale=8", "--fullscreen"}, 8, true, ""},
      {{"--fullscreen", "--scale", "3"}, 3, true, ""},
      {{"--scale", "0"}, 0, false, "--scale needs a whole number from 1 to 8, not '0'"},
      {{"--scale", "9"}, 0, false, "not '9'"},
      {{"--scale", "-2"}, 0, false, "not '-2'"},
      {{"--scale", "2x"}, 0, false, "not '2x'"},
      {{"--scale", "99999999999999999999"}, 0, false, "not '99999999999999999999'"},
      {{"--scale"}, 0, false, "--scale needs N"},
      {{"--fullscreen=yes"}, 0, false, "--fullscreen takes no argument"},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      const GameOptions o = shell::ParseOptions(shell::GameOptionTable(), c.args);
      EXPECT_EQ(c.error, "") << "accepted";
      EXPECT_EQ(o.scale, c.scale);
      EXPECT_EQ(o.fullscreen, c.fullscreen);
    } catch (const shell::OptionError& e) {
      EXPECT_NE(c.error, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST(Options, HelpListsEveryRowWithItsArgument) {
  const std::string game = shell::HelpText("driftelle", shell::GameOptionTable());
  // rfind from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(game.rfind("usage: driftelle ", 0), 0u) << game;
  for (const OptionRow& row : shell::GameOptionTable()) {
    // The spaces on both sides keep a name from matching inside a longer one.
    EXPECT_NE(game.find("  " + std::string(row.name) + " "), std::string::npos) << row.name;
    EXPECT_NE(game.find(std::string(row.help) + "\n"), std::string::npos) << row.name;
  }
  const std::string extended = shell::HelpText("driftelle", kWithArgument);
  // The help column starts two spaces after the widest entry: "--record FILE" has 13 characters,
  // so "--where", with 7, is followed by 8 spaces.
  EXPECT_NE(extended.find("  --record FILE  record the game\n"), std::string::npos) << extended;
  EXPECT_NE(extended.find("  --where        print the save folder\n"), std::string::npos) << extended;
}

}  // namespace
