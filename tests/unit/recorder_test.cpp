// The recorder: what it writes must parse as a script that means the game
// played, and the best run is kept only when a run raised the high score.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game_state.h"
#include "toolkit/controls.h"
#include "system/files.h"
#include "shell/recorder.h"
#include "shell/replay_script.h"
#include "test_support.h"

namespace {

using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::TempDir;

class FakeClock : public plat::Clock {
 public:
  std::int64_t now = 0;
  std::int64_t NowMs() const override { return now; }
};

TEST(Recorder, Base64RoundTripsEveryLengthAndByte) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"M", "TQ=="},
      {"Ma", "TWE="},
      {"Man", "TWFu"},
      {std::string("\0\xff\xfe\r\n", 5), "AP/+DQo="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(replay::EncodeBase64(c.bytes), c.text);
    EXPECT_EQ(replay::DecodeBase64(c.text), c.bytes);
  }
}

TEST(Recorder, WritesAScriptThatMeansWhatWasPlayed) {
  TempDir dir;
  FakeClock clock;
  std::vector<plat::OutputFile> outputs;
  outputs.push_back(plat::OutputFile::Create(dir.path() + "run.rec"));
  shell::Recorder recorder(std::move(outputs), "", clock);
  const plat::Shape target("target", plat::Rect{10, 20, 30, 41}, 0, 0, 1);

  recorder.Begin(4000000000u, "driftelle 9.9");
  recorder.OnSaveFileRead("dat/my.dat", std::string("12\r\n\x82\xa0", 6));
  recorder.OnSaveFileRead("dat/name.dat", "");
  recorder.Input(0, plat::InputEvent::Dismiss(), /*box_open=*/true);
  // A second OK that found the box gone changes nothing.
  recorder.Input(1, plat::InputEvent::Dismiss(), /*box_open=*/false);
  recorder.Input(1, plat::InputEvent::KeyDown(13), false);
  recorder.Input(7, plat::InputEvent::KeyUp(40), false);
  recorder.Input(9, plat::InputEvent::MouseDown(-3, 500, plat::MouseButton::Right), false);
  recorder.Input(9, plat::InputEvent::PressOn(target, plat::MouseButton::Middle), false);
  recorder.Input(12, plat::InputEvent::Close(), false);
  recorder.End(12);

  const std::string text = ReadFile(dir.path() + "run.rec");
  EXPECT_EQ(text, recorder.text());
  EXPECT_EQ(text.rfind("# driftelle 9.9, recorded ", 0), 0u) << text;
  const replay::Script s = replay::ParseScript(text);
  EXPECT_EQ(s.seed, 4000000000u);
  ASSERT_EQ(s.files.size(), 2u);
  EXPECT_EQ(s.files[0].name, "dat/my.dat");
  EXPECT_EQ(s.files[0].bytes, std::string("12\r\n\x82\xa0", 6));
  EXPECT_EQ(s.files[1].name, "dat/name.dat");
  EXPECT_EQ(s.files[1].bytes, "");
  using replay::Action;
  const struct {
    std::int64_t t;
    Action action;
    int key, x, y, button;
  } want[] = {
      {0, Action::Dismiss, 0, 0, 0, 0},   {1, Action::KeyDown, 13, 0, 0, 0},
      {7, Action::KeyUp, 40, 0, 0, 0},    {9, Action::PressAt, 0, -3, 500, 1},
      {9, Action::PressAt, 0, 25, 40, 2}, {12, Action::Close, 0, 0, 0, 0},
  };
  ASSERT_EQ(s.commands.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const replay::Command& c = s.commands[i];
    EXPECT_EQ(c.t, want[i].t);
    EXPECT_EQ(c.action, want[i].action);
    EXPECT_EQ(c.key, want[i].key);
    EXPECT_EQ(c.x, want[i].x);
    EXPECT_EQ(c.y, want[i].y);
    EXPECT_EQ(c.button, want[i].button);
  }
  EXPECT_EQ(s.end, 12);
}

