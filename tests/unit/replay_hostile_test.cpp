// driftelle-replay against what a careless or hostile caller may hand it:
// scripts that are no files, lines built to flood or cut the error, a
// recording played where a player's save lies, snapshot paths that lead out
// of the working folder or through links, times past 32 bits, and trace
// targets that cannot take the bytes. Each ends at once with one line naming
// the cause, and the status says whether anything ran.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "shell/replay_script.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testing_support::MakeGameRoot;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

struct Outcome {
  int status = -1;
  std::string err;
};

// Runs the tool in the folder `dir` with the arguments `args` (the script a
// path, or "-" with `input` piped in) and the standard output sent to `out`,
// under `env` (assignments for the shell).
Outcome RunTool(const std::string& dir, const std::string& args, const std::string& out,
                const std::string& env = "", const std::string& input = "/dev/null") {
  TempDir io;
  const std::string cmd = "cd '" + dir + "' && " + env + " timeout 20 '" + DRIFTELLE_REPLAY +
                          "' " + args + " <'" + input + "' >'" + out + "' 2>'" + io.path() +
                          "err'";
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(io.path() + "err")};
}

long Lines(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

TEST(ReplayHostile, ScriptsThatAreNoFilesOrFloodTheErrorAreRefusedInOneShortLine) {
  TempDir dir;
  const std::string root = dir.path();
  MakeGameRoot(root);
  ASSERT_EQ(mkfifo((root + "fifo").c_str(), 0600), 0);
  fs::create_directory(root + "folder");
  WriteFile(root + "long.txt", "at 1 " + std::string(2'000'000, 'x') + "\n");
  WriteFile(root + "nul.txt", std::string("at 1 jump\0tail\n", 15));
  struct Case {
    const char* script;
    const char* input;
    const char* said;
  };
  const Case cases[] = {
      {"folder", "/dev/null", "Is a directory"},
      {"fifo", "/dev/null", "a FIFO"},
      {"/dev/zero", "/dev/null", "a device"},
      {"-", "/dev/zero", "larger than 64 MB"},
      {"missing.txt", "/dev/null", "cannot open"},
      {"long.txt", "/dev/null", "line 1: unknown action \"xxxxxxxx"},
      {"nul.txt", "/dev/null", "\"jump\\x00tail\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Outcome o = RunTool(root, std::string("--root . '") + c.script + "'", "/dev/null", "",
                              c.input);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(Lines(o.err), 1) << o.err.substr(0, 300);
    EXPECT_LT(o.err.size(), 200u) << o.err.substr(0, 300);
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err.substr(0, 300);
  }
}

// What a case lays out in its working folder, and looks at afterwards.
using Folder = std::function<void(const std::string& dir)>;

// One hostile run: the tool started in a working folder of its own (`dir`,
// which also holds a game folder, `dir/game/`) with `args` before the
// script. The temporary folders of the tool go to `dir/tmp/`, which must be
// empty again afterwards, whatever the run's end.
struct HostileCase {
  const char* name;
  std::string args;    // "--root game", or "" for the tool's own root
  std::string script;  // the script's text
  int status;
  const char* said;    // on the one line of standard error; "" for silence
  Folder setup = nullptr;
  Folder check = nullptr;
};

constexpr const char kPlayedSave[] = "a played save\r\n";

void RunHostileCase(const HostileCase& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  const std::string d = dir.path();
  MakeGameRoot(d + "game/");
  fs::create_directory(d + "tmp");
  fs::create_directory(d + "shots");
  // The working folder looks like a game folder that someone has played in.
  fs::create_directory(d + "dat");
  WriteFile(d + "dat/my.dat", kPlayedSave);
  if (c.setup) c.setup(d);
  WriteFile(d + "script.txt", c.script);
  const Outcome o = RunTool(d, c.args + " script.txt", d + "trace", "TMPDIR='" + d + "tmp'");
  EXPECT_EQ(o.status, c.status) << o.err;
  if (*c.said) {
    EXPECT_EQ(Lines(o.err), 1) << o.err;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
  } else {
    EXPECT_EQ(o.err, "");
  }
  const std::string trace = ReadFile(d + "trace");
  // A script that does not parse runs nothing; a run that fails stops there.
  if (c.status == 2) {
    EXPECT_EQ(trace, "");
  } else {
    EXPECT_EQ(trace.find("\"exit\"") != std::string::npos, c.status == 0) << trace;
  }
  EXPECT_EQ(ReadFile(d + "dat/my.dat"), kPlayedSave) << "the working folder's save changed";
  EXPECT_FALSE(fs::exists(d + "dat/my.dat.lock"));
  EXPECT_TRUE(fs::is_empty(d + "tmp")) << "a temporary root was left behind";
  if (c.check) c.check(d);
}

std::string FileLine(int hiscore, int play_count) {
  return "file dat/my.dat " + replay::EncodeBase64(testing_support::SaveFile(hiscore, play_count)) +
         "\n";
}

// The start line's high score and run count, as "H/N".
std::string StartOf(const std::string& trace) {
  const size_t at = trace.find("\"ev\":\"start\"");
  if (at == std::string::npos) return "no start";
  const auto field = [&](const char* key) {
    const size_t k = trace.find(std::string("\"") + key + "\":", at);
    return std::stol(trace.substr(k + std::strlen(key) + 3));
  };
  return std::to_string(field("hiscore")) + "/" + std::to_string(field("play_count"));
}

void ExpectStart(const std::string& d, const char* start) {
  EXPECT_EQ(StartOf(ReadFile(d + "trace")), start);
}

void ExpectPng(const std::string& path) { EXPECT_EQ(ReadFile(path).substr(1, 3), "PNG") << path; }

TEST(ReplayHostile, TheToolsHostileInputs) {
  const std::string run = "at 100 key_down 13\nat 900 close\n";
  const HostileCase cases[] = {
      // Without --root: the tool's own copy of the default data, never the
      // working folder's save, and nothing left behind.
      {"a friend's recording played without --root", "", FileLine(29, 1) + run, 0, "", nullptr,
       [](const std::string& d) { ExpectStart(d, "29/1"); }},
      {"no --root and no file line: the default save", "", "end 10\n", 0, "", nullptr,
       [](const std::string& d) { ExpectStart(d, "0/0"); }},
      {"no --root and a run that fails: its root is removed all the same", "",
       "at 10 snapshot link.png\n", 1, "symbolic link",
       [](const std::string& d) { fs::create_symlink("dat/my.dat", d + "link.png"); }},
      // A named root is the one played in, and its save is written.
      {"--root: the file line replaces the root's save", "--root game",
       FileLine(4321, 7) + "end 10\n", 0, "", nullptr,
       [](const std::string& d) {
         ExpectStart(d, "4321/7");
         const std::string save = ReadFile(d + "game/dat/my.dat");
         EXPECT_NE(save.find("\r\n4321\r\n7\r\n"), std::string::npos) << save;
       }},

      // Snapshots land under the working folder, and never through a link.
      {"a snapshot in a folder", "", "at 10 snapshot shots/./a.png\n", 0, "", nullptr,
       [](const std::string& d) { ExpectPng(d + "shots/a.png"); }},
      {"an absolute snapshot", "", "at 10 snapshot /tmp/x.png\n", 2, "line 1: a snapshot is"},
      {"a snapshot out of the folder", "", "# up\nat 10 snapshot ../x.png\n", 2, "line 2"},
      {"a \"..\" inside a snapshot's path", "", "at 10 snapshot shots/../../x.png\n", 2,
       "line 1"},
      {"a snapshot that is \"..\"", "", "at 10 snapshot ..\n", 2, "line 1"},
      {"a snapshot without a file", "", "at 10 snapshot\n", 2, "line 1"},
      {"a link in the snapshot's place", "", "at 10 snapshot link.png\n", 1,
       "link.png: cannot write: it is a symbolic link",
       [](const std::string& d) {
         WriteFile(d + "old.png", "old");
         fs::create_symlink("old.png", d + "link.png");
       },
       [](const std::string& d) {
         EXPECT_EQ(ReadFile(d + "old.png"), "old");
         EXPECT_TRUE(fs::is_symlink(d + "link.png"));
       }},
      {"a dangling link in the snapshot's place", "", "at 10 snapshot gone.png\n", 1,
       "symbolic link",
       [](const std::string& d) { fs::create_symlink(d + "made.png", d + "gone.png"); },
       [](const std::string& d) { EXPECT_FALSE(fs::exists(d + "made.png")); }},
      {"a link to a folder on the way", "", "at 10 snapshot elsewhere/a/x.png\n", 1,
       "elsewhere is a symbolic link",
       [](const std::string& d) {
         fs::create_directories(d + "shots/a");
         fs::create_directory_symlink(d + "shots", d + "elsewhere");
       },
       [](const std::string& d) { EXPECT_FALSE(fs::exists(d + "shots/a/x.png")); }},
      {"a link to a folder further on", "", "at 10 snapshot shots/in/x.png\n", 1,
       "in is a symbolic link",
       [](const std::string& d) { fs::create_directory_symlink(d + "tmp", d + "shots/in"); }},
      {"a folder in the snapshot's place", "", "at 10 snapshot shots\n", 1, "Is a directory"},
      {"a snapshot into a missing folder", "", "at 10 snapshot nowhere/x.png\n", 1,
       "nowhere/x.png: no such folder"},
      {"a snapshot that ends in a slash", "", "at 10 snapshot shots/\n", 1, "Is a directory"},

      // Times stay within 32 bits.
      {"an at time past 32 bits", "", "at 2147483648 key_down 13\n", 2,
       "line 1: a time cannot be above 2147483647"},
      {"an at time past 64 bits", "", "at 9223372036854775807 key_down 13\n", 2, "line 1"},
      {"a time too long for any integer", "", "at 99999999999999999999999 close\n", 2,
       "above 2147483647"},
      {"an end past 32 bits", "", "at 10 close\nend 2147483648\n", 2, "line 2"},
      {"the last time there is parses", "", "at 0 close\nend 2147483647\n", 0, ""},
  };
  for (const HostileCase& c : cases) RunHostileCase(c);
}

TEST(ReplayHostile, ASignalThatEndsTheToolRemovesItsTemporaryRoot) {
  TempDir dir;
  const std::string d = dir.path();
  fs::create_directory(d + "tmp");
  // Days of title screen; the tool is ended once its trace has begun.
  WriteFile(d + "s.txt", "end 2000000000\n");
  for (const char* signal : {"TERM", "HUP"}) {
    SCOPED_TRACE(signal);
    const std::string cmd = "cd '" + d + "' && { TMPDIR='" + d + "tmp' '" + DRIFTELLE_REPLAY +
                            "' s.txt >out 2>err & pid=$!; "
                            "for i in $(seq 200); do [ -s out ] && break; sleep 0.05; done; "
                            "kill -" + signal + " $pid; wait $pid; }";
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 128 + (signal[0] == 'T' ? 15 : 1));
    EXPECT_NE(ReadFile(d + "out"), "");
    EXPECT_TRUE(fs::is_empty(d + "tmp")) << "a temporary root was left behind";
  }
}

