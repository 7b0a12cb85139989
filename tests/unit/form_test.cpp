// The window driven in-process on a virtual clock: start-up, the paced tick,
// the status panel, the distance limit and the run control.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/frame.h"
#include "audio/mixer.h"
#include "game/game_state.h"
#include "game/tick.h"
#include "shell/game_window.h"
#include "test_support.h"
#include "window_fixture.h"

using testing_support::Exists;
using testing_support::MakeGameRoot;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

using FormTest = testing_support::WindowFixture;

// This reads the window as Start() leaves it, before the clock moves or a key comes. state_l still
// carries its own name as text because the first game tick is what writes the status there.
TEST_F(FormTest, StartUpShowsTheBlackTitlePanelWithAllAssets) {
  Start();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(form->window.client_width(), 481);
  EXPECT_EQ(form->window.client_height(), 305);
  EXPECT_EQ(form->window.color(), 0x000000u);
  EXPECT_TRUE(form->start_box.visible());
  EXPECT_EQ(form->start_box.bounds().left, 0);
  EXPECT_EQ(form->story_l.text(), "～story～\r\rミルアは、恋に落下した");
  for (const auto& s : sprites) {
    EXPECT_EQ(s.width(), 20);
    EXPECT_EQ(s.height(), 20);
  }
  for (const plat::Image* t : {&form->t1, &form->t2, &form->t3, &form->t4}) {
    EXPECT_TRUE(t->has_surface());
  }
  for (const auto& w : form->waves.channel_wave) EXPECT_NE(w, nullptr);
  EXPECT_EQ(my.state, 0);
  EXPECT_EQ(form->state_l.text(), "state_l");
}

// One absent sprite leaves just its own entry empty, while the absent 1.wav leaves every channel
// without a wave, because that one click sound is what start-up puts on them all. Start-up still
// reaches the story text.
TEST_F(FormTest, AMissingSpriteOrClickSoundIsSilent) {
  Start({"cg/e3.bmp", "dat/1.wav"});
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(sprites[3].empty());
  EXPECT_EQ(sprites[2].width(), 20);
  for (const auto& w : form->waves.channel_wave) EXPECT_EQ(w, nullptr);
  EXPECT_EQ(form->story_l.text(), "～story～\r\rミルアは、恋に落下した");
}

// Start-up is sequential: the client size and the sprites are already set when the pictures load
// in the order t1 to t4. The failure on the second picture stops the rest, so t3 and t4 stay
// without a surface and story_l is never given its story.
TEST_F(FormTest, AMissingTitlePictureEndsStartUpWithOneBox) {
  Start({"cg/h2.jpg"});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("h2.jpg"), std::string::npos) << messages[0];
  EXPECT_TRUE(form->t1.has_surface());
  EXPECT_FALSE(form->t2.has_surface());
  EXPECT_FALSE(form->t3.has_surface());
  EXPECT_FALSE(form->t4.has_surface());
  EXPECT_EQ(form->story_l.text(), "START");
  EXPECT_EQ(form->window.client_width(), 481);
  EXPECT_EQ(sprites[0].width(), 20);
}

// A tick needs both a hidden title panel and a clock later than next_tick. The tick at 100 sets
// next_tick to 100 + 60 = 160, and the one at 250 sets it to 310, so the pace counts from the time
// the tick ran.
TEST_F(FormTest, ATickStartsOnlyWhenTheClockIsStrictlyPastNextTick) {
  Start();
  At(50);
  EXPECT_EQ(tick_count, 0) << "no tick while the title panel is shown";
  Key(13);
  ASSERT_FALSE(form->start_box.visible());
  At(100);
  EXPECT_EQ(tick_count, 1);
  EXPECT_EQ(next_tick, 160);
  // Timer1 at 150 and 200 against a tick due strictly after 200.
  next_tick = 200;
  // Moving to 200 fires the timer twice. Neither 150 nor 200 is greater than 200, so the count
  // must still be 1.
  At(200);
  EXPECT_EQ(tick_count, 1) << "equal to next_tick is not later";
  At(250);
  EXPECT_EQ(tick_count, 2);
  EXPECT_EQ(next_tick, 310);
}

TEST_F(FormTest, TickCountWrapsAfter999) {
  Start();
  Key(13);
  tick_count = 999;
  form->GameTick();
  EXPECT_EQ(tick_count, 0);
}