TEST(Recorder, KeepsARunOnlyWhenItRaisedTheHighScore) {
  TempDir dir;
  FakeClock clock;
  const std::string best = dir.path() + "best.rec";
  shell::Recorder recorder({}, best, clock);
  recorder.Begin(1, "driftelle");

  // A run that only equals the high score is not kept.
  my.hiscore = 500;
  recorder.OnMode(false);
  my.state = 1;
  clock.now = 100;
  recorder.OnTick();
  my.state = 0;
  clock.now = 200;
  recorder.OnTick();
  EXPECT_FALSE(Exists(best));

  // A crash after a new high score: kept up to that tick.
  recorder.Input(300, plat::InputEvent::KeyDown(13), false);
  recorder.OnMode(false);
  my.state = 1;
  my.hiscore = 700;
  recorder.Input(350, plat::InputEvent::KeyDown(37), false);
  my.state = 0;
  clock.now = 400;
  recorder.OnTick();
  const std::string kept = ReadFile(best);
  EXPECT_EQ(replay::ParseScript(kept).end, 400);
  EXPECT_NE(kept.find("at 350 key_down 37\nend 400\n"), std::string::npos) << kept;
  // Ticks on the dead run keep nothing more.
  my.hiscore = 900;
  clock.now = 500;
  recorder.OnTick();
  EXPECT_EQ(ReadFile(best), kept);

  // A close in a run that beat it: kept up to the close.
  recorder.OnMode(false);
  my.state = 1;
  my.hiscore = 950;
  recorder.Input(600, plat::InputEvent::Close(), false);
  recorder.End(600);
  const replay::Script last = replay::ParseScript(ReadFile(best));
  EXPECT_EQ(last.end, 600);
  EXPECT_EQ(last.commands.back().action, replay::Action::Close);
  EXPECT_EQ(ReadFile(best), recorder.text());
  my.state = 0;
  my.hiscore = 0;
}

// The distance limit's box comes before any tick returns: the run's end is
// told as the save is written, and the best run is kept then.
TEST(Recorder, KeepsTheBestRunWhenToldOfItsEndBeforeTheBox) {
  TempDir dir;
  FakeClock clock;
  const std::string best = dir.path() + "best.rec";
  shell::Recorder recorder({}, best, clock);
  recorder.Begin(1, "driftelle");
  my.hiscore = 0;
  recorder.OnMode(false);
  my.state = 1;
  my.hiscore = 600;
  clock.now = 60000;
  recorder.OnRunEnd();
  EXPECT_EQ(replay::ParseScript(ReadFile(best)).end, 60000);
  // The close that follows the box keeps nothing more.
  const std::string kept = ReadFile(best);
  my.hiscore = 601;
  recorder.End(60050);
  EXPECT_EQ(ReadFile(best), kept);
  my.state = 0;
  my.hiscore = 0;
}

TEST(Recorder, AGameOpenLongerThanAScriptCanSayEndsItsRecordingThere) {
  TempDir dir;
  FakeClock clock;
  std::vector<plat::OutputFile> outputs;
  outputs.push_back(plat::OutputFile::Create(dir.path() + "run.rec"));
  shell::Recorder recorder(std::move(outputs), "", clock);
  std::vector<std::string> notices;
  recorder.on_failure = [&](const std::string& m) { notices.push_back(m); };
  recorder.Begin(1, "driftelle");
  recorder.Input(2147483647, plat::InputEvent::KeyDown(40), false);
  recorder.Input(2147483648, plat::InputEvent::KeyUp(40), false);
  recorder.Input(2147483700, plat::InputEvent::Close(), false);
  recorder.End(2147483700);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("24.8 days"), std::string::npos) << notices[0];
  const std::string text = ReadFile(dir.path() + "run.rec");
  EXPECT_NE(text.find("at 2147483647 key_down 40\nend 2147483647\n"), std::string::npos) << text;
  const replay::Script s = replay::ParseScript(text);
  EXPECT_EQ(s.end, 2147483647);
  EXPECT_EQ(s.commands.size(), 1u);
}

}  // namespace
