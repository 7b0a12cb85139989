// The player's save through everything odd that can stand in its place, a
// second copy of the game, a kill when a run ends, and the choice of the
// folder that holds it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "persist/save_data.h"
#include "persist/save_folder.h"
#include "toolkit/app.h"
#include "shell/game_window.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Exists;
using testing_support::MakeGameRoot;
using testing_support::ReadFile;
using testing_support::RunReplay;
using testing_support::SaveFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Serves both as the stored run count and as the expected one after a further run, so the count
// has to stop at this value instead of overflowing.
constexpr std::int32_t kMaxRuns = INT32_MAX;

// Line 19 of a save file's bytes: the run count; -1 when there is none.
long long RunsIn(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    // LF is dropped and CR alone ends a line. A file with bare LF ends therefore yields no lines
    // and -1, so the 51 expected in the LF case also proves that CR came back.
    if (c == '\n') continue;
    if (c == '\r') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Exactly 19 lines are required, so a cut-off or overlong file gives -1 too. Text after the last
  // CR is not counted as a line.
  return lines.size() == 19 ? std::stoll(lines[18]) : -1;
}

// Uses lstat, so a symlink is reported as itself. The result carries the file type as well as the
// permissions: callers mask it with 07777 or test it with S_ISFIFO. It is 0 when nothing stands at
// the path.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Start-up, one run started with Enter, and the close: what a player does.
// Returns the boxes shown.
std::vector<std::string> PlayOneRun(const std::string& root) {
  std::vector<std::string> boxes;
  // The game state is global and the cases run one after another in one process, so what the
  // previous case loaded has to be cleared first.
  ResetGameState();
  plat::HeadlessFrontend frontend;
  frontend.on_message = [&boxes](const std::string& t) { boxes.push_back(t); };
  {
    // The inner block ends the form and the lock before the boxes are returned, so the caller's
    // checks see the disk after everything has shut down. The lock, declared last, is released
    // first.
    TForm1 form(root);
    SaveFolderLock lock = LockSaveFolder(root);
    form.Create(frontend, 7, /*audio_capture=*/true);
    form.window.on_key_down(13);
    form.window.on_key_up(13);
    // Close returns false when the save fails and the game stays open. One retry follows, which is
    // why the read-only case expects two boxes where others expect one or none.
    if (!form.Close()) form.Close();
    form.FormDestroy();
  }
  return boxes;
}

// One row of the table. The test writes a good save first, then make spoils or replaces it, one
// run is played, and check gets the root and the texts of the boxes shown in order.
struct OddState {
  const char* what;
  std::function<void(const std::string& root)> make;
  std::function<void(const std::string& root, const std::vector<std::string>& boxes)> check;
  bool needs_player = false;  // permissions that root does not feel
};