// A tick writes the status text first and only then works out the new multiplier and adds it to
// the score. Height 285 gives (285 - 135) / 15 = 10, so the score goes from -17 to -7 while the
// text still shows -17 and x-3.
TEST_F(FormTest, StatusTextShowsTheValuesThePreviousTickLeft) {
  Start();
  Key(13);
  my.distance = 42;
  my.score = -17;
  my.hiscore = 300;
  multiplier = -3;
  my.y = 285;
  form->GameTick();
  EXPECT_EQ(form->state_l.text(),
            "名前:交響曲１２番 \r\r距離:42 \r\rSCORE > -17\r(Hiscore > 300\r\r倍率 > x-3");
  ASSERT_EQ(my.state, 1);
  EXPECT_EQ(multiplier, 10);
  EXPECT_EQ(my.score, -7);
  EXPECT_EQ(my.distance, 43);
}

// The result is (y - 135) / 15 rounded down, and never below -5. Rounding down matters under 135:
// 134 gives -1, where plain integer division would give 0, and 74 gives -5. Height 15 would come
// to -8 and is held at -5, while 300 goes on to 11, so this function sets no such stop at 10.
TEST(Multiplier, FromTheHeroinesHeight) {
  const std::pair<int, int> cases[] = {{149, 0}, {150, 1}, {164, 1}, {165, 2}, {74, -5},
                                       {75, -4}, {15, -5}, {285, 10}, {135, 0}, {134, -1},
                                       {300, 11}, {0, -5}};
  for (auto [y, m] : cases) EXPECT_EQ(MultiplierForHeight(y), m) << "y " << y;
}

TEST_F(FormTest, ADeadHeroineFreezesScoreAndDistanceButTheTickGoesOn) {
  Start();
  Key(13);
  my.state = 0;
  my.score = 50;
  my.hiscore = 80;
  my.distance = 10;
  multiplier = 4;
  // Height 15 would make the multiplier -5 if it were worked out again, so the 4 found after the
  // tick shows that this step is skipped for a dead heroine.
  my.y = 15;
  form->GameTick();
  EXPECT_EQ(tick_count, 1);
  EXPECT_EQ(my.score, 50);
  EXPECT_EQ(my.distance, 10);
  EXPECT_EQ(multiplier, 4);
  EXPECT_EQ(my.hiscore, 80);
}

TEST_F(FormTest, ANegativeMultiplierNeverLowersTheHighScore) {
  Start();
  Key(13);
  my.score = 100;
  my.hiscore = 100;
  // At height 15 the multiplier is -5, so the score drops from 100 to 95 and the high score has to
  // stay behind at 100.
  my.y = 15;
  // Keep the shaft away so the heroine lives through the tick.
  form->GameTick();
  // Nothing can hit her on a run's first frame: the blocks were cleared.
  ASSERT_EQ(my.state, 1);
  EXPECT_EQ(my.score, 95);
  EXPECT_EQ(my.hiscore, 100);
}

// The limit is tested on the distance a tick begins with, before that tick adds its own point.
// Starting at 599 therefore ends at 600 without a box, and only the tick that starts at 600 saves,
// shows the message, stops Timer1 and asks to quit.
TEST_F(FormTest, TheDistanceLimitSavesShowsTheMessageAndEnds) {
  Start();
  Key(13);
  my.distance = 599;
  my.hiscore = 4321;
  form->GameTick();
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(frontend.quit_requested());
  // Setting the state and the distance by hand makes the second tick independent of whatever the
  // first one did to the heroine.
  my.state = 1;
  my.distance = 600;
  form->GameTick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "ミルアは気が狂った....!!");
  EXPECT_FALSE(form->Timer1.enabled());
  EXPECT_TRUE(frontend.quit_requested());
  EXPECT_NE(form->state_l.text().find("距離:600 "), std::string::npos);
  const std::string saved = ReadFile(dir.path() + "dat/my.dat");
  EXPECT_NE(saved.find("\r\n4321\r\n"), std::string::npos);
  // The rest of the tick ran after the save: one more point of distance,
  // which the save does not hold.
  ASSERT_EQ(my.state, 1);
  EXPECT_EQ(my.distance, 601);
}

