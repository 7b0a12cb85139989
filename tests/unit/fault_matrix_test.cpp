// Every file the game reads, in every way it can be broken, and the saves
// that cannot be written: the window must start, show exactly the boxes the
// game shows for that file, play a run and close without losing the player's
// save. Last, every crash file the fuzzers ever found goes through its
// loader again.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "persist/save_data.h"
#include "audio/mixer.h"
#include "toolkit/picture.h"
#include "shell/game_window.h"
#include "test_support.h"
// The replay script parser lives with the replay tool; its crash files are
// checked when the tool's folder is on the include path of the tests.
#if __has_include("script.h")
#include "shell/replay_script.h"
#define DRIFTELLE_HAVE_SCRIPT_PARSER 1
#endif

namespace fs = std::filesystem;
using testing_support::Exists;
using testing_support::MakeGameRoot;
using testing_support::ReadFile;
using testing_support::SaveFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

enum class Damage { Missing, Empty, Truncated, Garbage, Directory };

const char* DamageName(Damage d) {
  switch (d) {
    case Damage::Missing: return "missing";
    case Damage::Empty: return "empty";
    case Damage::Truncated: return "truncated";
    case Damage::Garbage: return "garbage";
    case Damage::Directory: return "a directory";
  }
  return "?";
}

// Bytes that are no picture, no sound and no number: a word, then noise.
std::string Garbage() {
  std::mt19937 noise(7);
  std::string s = "garbage:";
  for (int i = 0; i < 300; ++i) s += static_cast<char>(noise() & 0xFF);
  return s;
}

void Break(const std::string& path, Damage d) {
  const std::string whole = ReadFile(path);
  fs::remove(path);
  switch (d) {
    case Damage::Missing: break;
    case Damage::Empty: WriteFile(path, ""); break;
    case Damage::Truncated: WriteFile(path, whole.substr(0, whole.size() / 2)); break;
    case Damage::Garbage: WriteFile(path, Garbage()); break;
    case Damage::Directory: fs::create_directory(path); break;
  }
}

struct Sound {
  int channel;
  std::string file;
  bool ok;
};

class Recorder : public FormObserver {
 public:
  void OnSound(int channel, const std::string& file, bool ok) override {
    sounds.push_back({channel, file, ok});
  }
  void OnTick() override { ++ticks; }
  std::vector<Sound> sounds;
  int ticks = 0;
};

// One window on a game folder, driven as the replay tool drives it: through
// the headless front end, the mixer hearing the time pass.
class Session {
 public:
  explicit Session(const std::string& root) : form(root, &recorder) {
    frontend.on_message = [this](const std::string& t) { messages.push_back(t); };
    frontend.schedule().on_instant = [this](std::int64_t t) { Hear(t); };
    form.Create(frontend, 2024, /*audio_capture=*/true);
  }
  ~Session() { form.FormDestroy(); }

  void RunFor(std::int64_t ms) {
    now += ms;
    frontend.AdvanceTo(now);
  }
  void Hear(std::int64_t t) {
    const std::uint64_t due = static_cast<std::uint64_t>(t) * plat::kMixRate / 1000;
    if (due > frames) form.WaveMix1.Render(nullptr, due - frames);
    frames = due;
    for (const plat::MixEvent& e : form.WaveMix1.TakeEvents()) {
      if (e.kind == plat::MixEventKind::kStarted) heard.push_back(fs::path(e.path).filename());
    }
  }
  // Input is handled one millisecond on, after what is due now.
  void Post(const plat::InputEvent& e) {
    frontend.Post(++now, e);
    frontend.AdvanceTo(now);
  }
  void Key(int k) {
    Post(plat::InputEvent::KeyDown(k));
    Post(plat::InputEvent::KeyUp(k));
  }

  Recorder recorder;
  plat::HeadlessFrontend frontend;
  std::vector<std::string> messages;
  std::vector<std::string> heard;  // file names of the sounds that began
  TForm1 form;
  std::int64_t now = 0;
  std::uint64_t frames = 0;
};