TEST(ReplayHostile, HelpAndWrongCommandLines) {
  TempDir dir;
  const std::string d = dir.path();
  WriteFile(d + "s.txt", "end 10\n");
  const struct {
    const char* args;
    int status;
  } cases[] = {
      {"--help", 0},       {"", 2},         {"--root", 2},          {"--root '' s.txt", 2},
      {"--bogus s.txt", 2}, {"s.txt s.txt", 2}, {"--help s.txt", 2}, {"--version", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string cmd = "cd '" + d + "' && '" + DRIFTELLE_REPLAY + "' " + c.args +
                            " >out 2>err </dev/null";
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status);
    const std::string out = ReadFile(d + "out"), err = ReadFile(d + "err");
    if (c.status == 2) {
      EXPECT_EQ(out, "");
      EXPECT_EQ(err.rfind("usage: driftelle-replay", 0), 0u) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
  // The help says what a named root risks.
  std::system(("cd '" + d + "' && '" + DRIFTELLE_REPLAY + "' --help >out").c_str());
  const std::string help = ReadFile(d + "out");
  EXPECT_NE(help.find("replaced by the script's file lines"), std::string::npos) << help;
  EXPECT_NE(help.find("written by its close"), std::string::npos) << help;
}

TEST(ReplayHostile, ATraceThatCannotBeWrittenOrAMissingFontEndsWithStatusOne) {
  TempDir dir;
  const std::string root = dir.path();
  MakeGameRoot(root);
  WriteFile(root + "s.txt", "at 10 key_down 13\nend 2000\n");
  // A fontconfig that knows no font at all.
  WriteFile(root + "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  struct Case {
    const char* name;
    std::string out, env;
    const char* said;
  };
  const Case cases[] = {
      {"a full device", "/dev/full", "", "cannot write the trace"},
      {"no font", "/dev/null", "FONTCONFIG_FILE='" + root + "fonts.conf'", "font"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RunTool(root, "--root . s.txt", c.out, c.env);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(Lines(o.err), 1) << o.err;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
  }
}

}  // namespace