// Each field gets a value that a run start would not give it, so a reset field and a kept one can
// be told apart afterwards. The bomb, the shaft position, the key flags, stat_q and stat_r
// survive; the pickups, the bonus, the blocks and stat_a do not.
TEST_F(FormTest, RunStartResetsTheRunAndKeepsTheRest) {
  Start();
  my.play_count = 7;
  my.stat_q = 5;
  my.stat_r = 6;
  my.stat_a = 9;
  bomb_state = 4;
  bomb_y = 200;
  pickup_state[3] = 2;
  bonus_state = 3;
  blocks[10].state = 5;
  shaft_x = -4;
  key_left = true;
  // The seed is taken before Enter so that the draws of the run start can be replayed from the
  // same point below.
  const std::uint32_t seed = rand_seed;
  Key(13);
  EXPECT_FALSE(form->start_box.visible());
  EXPECT_EQ(my.play_count, 8);
  EXPECT_EQ(my.name, "交響曲１２番");
  EXPECT_EQ(my.state, 1);
  EXPECT_EQ(my.x, 150);
  EXPECT_EQ(my.y, 150);
  EXPECT_EQ(my.stat_e, 1);
  EXPECT_EQ(my.stat_g, 1);
  EXPECT_EQ(my.stat_a, 0);
  EXPECT_EQ(my.stat_q, 5);
  EXPECT_EQ(my.stat_r, 6);
  EXPECT_EQ(pickup_state[3], 0);
  EXPECT_EQ(bonus_state, 0);
  EXPECT_EQ(blocks[10].state, 0);
  EXPECT_EQ(blocks[10].y, 300);
  EXPECT_EQ(bomb_state, 4) << "a rising bomb carries over";
  EXPECT_EQ(shaft_x, -4);
  EXPECT_TRUE(key_left) << "a held key keeps its flag";
  // Exactly one draw: the points.
  testing_support::Draws draws(seed);
  // One draw from 0 to 4 on top of 10 puts the points between 10 and 14. Another draw added to the
  // run start would break the seed check that follows.
  EXPECT_EQ(my.points, draws.Next(5) + 10);
  EXPECT_EQ(rand_seed, draws.seed());
}

TEST_F(FormTest, EnterStartsReturnsAndIsIgnoredDuringALivingRun) {
  Start();
  Key(13);
  EXPECT_FALSE(form->start_box.visible());
  EXPECT_EQ(my.play_count, 1);
  Key(13);
  EXPECT_FALSE(form->start_box.visible()) << "Enter does nothing while alive";
  EXPECT_EQ(my.play_count, 1);
  my.state = 0;
  // The handler is called directly, with no key-up between the two calls, to act like a held key.
  // The first call finds a dead heroine and brings the title panel back; the second finds the
  // panel shown and starts a run.
  form->window.on_key_down(13);
  EXPECT_TRUE(form->start_box.visible());
  EXPECT_EQ(my.play_count, 1) << "the Enter that returns does not also start";
  form->window.on_key_down(13);  // the first auto-repeat starts the next run
  EXPECT_FALSE(form->start_box.visible());
  EXPECT_EQ(my.play_count, 2);
}

TEST_F(FormTest, ArrowKeysSetAndClearTheirFlags) {
  Start();
  const std::pair<int, bool*> keys[] = {{37, &key_left}, {38, &key_up}, {39, &key_right}, {40, &key_down}};
  for (auto [code, flag] : keys) {
    form->window.on_key_down(code);
    EXPECT_TRUE(*flag) << code;
    form->window.on_key_up(code);
    EXPECT_FALSE(*flag) << code;
  }
}

TEST_F(FormTest, AnyButtonOnTheTitleLabelsStartsARunButNotOnTheStory) {
  // Member pointers let the table be built before Start() has made the form; they are bound to it
  // at each press.
  const std::pair<plat::Label TForm1::*, bool> labels[] = {
      {&TForm1::Label2, true}, {&TForm1::score_l, true}, {&TForm1::Label3, true},
      {&TForm1::story_l, false}};
  Start();
  for (auto [label, starts] : labels) {
    for (auto button : {plat::MouseButton::Left, plat::MouseButton::Right, plat::MouseButton::Middle}) {
      // A press that starts a run hides the panel and revives the heroine, so both are put back
      // before each button. The play count keeps growing, which is why only its difference is
      // compared.
      form->start_box.SetVisible(true);
      my.state = 0;
      const int before = my.play_count;
      Press((*form).*label, button);
      EXPECT_EQ(my.play_count - before, starts ? 1 : 0) << ((*form).*label).name();
    }
  }
}