enum class Role { Sprite, Title, PrimedSound, Sound, SaveFile, NameList };

struct Asset {
  const char* file;
  Role role;
  int index;  // sprite slot, or title picture 1..4
};

const Asset kAssets[] = {
    {"cg/my.bmp", Role::Sprite, 0},     {"cg/e1.bmp", Role::Sprite, 1},
    {"cg/e2.bmp", Role::Sprite, 2},     {"cg/e3.bmp", Role::Sprite, 3},
    {"cg/e4.bmp", Role::Sprite, 4},     {"cg/e5.bmp", Role::Sprite, 5},
    {"cg/h1.jpg", Role::Title, 1},      {"cg/h2.jpg", Role::Title, 2},
    {"cg/h3.jpg", Role::Title, 3},      {"cg/h4.jpg", Role::Title, 4},
    {"dat/1.wav", Role::PrimedSound, 0}, {"dat/start.wav", Role::Sound, 0},
    {"dat/up.wav", Role::Sound, 0},     {"dat/up2.wav", Role::Sound, 0},
    {"dat/baku.wav", Role::Sound, 0},   {"dat/my.dat", Role::SaveFile, 0},
    {"dat/name.dat", Role::NameList, 0},
};

const char* const kSounds[] = {"1.wav", "start.wav", "up.wav", "up2.wav", "baku.wav"};

// How many error boxes start-up shows for this file broken this way. A
// picture or a save file that cannot be read is an error; a sprite or a
// sound is passed over in silence; a save file or name list that is merely
// short reads as zeros and empty lines, which is no failure.
size_t BoxesAtStartUp(Role role, Damage d) {
  switch (role) {
    case Role::Title: return 1;
    case Role::SaveFile: return d == Damage::Empty || d == Damage::Truncated ? 0 : 1;
    case Role::NameList: return d == Damage::Missing || d == Damage::Directory ? 1 : 0;
    default: return 0;
  }
}

