// Coming from the source install: its save is copied into the player's data
// folder once, and never moved, changed or copied over a save already there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "shell/folders.h"
#include "test_support.h"

using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Runs the carry-over once per row of a table, each in a fresh temporary folder. A row says what
// lies at the earlier install's save path and at the player's; the test builds both, calls
// CarryOverSourceInstallSave, then checks the result, the notice text and the files on both sides.
// In these rows the copy is made only when the earlier save is readable, the home path is absolute
// and nothing, not even a broken link, stands at the target.
enum class Earlier { None, Save, Folder };
enum class Target { None, Save, DanglingLink };

struct Case {
  const char* name;
  Earlier earlier;
  Target target;
  // True passes the bare word home as the home folder, while the earlier save is still laid out
  // under the full path.
  bool relative_home;
  bool copied;
  const char* notice;  // part of what stderr is told; empty for silence
};

TEST(CarryOver, SourceInstallSaveIntoThePlayersFolder) {
  const Case cases[] = {
      {"first start after the source install", Earlier::Save, Target::None, false, true,
       "copied the save of the earlier install"},
      {"no earlier install", Earlier::None, Target::None, false, false, ""},
      {"the player's folder has a save", Earlier::Save, Target::Save, false, false, ""},
      {"the player's save is a dangling link", Earlier::Save, Target::DanglingLink, false, false, ""},
      {"HOME is relative", Earlier::Save, Target::None, true, false, ""},
      {"the earlier save cannot be read", Earlier::Folder, Target::None, false, false,
       "was not copied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // Wine makes no symbolic links, and Windows only for administrators.
    if (c.target == Target::DanglingLink) continue;
#endif
    TempDir dir;
    const std::string home = dir.path() + "home";
    const std::string save = dir.path() + "share/driftelle/";
    const std::string earlier = shell::SourceInstallSave(home);
    const std::string target = save + "dat/my.dat";
    const std::string old_bytes = testing_support::SaveFile(1234, 50);
    std::filesystem::create_directories(std::filesystem::path(earlier).parent_path());
    if (c.earlier == Earlier::Save) WriteFile(earlier, old_bytes);
    if (c.earlier == Earlier::Folder) std::filesystem::create_directory(earlier);
    // Without a target the dat folder is not made here either, so a successful copy has to create
    // it.
    if (c.target != Target::None) std::filesystem::create_directories(save + "dat");
    if (c.target == Target::Save) WriteFile(target, testing_support::SaveFile(7, 1));
    if (c.target == Target::DanglingLink) std::filesystem::create_symlink(save + "dat/gone", target);

    std::string notices;
    EXPECT_EQ(shell::CarryOverSourceInstallSave(save, c.relative_home ? "home" : home, notices),
              c.copied);
    if (*c.notice) {
      EXPECT_NE(notices.find(c.notice), std::string::npos) << notices;
      EXPECT_NE(notices.find(earlier), std::string::npos) << notices;
      // The first newline is also the last character, so the notice is exactly one line.
      EXPECT_EQ(notices.find('\n'), notices.size() - 1) << notices;
    } else {
      EXPECT_EQ(notices, "");
    }
    if (c.earlier == Earlier::Save) {
      EXPECT_EQ(ReadFile(earlier), old_bytes);
    }
    switch (c.target) {
      case Target::None:
        EXPECT_EQ(Exists(target), c.copied);
        if (c.copied) {
          EXPECT_EQ(ReadFile(target), old_bytes);
        }
        break;
      case Target::Save:
        // These bytes differ from the earlier save's, so an overwrite would show.
        EXPECT_EQ(ReadFile(target), testing_support::SaveFile(7, 1));
        break;
      case Target::DanglingLink:
        EXPECT_TRUE(std::filesystem::is_symlink(target));
        // A copy written through the link would have created this file.
        EXPECT_FALSE(Exists(save + "dat/gone"));
        break;
    }
  }
}

}  // namespace