TEST_F(FormTest, OnlyTheFirstPressOnThePlayfieldPlaysAClick) {
  Start();
  std::vector<std::pair<int, std::string>> plays;
  form->waves.on_play = [&](int ch, const std::string& f, bool) { plays.push_back({ch, f}); };
  Key(13);
  // The run start plays the click too, so the list is emptied to leave only what the playfield
  // presses cause.
  plays.clear();
  Press(form->cg);
  Press(form->cg);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0], std::make_pair(1, std::string("1.wav")));
  EXPECT_EQ(cg_clicked, 1);
}

// Without the dat directory the save cannot be written. The first Close() then returns false,
// shows a box and leaves the record file unwritten; the second one fails to save as well, shows
// another box, but returns true and quits. The refused close also sets cg_clicked to -1, which
// lets the playfield click sound once more.
TEST_F(FormTest, AFailedSaveKeepsTheWindowOpenOnceAndThePlayfieldClickComesBack) {
  Start();
  std::vector<std::pair<int, std::string>> plays;
  form->waves.on_play = [&](int ch, const std::string& f, bool) { plays.push_back({ch, f}); };
  Key(13);
  Press(form->cg);
  std::filesystem::remove_all(dir.path() + "dat");
  EXPECT_FALSE(form->Close());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("my.dat"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("Close the window again"), std::string::npos);
  EXPECT_FALSE(frontend.quit_requested());
  EXPECT_FALSE(Exists(dir.path() + "記録.txt"));
  EXPECT_EQ(cg_clicked, -1);
  plays.clear();
  Press(form->cg);
  EXPECT_EQ(plays.size(), 1u) << "after the close the playfield click plays once more";
  EXPECT_TRUE(form->Close());
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_TRUE(frontend.quit_requested());
}

// Told of the run's end, with the messages shown so far.
struct RunEndWatcher : FormObserver {
  std::vector<std::string>* messages = nullptr;
  // Each call stores how many boxes had been shown by then, so a single 0 means the observer was
  // told once, ahead of the message.
  std::vector<std::size_t> boxes_before_run_end;
  void OnRunEnd() override { boxes_before_run_end.push_back(messages->size()); }
};

TEST_F(FormTest, TheDistanceLimitTellsOfTheRunEndBeforeItsBox) {
  RunEndWatcher watcher;
  watcher.messages = &messages;
  Start({}, &watcher);
  Key(13);
  my.distance = 600;
  form->GameTick();
  EXPECT_EQ(watcher.boxes_before_run_end, (std::vector<std::size_t>{0}));
  EXPECT_EQ(messages.size(), 1u);
}

// The window remembers that a failure was already told. The box count runs 1 after the first
// failure, 1 after the second, 1 after the success that clears the memory, 2 after the next
// failure and 3 after the close.
TEST_F(FormTest, AFailedSaveAtARunsEndShowsOneBoxUntilASaveSucceeds) {
  Start();
  std::filesystem::remove_all(dir.path() + "dat");
  const auto run_ends = [&] { form->SaveAtRunEnd(); };
  run_ends();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("dat/my.dat"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("Neither the save file"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("tried again at the end of the next run and when the window closes"),
            std::string::npos);
  EXPECT_FALSE(frontend.quit_requested());
  run_ends();
  EXPECT_EQ(messages.size(), 1u) << "said once while the saves keep failing";
  // Once a save succeeds, the next failure is told again.
  std::filesystem::create_directory(dir.path() + "dat");
  run_ends();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(Exists(dir.path() + "dat/my.dat"));
  std::filesystem::remove_all(dir.path() + "dat");
  run_ends();
  EXPECT_EQ(messages.size(), 2u);
  // The close's own retry is apart: its first failure keeps the window open.
  EXPECT_FALSE(form->Close());
  EXPECT_EQ(messages.size(), 3u);
  EXPECT_NE(messages[2].find("Close the window again"), std::string::npos);
}

TEST_F(FormTest, CloseWritesTheSaveOfThatMomentAndTheRecordFile) {
  Start();
  Key(13);
  my.hiscore = 777;
  EXPECT_TRUE(form->Close());
  EXPECT_TRUE(frontend.quit_requested());
  // The high score is followed by a line reading 1, which matches the single run started here.
  EXPECT_NE(ReadFile(dir.path() + "dat/my.dat").find("\r\n777\r\n1\r\n"), std::string::npos);
  EXPECT_TRUE(Exists(dir.path() + "記録.txt"));
}

}  // namespace