// From a save with high score 1234 and 50 runs, one run played: the new
// values land on disk and nothing the player had is lost.
const std::vector<OddState>& OddStates() {
  // Static, so the lambdas below can use it without a capture and it lives as long as the table.
  // It must equal the save the test writes before calling make, since checks compare against it
  // byte for byte.
  static const std::string kSave = SaveFile(1234, 50);
  static const std::vector<OddState> states = {
      {"unreadable (mode 000)",
       [](const std::string& root) { chmod((root + "dat/my.dat").c_str(), 0); },
       [](const std::string& root, const std::vector<std::string>& boxes) {
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_NE(boxes[0].find("access denied"), std::string::npos) << boxes[0];
         // The box at the start only announces the new name; the old file is moved there when the
         // game saves.
         EXPECT_NE(boxes[0].find("dat/my.dat.bad when the game saves"), std::string::npos);
         // 1 and not 51: the 50 old runs could not be read, so counting began from nothing. The
         // old count survives in the .bad copy.
         EXPECT_EQ(RunsIn(ReadFile(root + "dat/my.dat")), 1);
         // The file kept its mode 000 when it was put aside, so it must be made readable before
         // its bytes can be compared.
         chmod((root + "dat/my.dat.bad").c_str(), 0600);
         EXPECT_EQ(ReadFile(root + "dat/my.dat.bad"), kSave);
       },
       true},
      {"a FIFO, which cannot be read",
       [](const std::string& root) {
         // mkfifo fails when the path already exists, so the good save has to go first.
         fs::remove(root + "dat/my.dat");
         mkfifo((root + "dat/my.dat").c_str(), 0644);
       },
       [](const std::string& root, const std::vector<std::string>& boxes) {
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_NE(boxes[0].find("not a regular file"), std::string::npos) << boxes[0];
         EXPECT_EQ(RunsIn(ReadFile(root + "dat/my.dat")), 1);
         // Checked by type and not by content, because opening a FIFO for reading blocks until a
         // writer turns up.
         EXPECT_TRUE(S_ISFIFO(ModeOf(root + "dat/my.dat.bad")));
       }},
      {"LF line ends",
       [](const std::string& root) {
         std::string lf;
         for (char c : kSave) {
           if (c != '\r') lf += c;
         }
         WriteFile(root + "dat/my.dat", lf);
       },
       [](const std::string& root, const std::vector<std::string>& boxes) {
         // The streamed boxes[0] is evaluated only when the expectation fails, that is when there
         // is at least one box, so an empty vector is never indexed.
         EXPECT_TRUE(boxes.empty()) << boxes[0];
         EXPECT_EQ(RunsIn(ReadFile(root + "dat/my.dat")), 51);  // CR LF again
         EXPECT_FALSE(Exists(root + "dat/my.dat.bad"));
       }},
      {"a symlink to a save elsewhere",
       [](const std::string& root) {
         fs::create_directory(root + "elsewhere");
         fs::rename(root + "dat/my.dat", root + "elsewhere/real.dat");
         // The relative target is resolved from dat/, where the link stands, so it leads to
         // elsewhere/ under the root.
         fs::create_symlink("../elsewhere/real.dat", root + "dat/my.dat");
       },
       [](const std::string& root, const std::vector<std::string>& boxes) {
         EXPECT_TRUE(boxes.empty()) << boxes[0];
         // The save has to be written through to the target. Renaming a new file onto the link
         // would replace the link and leave the real save at 50 runs.
         EXPECT_TRUE(fs::is_symlink(root + "dat/my.dat"));
         EXPECT_EQ(RunsIn(ReadFile(root + "elsewhere/real.dat")), 51);
         EXPECT_EQ(fs::directory_iterator(root + "elsewhere")->path().filename(), "real.dat");
       }},
      {"a dangling symlink",
       [](const std::string& root) {
         fs::remove(root + "dat/my.dat");
         // The folder exists and only the file in it is missing, so the save can create the target
         // through the link.
         fs::create_directory(root + "elsewhere");
         fs::create_symlink("../elsewhere/new.dat", root + "dat/my.dat");
       },
       [](const std::string& root, const std::vector<std::string>& boxes) {
         ASSERT_EQ(boxes.size(), 1u);  // nothing to read, nothing to keep aside
         EXPECT_TRUE(fs::is_symlink(root + "dat/my.dat"));
         EXPECT_EQ(RunsIn(ReadFile(root + "elsewhere/new.dat")), 1);
         EXPECT_FALSE(Exists(root + "dat/my.dat.bad"));
       }},
      {"mode 600",
       [](const std::string& root) { chmod((root + "dat/my.dat").c_str(), 0600); },
       [](const std::string& root, const std::vector<std::string>& boxes) {
         EXPECT_TRUE(boxes.empty()) << boxes[0];
         EXPECT_EQ(RunsIn(ReadFile(root + "dat/my.dat")), 51);
         // A save that writes a temporary file and renames it would give the player's file a fresh
         // default mode unless the old one is carried over.
         EXPECT_EQ(ModeOf(root + "dat/my.dat") & 07777, 0600u);
       }},
      {"mode 444: a failed save, never replaced",
       [](const std::string& root) { chmod((root + "dat/my.dat").c_str(), 0444); },
       [](const std::string& root, const std::vector<std::string>& boxes) {
         // This row runs for root too, whom mode 444 does not stop, and a rename over the file
         // needs write permission on the folder only. The refusal must therefore come from the
         // game looking at the mode itself.
         ASSERT_EQ(boxes.size(), 2u);  // the first close stays open, the retry ends
         EXPECT_NE(boxes[0].find("dat/my.dat: access denied"), std::string::npos) << boxes[0];
         EXPECT_NE(boxes[0].find("Neither the save file"), std::string::npos) << boxes[0];
         EXPECT_EQ(ReadFile(root + "dat/my.dat"), kSave);
         EXPECT_EQ(ModeOf(root + "dat/my.dat") & 07777, 0444u);
       }},
      {"the largest run count",
       [](const std::string& root) { WriteFile(root + "dat/my.dat", SaveFile(1234, kMaxRuns)); },
       [](const std::string& root, const std::vector<std::string>& boxes) {
         EXPECT_TRUE(boxes.empty()) << boxes[0];
         // One more run on 2147483647 leaves it there. RunsIn reads into a long long, so a larger
         // count would show up as such.
         EXPECT_EQ(RunsIn(ReadFile(root + "dat/my.dat")), kMaxRuns);
       }},
      {"stale temporary files of a killed save",
       [](const std::string& root) {
         WriteFile(root + "dat/my.dat.tmp-99999", "half");
         WriteFile(root + "記録.txt.tmp-12", "half");
         // Only digits after .tmp- mark a file as the game's own; this suffix has letters and must
         // be left alone.
         WriteFile(root + "dat/my.dat.tmp-notours", "someone's");
       },
       [](const std::string& root, const std::vector<std::string>& boxes) {
         EXPECT_TRUE(boxes.empty()) << boxes[0];
         EXPECT_FALSE(Exists(root + "dat/my.dat.tmp-99999"));
         EXPECT_FALSE(Exists(root + "記録.txt.tmp-12"));
         EXPECT_EQ(ReadFile(root + "dat/my.dat.tmp-notours"), "someone's");
         EXPECT_EQ(RunsIn(ReadFile(root + "dat/my.dat")), 51);
       }},
      {"garbage beside an older .bad copy",
       [](const std::string& root) {
         WriteFile(root + "dat/my.dat.bad", "older");
         WriteFile(root + "dat/my.dat", "12abc\r\n");
       },
       [](const std::string& root, const std::vector<std::string>& boxes) {
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_NE(boxes[0].find("dat/my.dat.bad.1 when the game saves"), std::string::npos)
             << boxes[0];
         EXPECT_EQ(ReadFile(root + "dat/my.dat.bad"), "older");
         // The first free name is taken: .bad is occupied, so the garbage goes to .bad.1, byte for
         // byte.
         EXPECT_EQ(ReadFile(root + "dat/my.dat.bad.1"), "12abc\r\n");
         EXPECT_EQ(RunsIn(ReadFile(root + "dat/my.dat")), 1);
       }},
  };
  return states;
}

