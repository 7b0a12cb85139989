// driftelle-replay against what a careless or hostile caller may hand it:
// scripts that are no files, lines built to flood or cut the error, and
// snapshot or trace targets that cannot take the bytes. Each ends at once
// with one line naming the cause, and the status says whether anything ran.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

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

// Runs the tool on `script` (a path, or "-" with `input` piped in) with the
// standard output sent to `out`, under `env` (assignments for the shell).
Outcome RunTool(const std::string& root, const std::string& script, const std::string& out,
            const std::string& env = "", const std::string& input = "/dev/null") {
  TempDir io;
  const std::string cmd = "cd '" + root + "' && " + env + " timeout 20 '" + DRIFTELLE_REPLAY +
                          "' --root . '" + script + "' <'" + input + "' >'" + out + "' 2>'" +
                          io.path() + "err'";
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
    const Outcome o = RunTool(root, c.script, "/dev/null", "", c.input);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(Lines(o.err), 1) << o.err.substr(0, 300);
    EXPECT_LT(o.err.size(), 200u) << o.err.substr(0, 300);
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err.substr(0, 300);
  }
}

TEST(ReplayHostile, SnapshotsGoOnlyToRegularFilesAndThroughLinks) {
  TempDir dir;
  const std::string root = dir.path();
  MakeGameRoot(root);
  WriteFile(root + "old.png", "old");
  fs::create_symlink("old.png", root + "link.png");
  fs::create_directory(root + "shots");
  struct Case {
    const char* target;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"link.png", 0, ""},
      {"/dev/null", 1, "a device"},
      {"shots", 1, "Is a directory"},
      {"nowhere/x.png", 1, "nowhere/x.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    WriteFile(root + "s.txt", std::string("at 10 snapshot ") + c.target + "\nend 20\n");
    const Outcome o = RunTool(root, "s.txt", root + "trace");
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.status != 0) {
      EXPECT_EQ(Lines(o.err), 1) << o.err;
      EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
      EXPECT_EQ(ReadFile(root + "trace").find("\"exit\""), std::string::npos)
          << "the run ended at the failed snapshot";
    }
  }
  // The link still stands and its target holds the picture.
  EXPECT_TRUE(fs::is_symlink(root + "link.png"));
  EXPECT_EQ(ReadFile(root + "old.png").substr(1, 3), "PNG");
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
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
    const Outcome o = RunTool(root, "s.txt", c.out, c.env);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(Lines(o.err), 1) << o.err;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
  }
}

}  // namespace