TEST(FaultMatrix, EveryFileBrokenEveryWayStartsPlaysAndCloses) {
  const Damage kDamages[] = {Damage::Missing, Damage::Empty, Damage::Truncated,
                             Damage::Garbage, Damage::Directory};
  for (const Asset& asset : kAssets) {
    for (const Damage damage : kDamages) {
      SCOPED_TRACE(std::string(asset.file) + " " + DamageName(damage));
      TempDir dir;
      const std::string& root = dir.path();
      MakeGameRoot(root);
      WriteFile(root + "dat/my.dat", SaveFile(4321, 7));
      const std::string broken = root + asset.file;
      const std::string broken_bytes = damage == Damage::Garbage ? Garbage() : "";
      Break(broken, damage);
      const std::string file_name = fs::path(asset.file).filename();

      ResetGameState();
      Session s(root);

      // Start-up.
      ASSERT_EQ(s.messages.size(), BoxesAtStartUp(asset.role, damage))
          << (s.messages.empty() ? "" : s.messages[0]);
      if (!s.messages.empty()) {
        EXPECT_NE(s.messages[0].find(file_name), std::string::npos) << s.messages[0];
      }
      EXPECT_EQ(s.form.window.client_width(), 481);
      EXPECT_EQ(s.form.window.color(), 0x000000u);
      EXPECT_EQ(s.form.start_box.bounds().left, 0);
      for (int slot = 0; slot < 6; ++slot) {
        const bool lost = asset.role == Role::Sprite && asset.index == slot;
        EXPECT_EQ(sprites[slot].empty(), lost) << "sprite " << slot;
        if (!lost) {
          EXPECT_EQ(sprites[slot].width(), 20);
        }
      }
      const plat::Image* titles[] = {&s.form.t1, &s.form.t2, &s.form.t3, &s.form.t4};
      for (int n = 1; n <= 4; ++n) {
        const bool loaded = asset.role != Role::Title || n < asset.index;
        EXPECT_EQ(titles[n - 1]->has_surface(), loaded) << "t" << n;
      }
      EXPECT_EQ(s.form.story_l.text(), asset.role == Role::Title
                                           ? "START"
                                           : "～story～\r\rミルアは、恋に落下した");
      for (const auto& w : s.form.waves.channel_wave) {
        EXPECT_EQ(w == nullptr, asset.role == Role::PrimedSound);
      }
      // A save file that could not be read leaves the defaults; one read in
      // full is there whatever became of the name list.
      EXPECT_EQ(my.hiscore, asset.role == Role::SaveFile ? 0 : 4321);
      EXPECT_EQ(my.play_count, asset.role == Role::SaveFile ? 0 : 7);
      // A save file that fails skips the name list; a short name list fills
      // what it has.
      const bool list_read = asset.role != Role::NameList &&
                             (asset.role != Role::SaveFile || s.messages.empty());
      EXPECT_EQ(names[254], list_read ? "name254" : "");
      if (asset.role == Role::NameList && damage == Damage::Truncated) {
        EXPECT_EQ(names[0], "name0");
      }
      if (asset.role == Role::NameList && damage == Damage::Garbage) {
        EXPECT_EQ(names[0].rfind("garbage:", 0), 0u);
      }

      // A run: the start's two sounds, a few seconds of ticks, then every
      // sound once on its own channel.
      s.RunFor(100);
      s.Key(13);
      ASSERT_FALSE(s.form.start_box.visible());
      EXPECT_EQ(my.play_count, (asset.role == Role::SaveFile ? 0 : 7) + 1);
      s.Post(plat::InputEvent::KeyDown(40));
      s.RunFor(1500);
      s.Post(plat::InputEvent::KeyUp(40));
      EXPECT_GE(s.recorder.ticks, 10);
      PlayWave0("1.wav");
      PlayWave1("start.wav");
      PlayWave2("up.wav");
      PlayWave3("up2.wav");
      PlayWave1("baku.wav");
      s.RunFor(1000);
      ASSERT_GE(s.recorder.sounds.size(), 7u);
      EXPECT_EQ(s.recorder.sounds[0].file, "1.wav");
      EXPECT_EQ(s.recorder.sounds[1].file, "start.wav");
      for (const Sound& sound : s.recorder.sounds) {
        const bool is_broken = "dat/" + sound.file == asset.file;
        EXPECT_EQ(sound.ok, !is_broken) << sound.file << " on " << sound.channel;
      }
      for (const char* file : kSounds) {
        const bool is_broken = std::string("dat/") + file == asset.file;
        const bool heard = std::find(s.heard.begin(), s.heard.end(), file) != s.heard.end();
        EXPECT_EQ(heard, !is_broken) << file;
      }

      // The close saves whatever stood in the save file's place: a folder
      // there is moved aside like any save that could not be read.
      const size_t boxes = s.messages.size();
      EXPECT_TRUE(s.form.Close());
      EXPECT_EQ(s.messages.size(), boxes) << s.messages.back();
      const std::string saved = ReadFile(root + "dat/my.dat");
      const std::string tail = "\r\n" + std::to_string(my.hiscore) + "\r\n" +
                               std::to_string(my.play_count) + "\r\n";
      EXPECT_TRUE(saved.size() > tail.size() &&
                  saved.compare(saved.size() - tail.size(), tail.size(), tail) == 0)
          << saved;
      EXPECT_TRUE(Exists(root + "記録.txt"));
      EXPECT_TRUE(s.frontend.quit_requested());
      // A save file that was there but unreadable is kept aside, never lost.
      const bool kept_aside = asset.role == Role::SaveFile &&
                              (damage == Damage::Garbage || damage == Damage::Directory);
      EXPECT_EQ(Exists(root + "dat/my.dat.bad"), kept_aside);
      if (kept_aside && damage == Damage::Garbage) {
        EXPECT_EQ(ReadFile(root + "dat/my.dat.bad"), broken_bytes);
      }
      if (kept_aside && damage == Damage::Directory) {
        EXPECT_TRUE(fs::is_directory(root + "dat/my.dat.bad"));
      }
    }
  }
}