// Root reads mode-000 files; those states run again as an ordinary user.
constexpr const char* kAsPlayerEnv = "DRIFTELLE_TEST_AS_PLAYER";

// Each state gets a fresh folder, so no row sees another's leftovers. Under root the test runs the
// table without the permission rows, then starts its own binary as an ordinary user for the whole
// table.
TEST(SaveStates, EveryOddStateKeepsThePlayersData) {
  const bool root_user = geteuid() == 0;
  for (const OddState& state : OddStates()) {
    if (state.needs_player && root_user) continue;
    SCOPED_TRACE(state.what);
    TempDir dir;
    MakeGameRoot(dir.path());
    WriteFile(dir.path() + "dat/my.dat", SaveFile(1234, 50));
    state.make(dir.path());
    state.check(dir.path(), PlayOneRun(dir.path()));
  }
  // An ordinary user has already run every row. The environment variable marks the child, so it
  // can never start a child of its own.
  if (!root_user || std::getenv(kAsPlayerEnv) != nullptr) return;

  // The same states once more as the user nobody, from a folder of its own.
  const std::string self = fs::read_symlink("/proc/self/exe");
  // The filter limits the child to this one test, and clearing the groups keeps root's group
  // rights from hiding a permission failure. Output goes to a log that is shown on failure.
  const std::string cmd = std::string(kAsPlayerEnv) +
                          "=1 setpriv --reuid=nobody --regid=nogroup --clear-groups '" + self +
                          "' --gtest_filter=SaveStates.EveryOddStateKeepsThePlayersData "
                          ">/tmp/driftelle-as-player.log 2>&1";
  const int status = std::system(cmd.c_str());
  // system() returns a wait status, which has to be decoded. 127 is the shell's code for a command
  // not found and setpriv's for a user change it could not make; neither says anything about the
  // save.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    GTEST_SKIP() << "setpriv cannot run the test as an ordinary user here";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << ReadFile("/tmp/driftelle-as-player.log");
  std::remove("/tmp/driftelle-as-player.log");
}