namespace {

TEST_F(FormTest, ARunStartPlaysTheClickThenTheChimeOnChannelZero) {
  Start();
  // The click's length is read from the wave file itself, so the expected start of the chime
  // follows whatever length the test file has.
  const std::size_t click = plat::LoadWave(dir.path() + "dat/1.wav")->frames();
  Key(13);
  // Rendering without an output buffer still moves the mixer forward and records its events. The
  // count must be larger than the click's length, or the chime would not have started yet.
  form->WaveMix1.Render(nullptr, 44100);
  std::vector<plat::MixEvent> started;
  for (auto& e : form->WaveMix1.TakeEvents()) {
    if (e.kind == plat::MixEventKind::kStarted) started.push_back(e);
  }
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].channel, 0);
  EXPECT_NE(started[0].path.find("1.wav"), std::string::npos);
  EXPECT_EQ(started[0].frame, 0u);
  EXPECT_EQ(started[1].channel, 0);
  EXPECT_NE(started[1].path.find("start.wav"), std::string::npos);
  EXPECT_EQ(started[1].frame, click) << "the chime waits for the click to end";
}

// Start() is not used because the damaged save must lie on disk before Create() reads it, so the
// steps of the fixture are done here by hand.
TEST_F(FormTest, ADamagedSaveFileIsKeptAsBadBeforeTheCloseWritesIt) {
  ResetGameState();
  MakeGameRoot(dir.path());
  std::string damaged;
  for (int line = 1; line <= 19; ++line) {
    damaged += line == 5 ? "five" : line == 18 ? "98765" : line == 19 ? "12" : "0";
    damaged += "\r\n";
  }
  testing_support::WriteFile(dir.path() + "dat/my.dat", damaged);
  frontend.on_message = [this](const std::string& t) { messages.push_back(t); };
  form = std::make_unique<TForm1>(dir.path());
  form->Create(frontend, 1, true);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("line 5"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("my.dat.bad"), std::string::npos) << messages[0];
  EXPECT_TRUE(form->t4.has_surface()) << "start-up goes on after a failed load";
  EXPECT_EQ(form->story_l.text(), "～story～\r\rミルアは、恋に落下した");
  EXPECT_TRUE(form->Close());
  EXPECT_EQ(ReadFile(dir.path() + "dat/my.dat.bad"), damaged);
  // The damaged text begins with the same six bytes that the next check looks for, so it is this
  // inequality that shows a new file was written.
  EXPECT_NE(ReadFile(dir.path() + "dat/my.dat"), damaged);
  EXPECT_EQ(ReadFile(dir.path() + "dat/my.dat").substr(0, 6), "0\r\n0\r\n");
}

TEST_F(FormTest, ACleanStartAndCloseWritesNoBadFile) {
  Start();
  EXPECT_TRUE(form->Close());
  EXPECT_FALSE(Exists(dir.path() + "dat/my.dat.bad"));
}

}  // namespace

namespace {

TEST_F(FormTest, TheNextStartShowsTheSavedHighScoreOnTheTitle) {
  Start();
  Key(13);
  my.hiscore = 8642;
  ASSERT_TRUE(form->Close());
  // The old window goes and the globals are cleared after the close has saved them, so the values
  // seen below can only have come from the save file.
  form.reset();
  ResetGameState();
  // The next start of the program: a new window on a new front end.
  plat::HeadlessFrontend next_start;
  form = std::make_unique<TForm1>(dir.path());
  form->Create(next_start, 3, true);
  EXPECT_EQ(my.hiscore, 8642);
  EXPECT_EQ(my.play_count, 1);
  EXPECT_EQ(my.name, "交響曲１２番");
  // The score label is filled by a step of Timer2, not by Create(), so the new clock has to reach
  // one interval first.
  next_start.AdvanceTo(form->Timer2.interval());  // one title step
  EXPECT_EQ(form->score_l.text(), "前回のスコア > 0Pt.\r最高スコア > 8642Pt.");
}

}  // namespace