// --- saves that cannot be written ---------------------------------------

struct FaultGuard {
  ~FaultGuard() { SetWriteFaultForTesting({}); }
};

// The folder `dir` with a tmpfs of `size` mounted on it for the life of the
// object; mounted() is false where mounting is not allowed.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& dir, const char* size) : dir_(dir) {
    fs::create_directories(dir);
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, size) == 0;
  }
  ~TmpfsMount() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// Fills the file system of `dir` until a write fails for want of space.
void FillUp(const std::string& dir) {
  FILE* f = std::fopen((dir + "filler").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
  }
  // The last page may have taken part of a block; top it up byte by byte.
  std::clearerr(f);
  while (std::fputc('x', f) != EOF && std::fflush(f) == 0) {
  }
  std::fclose(f);
  // Not one byte more fits.
  FILE* probe = std::fopen((dir + "probe").c_str(), "wb");
  ASSERT_NE(probe, nullptr);
  const bool full = std::fputc('x', probe) == EOF || std::fflush(probe) != 0;
  std::fclose(probe);
  fs::remove(dir + "probe");
  ASSERT_TRUE(full) << "the file system did not fill up";
}

// The previous save survives a close that cannot write: the window stays
// open the first time, tells the player which file failed, and the second
// close ends the program with the old file still byte for byte as it was.
void ExpectNoSaveLost(const std::string& root) {
  const std::string before = ReadFile(root + "dat/my.dat");
  ResetGameState();
  Session s(root);
  ASSERT_TRUE(s.messages.empty()) << s.messages[0];
  s.RunFor(100);
  s.Key(13);
  s.RunFor(1000);
  ASSERT_EQ(my.play_count, 8);

  EXPECT_FALSE(s.form.Close());
  EXPECT_FALSE(s.frontend.quit_requested()) << "the window stays open after a failed save";
  ASSERT_EQ(s.messages.size(), 1u);
  EXPECT_NE(s.messages[0].find("my.dat"), std::string::npos) << s.messages[0];
  EXPECT_EQ(ReadFile(root + "dat/my.dat"), before);
  EXPECT_FALSE(Exists(root + "記録.txt")) << "a failed save file skips the record file";
  s.RunFor(500);

  EXPECT_TRUE(s.form.Close());
  EXPECT_TRUE(s.frontend.quit_requested());
  EXPECT_EQ(s.messages.size(), 2u);
  EXPECT_EQ(ReadFile(root + "dat/my.dat"), before);
  for (const auto& entry : fs::directory_iterator(root + "dat")) {
    const std::string name = entry.path().filename();
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
  }
}

TEST(SaveFaults, InjectedWriteErrorsLoseNoSave) {
  for (const int error : {EACCES, ENOSPC, EROFS, EIO}) {
    SCOPED_TRACE("errno " + std::to_string(error));
    TempDir dir;
    MakeGameRoot(dir.path());
    WriteFile(dir.path() + "dat/my.dat", SaveFile(4321, 7));
    FaultGuard guard;
    SetWriteFaultForTesting([error](const std::string& path) {
      return path.size() >= 10 && path.compare(path.size() - 10, 10, "dat/my.dat") == 0 ? error
                                                                                       : 0;
    });
    ExpectNoSaveLost(dir.path());
  }
}

TEST(SaveFaults, AReadOnlyDatFolderLosesNoSave) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder all the same";
  TempDir dir;
  MakeGameRoot(dir.path());
  WriteFile(dir.path() + "dat/my.dat", SaveFile(4321, 7));
  const std::string dat = dir.path() + "dat";
  ASSERT_EQ(chmod(dat.c_str(), 0555), 0);
  ExpectNoSaveLost(dir.path());
  chmod(dat.c_str(), 0755);
}