TEST(SaveStates, ASecondCopyIsRefusedTheSaveFolder) {
  TempDir dir;
  MakeGameRoot(dir.path());
  const std::string before = SaveFile(1234, 50);
  WriteFile(dir.path() + "dat/my.dat", before);
  SaveFolderLock first = LockSaveFolder(dir.path());
  ASSERT_TRUE(first.held());
  // The refusal holds within a single process too, so no second process is needed here.
  EXPECT_FALSE(LockSaveFolder(dir.path()).held());

  // The replay tool on the same folder says so in one line and runs nothing.
  const auto r = RunReplay(dir.path(), "at 100 key_down 13\nend 200\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.stderr_text,
            "driftelle-replay: " + dir.path() + ": the save is in use by a running game\n");
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(ReadFile(dir.path() + "dat/my.dat"), before);

  // Assigning an empty lock releases the held one. That the next attempt succeeds shows the
  // refusals came from this lock alone.
  first = SaveFolderLock();
  EXPECT_TRUE(LockSaveFolder(dir.path()).held());
}

// Killed the instant a run has ended (a crash), before any close: the run
// is on disk already.
TEST(SaveStates, AKillWhenARunEndsLosesNothing) {
  TempDir dir;
  MakeGameRoot(dir.path());
  WriteFile(dir.path() + "dat/my.dat", SaveFile(1234, 50));
  // The kill has to hit a separate process, or it would end the test run itself.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // If the test process dies first, the child is killed with it and does not linger.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    ResetGameState();
    plat::HeadlessFrontend frontend;
    TForm1 form(dir.path());
    form.Create(frontend, 11, /*audio_capture=*/true);
    frontend.Post(1, plat::InputEvent::KeyDown(13));
    frontend.Post(1, plat::InputEvent::KeyUp(13));
    // No key-up follows, so the key stays down until the run ends.
    frontend.Post(1, plat::InputEvent::KeyDown(37));  // into the left wall
    // These are milliseconds of the front end's own schedule, up to ten minutes of it. The first
    // step reaches 50, past the key presses at 1, so the run has begun before its state is first
    // tested.
    for (std::int64_t t = 50; t < 600000; t += 50) {
      frontend.AdvanceTo(t);
      // SIGKILL cannot be caught and runs no destructors or exit handlers, so whatever the parent
      // finds on disk was written before this point.
      if (my.state == 0) raise(SIGKILL);
    }
    // Reached only when the run never ended. _exit skips the exit handlers inherited from the test
    // process, and the normal exit makes the parent's WIFSIGNALED check fail.
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run did not end, status " << status;
  const std::string saved = ReadFile(dir.path() + "dat/my.dat");
  EXPECT_EQ(RunsIn(saved), 51);
  EXPECT_NE(ReadFile(dir.path() + "記録.txt").find("51"), std::string::npos);
}

