// --trace and --record never name a file of the game or of the save, by any
// path, link or hard link, nor the recording being watched, nor each other.
#include "shell/output_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

TEST(OutputPaths, RefusesEveryFileOfTheGameAndTheSave) {
#ifdef _WIN32
  GTEST_SKIP() << "needs symbolic links, which Wine does not make and Windows allows"
                  " administrators and developer mode alone";
#endif
  TempDir dir;
  const std::string game = dir.path() + "game/";
  const std::string save = dir.path() + "save/";
  const std::string fresh_save = dir.path() + "not yet/share/driftelle/";
  fs::create_directories(game + "cg");
  fs::create_directories(game + "dat");
  fs::create_directories(save + "dat");
  WriteFile(game + "cg/my.bmp", "BM");
  WriteFile(game + "dat/up.wav", "RIFF");
  WriteFile(save + "dat/my.dat", "save");
  WriteFile(save + "記録.txt", "record");
  WriteFile(dir.path() + "friend.rec", "seed 1\n");
  fs::create_symlink(save + "dat/my.dat", dir.path() + "link-to-save");
  fs::create_symlink(save + "dat/best.rec", dir.path() + "dangling-to-best");
  fs::create_hard_link(dir.path() + "friend.rec", dir.path() + "hard.rec");
  fs::create_hard_link(game + "dat/up.wav", dir.path() + "hard.wav");

  const struct {
    std::string trace, record, play, save_folder;
    const char* refusal;  // a piece of the message; null when allowed
  } cases[] = {
      {save + "dat/my.dat", "", "", save, "a file of the save"},
      {save + "dat/../dat/./name.dat", "", "", save, "a file of the save"},
      {"", save + "dat/best.rec", "", save, "a file of the save"},
      {save + "dat/last.rec", "", "", save, "a file of the save"},
      {save + "dat/my.dat.lock", "", "", save, "a file of the save"},
      {save + "dat/my.dat.bad.3", "", "", save, "a file of the save"},
      {save + "dat/my.dat.tmp-77", "", "", save, "a file of the save"},
      {save + "記録.txt", "", "", save, "a file of the save"},
      {dir.path() + "link-to-save", "", "", save, "a file of the save"},
      {dir.path() + "dangling-to-best", "", "", save, "a file of the save"},
      // A player's folder that start-up has yet to make.
      {fresh_save + "dat/my.dat", "", "", fresh_save, "a file of the save"},
      {game + "cg/my.bmp", "", "", save, "which the game reads or writes"},
      {dir.path() + "hard.wav", "", "", save, "which the game reads or writes"},
      {dir.path() + "friend.rec", "", dir.path() + "friend.rec", save,
       "the recording being watched"},
      {dir.path() + "hard.rec", "", dir.path() + "friend.rec", save,
       "the recording being watched"},
      {dir.path() + "out", dir.path() + "./out", "", save, "both name one file"},
      // Files of the player's own: allowed.
      {dir.path() + "trace.jsonl", dir.path() + "game.rec", "", save, nullptr},
      {save + "dat/notes.txt", "", "", save, nullptr},
      {save + "my.dat", "", "", save, nullptr},
      {"", "", dir.path() + "friend.rec", save, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace + " | " + c.record + " | " + c.play);
    const auto refused =
        shell::RefusedOutput({c.trace, c.record, c.play, game, c.save_folder});
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refused) << *refused;
    } else {
      ASSERT_TRUE(refused);
      EXPECT_NE(refused->find(c.refusal), std::string::npos) << *refused;
      // The line names the option and the path as the player gave it.
      EXPECT_NE(refused->find(c.trace.empty() ? c.record : c.trace), std::string::npos)
          << *refused;
    }
  }
  // Nothing was made or emptied by looking.
  EXPECT_EQ(testing_support::ReadFile(save + "dat/my.dat"), "save");
  EXPECT_FALSE(fs::exists(dir.path() + "out"));
  EXPECT_FALSE(fs::exists(dir.path() + "not yet"));
}

}  // namespace