TEST(SaveFaults, AFullDiskLosesNoSave) {
  TempDir dir;
  // The dat folder is a small tmpfs of its own, filled to the last page
  // once the game's files are in it.
  TmpfsMount disk(dir.path() + "dat", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  MakeGameRoot(dir.path());
  WriteFile(dir.path() + "dat/my.dat", SaveFile(4321, 7));
  FillUp(dir.path() + "dat/");
  ExpectNoSaveLost(dir.path());
}

// --- files that once crashed a loader ------------------------------------

// Every file in tests/regression/<target> (the fuzzers' crash files) and in
// fuzz/corpus/<target> (their seeds) goes through the loader of that target
// and must give a result or the loader's own error.
TEST(FuzzRegressions, EveryKnownFileLoadsOrFailsCleanly) {
  using Loader = std::function<void(const std::string& path, const std::string& bytes)>;
  TempDir scratch;
  const std::pair<const char*, Loader> targets[] = {
      {"fuzz_bmp",
       [](const std::string& path, const std::string&) {
         try {
           const plat::Bitmap b = plat::LoadBmp(path);
           EXPECT_FALSE(b.empty());
         } catch (const plat::PictureError& e) {
           EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
         }
       }},
      {"fuzz_jpeg",
       [](const std::string& path, const std::string&) {
         try {
           const plat::Bitmap b = plat::LoadJpeg(path);
           EXPECT_FALSE(b.empty());
         } catch (const plat::PictureError& e) {
           EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
         }
       }},
      {"fuzz_wave",
       [](const std::string& path, const std::string& bytes) {
         try {
           const plat::WaveHandle w = plat::DecodeWave(
               path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
           EXPECT_EQ(w->samples.size() % plat::kMixChannels, 0u);
         } catch (const plat::WaveMixError& e) {
           EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
         }
       }},
#ifdef DRIFTELLE_HAVE_SCRIPT_PARSER
      {"fuzz_script",
       [](const std::string&, const std::string& bytes) {
         try {
           const replay::Script s = replay::ParseScript(bytes);
           EXPECT_GE(s.end, s.commands.empty() ? 0 : s.commands.back().t);
         } catch (const replay::ScriptError& e) {
           EXPECT_EQ(std::string(e.what()).rfind("line ", 0), 0u) << e.what();
         }
       }},
#endif
      {"fuzz_save_data",
       [&scratch](const std::string&, const std::string& bytes) {
         // Split as the fuzz target splits: my.dat, two NULs, name.dat.
         const std::string root = scratch.path() + "game/";
         fs::remove_all(root);
         fs::create_directories(root + "dat");
         const size_t split = bytes.find(std::string("\0\0", 2));
         WriteFile(root + "dat/my.dat", bytes.substr(0, split));
         if (split != std::string::npos) WriteFile(root + "dat/name.dat", bytes.substr(split + 2));
         ResetGameState();
         try {
           LoadSaveData(root);
         } catch (const InOutError& e) {
           EXPECT_NE(std::string(e.what()).find(root + "dat/"), std::string::npos) << e.what();
         }
         EXPECT_NO_THROW(WriteSaveData(root));
       }},
  };
  int files = 0;
  for (const auto& [target, load] : targets) {
    for (const char* folder : {"tests/regression/", "fuzz/corpus/"}) {
      const fs::path where = fs::path(DRIFTELLE_SOURCE_DIR) / folder / target;
      if (!fs::is_directory(where)) continue;
      for (const auto& entry : fs::directory_iterator(where)) {
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = ReadFile(entry.path());
        const std::string copy = scratch.path() + "input";
        WriteFile(copy, bytes);
        load(copy, bytes);
        ++files;
      }
    }
  }
  EXPECT_GE(files, 15) << "the seed corpora are missing";
}

}  // namespace