TEST(SaveFolderChoice, FollowsTheGameFolderAndTheEnvironment) {
  using A = FolderAccess;
  const struct {
    const char* what;
    // What the access callback reports for the game folder and for its dat folder; no real folder
    // is looked at.
    A game, dat;
    bool force;
    // A null pointer stands for an unset variable and "" for one set to nothing; the table covers
    // both.
    const char* xdg;
    const char* home;
    std::string folder;  // empty: no folder can be found
  } cases[] = {
      {"writable game folder", A::kWritable, A::kWritable, false, "/x", "/h", "/game/"},
      {"no dat folder: beside the game all the same", A::kWritable, A::kMissing, false, "/x",
       "/h", "/game/"},
      {"read-only game folder", A::kReadOnly, A::kReadOnly, false, nullptr, "/h",
       "/h/.local/share/driftelle/"},
      {"read-only dat folder", A::kWritable, A::kReadOnly, false, nullptr, "/h/",
       "/h/.local/share/driftelle/"},
      {"absolute XDG_DATA_HOME", A::kReadOnly, A::kReadOnly, false, "/data", "/h",
       "/data/driftelle/"},
      {"relative XDG_DATA_HOME is ignored", A::kReadOnly, A::kReadOnly, false, "data", "/h",
       "/h/.local/share/driftelle/"},
      {"empty XDG_DATA_HOME is ignored", A::kReadOnly, A::kReadOnly, false, "", "/h",
       "/h/.local/share/driftelle/"},
      {"forced, though writable", A::kWritable, A::kWritable, true, "/data/", "/h",
       "/data/driftelle/"},
      {"no home at all", A::kReadOnly, A::kReadOnly, false, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SaveFolderInputs in;
    in.game_folder = "/game/";
    in.force_player_folder = c.force;
    in.xdg_data_home = c.xdg;
    in.home = c.home;
    in.access = [&c](const std::string& folder) {
      // The answers hang on the exact spelling, "/game/" with its slash and "/game/dat" without.
      // Any other path counts as missing, so a change in how ChooseSaveFolder spells them would
      // change the results.
      return folder == "/game/" ? c.game : folder == "/game/dat" ? c.dat : A::kMissing;
    };
    if (c.folder.empty()) {
      // With neither variable usable the choice throws instead of falling back to the read-only
      // game folder.
      EXPECT_THROW(ChooseSaveFolder(in), InOutError);
      continue;
    }
    const SaveFolder got = ChooseSaveFolder(in);
    EXPECT_EQ(got.path, c.folder);
    EXPECT_EQ(got.player_folder, c.folder != "/game/");
  }
}

// Where the system names a folder for its programs' data (Windows'
// %APPDATA%), the player's folder is its Driftelle/, and XDG is not asked.
TEST(SaveFolderChoice, TheSystemsDataFolderTakesThePlaceOfXdg) {
  using A = FolderAccess;
  const struct {
    const char* what;
    A game;
    bool force;
    std::string app_data;
    std::string folder;
  } cases[] = {
      {"writable game folder", A::kWritable, false, "/users/p/AppData/Roaming", "/game/"},
      {"read-only game folder", A::kReadOnly, false, "/users/p/AppData/Roaming",
       "/users/p/AppData/Roaming/Driftelle/"},
      {"with its slash", A::kReadOnly, false, "/users/p/AppData/Roaming/",
       "/users/p/AppData/Roaming/Driftelle/"},
      {"forced, though writable", A::kWritable, true, "/users/p/AppData/Roaming",
       "/users/p/AppData/Roaming/Driftelle/"},
      {"a relative one is ignored", A::kReadOnly, false, "AppData", "/data/driftelle/"},
      {"none: the XDG rule", A::kReadOnly, false, "", "/data/driftelle/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SaveFolderInputs in;
    in.game_folder = "/game/";
    in.force_player_folder = c.force;
    // Both XDG and home are set in every row, so a path under app_data shows that it takes
    // precedence, and a row that ignores app_data must land in /data/driftelle/, not under /h.
    in.xdg_data_home = "/data";
    in.home = "/h";
    in.app_data = c.app_data;
    in.access = [&c](const std::string& folder) {
      // The dat folder is always reported missing here, which does not keep a writable game folder
      // from being chosen.
      return folder == "/game/" ? c.game : A::kMissing;
    };
    const SaveFolder got = ChooseSaveFolder(in);
    EXPECT_EQ(got.path, c.folder);
    EXPECT_EQ(got.player_folder, c.folder != "/game/");
  }
}

// The player's folder is made at the first start and gets the game's
// default data; a later start leaves what is there.
TEST(SaveFolderChoice, FirstStartCopiesTheDefaultData) {
  TempDir dir;
  MakeGameRoot(dir.path() + "game/");
  const std::string game = dir.path() + "game/";
  // Nothing under home/ exists yet, so opening this folder also has to make its parents.
  const SaveFolder player{dir.path() + "home/.local/share/driftelle/", true};
  // Said once, at this first start; never beside the game.
  EXPECT_EQ(FirstStartNotice(player).value_or(""),
            "your save and scores will be kept in " + player.path +
                ", a folder of your own (driftelle --where names it)");
  EXPECT_FALSE(FirstStartNotice(SaveFolder{game, false}));
  {
    // Held in a block of its own so that it is released before the same folder is opened again
    // below.
    SaveFolderLock lock = OpenSaveFolder(player, game);
    ASSERT_TRUE(lock.held());
  }
  EXPECT_EQ(ReadFile(player.path + "dat/my.dat"), ReadFile(game + "dat/my.dat"));
  EXPECT_EQ(ReadFile(player.path + "dat/name.dat"), ReadFile(game + "dat/name.dat"));
  EXPECT_FALSE(Exists(player.path + "cg"));
  // The notice depends on what is on disk: once the folder has been set up, it is no longer given.
  EXPECT_FALSE(FirstStartNotice(player));

  // Differs from the game's default save, so a second copying would be noticed.
  WriteFile(player.path + "dat/my.dat", SaveFile(1, 2));
  SaveFolderLock again = OpenSaveFolder(player, game);
  EXPECT_EQ(ReadFile(player.path + "dat/my.dat"), SaveFile(1, 2));
}

}  // namespace
