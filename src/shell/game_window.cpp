#include "shell/game_window.h"

#include <utility>

#include "game/game_state.h"
#include "game/tick.h"
#include "persist/save_data.h"
#include "toolkit/picture.h"
#include "title/run_control.h"
#include "title/title_screen.h"

TForm1* Form1 = nullptr;

namespace {

using plat::HAlign;
using plat::LabelStyle;
using plat::Rect;
using plat::TextStyle;
using plat::VAlign;

// Every label on the title panel shares this colour.
constexpr plat::Color kPanelText = 0xC08080;
constexpr plat::Color kFrameFill = 0x3D1C18;

LabelStyle Style(int height, bool bold, bool italic, plat::Color color,
                 bool transparent, plat::Color background, HAlign h, VAlign v,
                 bool wrap) {
  LabelStyle s;
  s.text = TextStyle{height, bold, italic};
  s.color = color;
  s.transparent = transparent;
  s.background = background;
  s.halign = h;
  s.valign = v;
  s.wrap = wrap;
  return s;
}

const char* const kFirstStory = "～story～\r\rミルアは、恋に落下した";

}  // namespace

TForm1::TForm1(std::string root, FormObserver* observer)
    // As designed: a larger blue client area, which start-up shrinks to the
    // 481 x 305 of the title panel and turns black.
    : window(733, 576, 0x804000),
      cg("cg", Rect{2, 4, 300, 300}),
      Shape6("Shape6", Rect{304, 4, 173, 241}, kFrameFill, 0xC08080, 3),
      state_l("state_l", Rect{312, 12, 157, 225},
              Style(12, true, false, 0xFFFFFF, false, kFrameFill, HAlign::Left,
                    VAlign::Top, false),
              "state_l"),
      Shape1("Shape1", Rect{304, 248, 173, 53}, kFrameFill, 0xC08080, 3),
      // The picture holders lie beyond the client area and are never seen.
      t1("t1", Rect{516, 220, 37, 25}),
      t2("t2", Rect{524, 224, 37, 25}),
      t3("t3", Rect{532, 228, 37, 25}),
      t4("t4", Rect{536, 232, 37, 25}),
      start_box("start_box", Rect{-4, 0, 481, 305}, 0x000000),
      Label2("Label2", Rect{184, 216, 109, 28},
             Style(20, true, true, kPanelText, false, 0x2E121B, HAlign::Center,
                   VAlign::Center, false),
             "START"),
      title_cg("title_cg", Rect{-40, 0, 185, 305}),
      title_cg2("title_cg2", Rect{308, -180, 185, 485}),
      Label1("Label1", Rect{132, 76, 221, 45},
             Style(33, true, true, kPanelText, true, 0, HAlign::Left,
                   VAlign::Top, false),
             "Driftelle"),
      story_l("story_l", Rect{156, 120, 165, 81},
              Style(13, false, true, kPanelText, true, 0, HAlign::Center,
                    VAlign::Center, true),
              "START"),
      score_l("score_l", Rect{156, 256, 165, 41},
              Style(13, false, true, kPanelText, false, 0x10050A,
                    HAlign::Center, VAlign::Center, false),
              "score_l"),
      Label3("Label3", Rect{128, 40, 53, 13},
             Style(13, false, true, kPanelText, true, 0, HAlign::Center,
                   VAlign::Center, false),
             "←ミルア"),
      Timer1(50,
             [this] {
               // A run ends in a tick: its values are saved at once, so a
               // kill or a power cut loses at most the run in play.
               const bool running = !start_box.visible() && my.state != 0;
               Guarded([this] { Timer1Timer(); });
               if (running && my.state == 0) SaveAtRunEnd();
             }),
      Timer2(30, [this] { Guarded([this] { Timer2Timer(); }); }),
      waves(WaveMix1, root + "dat/"),
      root_(root),
      save_folder_(std::move(root)),
      observer_(observer) {
  Form1 = this;
  SetActiveWaveSlots(&waves);

  window.Add(cg);
  window.Add(Shape6);
  window.Add(state_l);
  window.Add(Shape1);
  window.Add(t1);
  window.Add(t2);
  window.Add(t3);
  window.Add(t4);
  window.Add(start_box);
  start_box.Add(Label2);
  start_box.Add(title_cg);
  start_box.Add(title_cg2);
  start_box.Add(Label1);
  start_box.Add(story_l);
  start_box.Add(score_l);
  start_box.Add(Label3);

  auto start_run = [this](plat::MouseButton, int, int) {
    Guarded([this] { Label2MouseDown(); });
  };
  Label2.on_mouse_down = start_run;
  score_l.on_mouse_down = start_run;
  Label3.on_mouse_down = start_run;
  story_l.on_mouse_down = [this](plat::MouseButton, int, int) {
    Guarded([this] { story_lMouseDown(); });
  };
  cg.on_mouse_down = [this](plat::MouseButton, int, int) {
    Guarded([this] { cgMouseDown(); });
  };
  Shape1.on_mouse_down = [this](plat::MouseButton, int, int) { moji_lMouseDown(); };
  window.on_background_mouse_down = [this](plat::MouseButton, int, int) {
    moji_lMouseDown();
  };
  window.on_key_down = [this](int key) { Guarded([this, key] { FormKeyDown(key); }); };
  window.on_key_up = [this](int key) { Guarded([this, key] { FormKeyUp(key); }); };

  start_box.on_visible_changed = [this](bool v) {
    if (observer_) observer_->OnMode(v);
  };
  story_l.on_text_changed = [this](const std::string& text) {
    if (observer_) observer_->OnLabel("story_l", text);
  };
  waves.on_play = [this](int channel, const std::string& file, bool ok) {
    if (observer_) observer_->OnSound(channel, file, ok);
  };
}

TForm1::~TForm1() {
  if (!destroyed_) FormDestroy();
  if (Form1 == this) {
    SetActiveWaveSlots(nullptr);
    Form1 = nullptr;
  }
}

void TForm1::Create(plat::Frontend& frontend, std::uint32_t seed,
                    bool audio_capture) {
  frontend_ = &frontend;
  // The timers count from creation, so that a box opened by start-up runs
  // them in its loop; Timer1 before Timer2 is their order at one instant.
  frontend.Attach(window, [this] { Close(); });
  frontend.AddTimer(Timer1);
  frontend.AddTimer(Timer2);
  // Each timer's handler does nothing in the other's mode, and Timer1's
  // until the next tick is due: the loop sleeps through those events.
  Timer1.SetActsFrom([this](std::int64_t t) {
    return start_box.visible() ? plat::Timer::kNever : FirstTickFrom(t);
  });
  Timer2.SetActsFrom(
      [this](std::int64_t t) { return start_box.visible() ? t : plat::Timer::kNever; });
  if (audio_capture) WaveMix1.UseCapture();
  WaveMix1.SetActivated(true);
  WaveMix1.SetChannels(31);
  Randomize(seed);
  Guarded([this] { FormCreate(); });
}

void TForm1::FormCreate() {
  // 1. Five handles of the click sound; a failure leaves the rest empty.
  waves.Prime();

  // 2. The generator was seeded by Create() from the clock reading.

  // 3. The save data. The game needs its window, sprites and pictures
  // whatever the save file holds, so a failed load is shown here and
  // start-up goes on with the values read so far.
  try {
    LoadOptions load;
    load.on_read = [this](const std::string& name, const std::string& bytes) {
      if (observer_) observer_->OnSaveFileRead(name, bytes);
    };
    if (watching_) load.source = watching_->source;
    LoadSaveData(save_folder_, load);
  } catch (const std::exception& e) {
    frontend_->MessageBox(e.what());
  }

  // 4. Black, and just the size of the title panel.
  window.SetColor(0x000000);
  window.SetClientSize(481, 305);

  // 5.
  start_box.SetPosition(0, 0);

  // 6. Sprites; one that fails to load stays empty and draws nothing.
  for (int n = 0; n <= 5; ++n) {
    sprites[n] = plat::Bitmap();
    const std::string file =
        n == 0 ? root_ + "cg/my.bmp" : root_ + "cg/e" + std::to_string(n) + ".bmp";
    try {
      sprites[n] = plat::LoadBmp(file);
    } catch (...) {
    }
  }

  // 7. Title pictures: the first failure ends start-up here, so the later
  // pictures stay empty and the story label keeps its designed text.
  plat::Image* holders[] = {&t1, &t2, &t3, &t4};
  for (int n = 0; n < 4; ++n) {
    holders[n]->SetPicture(
        plat::LoadJpeg(root_ + "cg/h" + std::to_string(n + 1) + ".jpg"));
  }

  // 8.
  story_l.SetText(kFirstStory);
}

void TForm1::FormClose() {
  cg_clicked = -1;
  if (!watching_) WriteSaveData(save_folder_);
}

void TForm1::SaveAtRunEnd() {
  if (watching_) return;
  std::string failure;
  try {
    WriteSaveData(save_folder_, SaveOptions{sync_run_end_save});
    run_end_save_failed_ = false;
  } catch (const std::exception& e) {
    const auto* failed = dynamic_cast<const SaveError*>(&e);
    failure = std::string(e.what()) + "\n\n" + (failed ? WhatWasWritten(*failed) + " " : "");
  }
  // The run's recording is kept before any box: a kill while a box is open
  // loses neither the save nor the recording.
  if (observer_) observer_->OnRunEnd();
  if (failure.empty() || run_end_save_failed_) return;
  run_end_save_failed_ = true;
  frontend_->MessageBox(failure +
                        "The game goes on; the save is tried again at the end of the next "
                        "run and when the window closes.");
}

bool TForm1::Close() {
  try {
    FormClose();
  } catch (const std::exception& e) {
    // Which files the failed save wrote, so that the box tells the truth.
    const auto* failed = dynamic_cast<const SaveError*>(&e);
    const std::string written = failed ? WhatWasWritten(*failed) + " " : "";
    if (!save_failed_once_) {
      save_failed_once_ = true;
      frontend_->MessageBox(std::string(e.what()) + "\n\n" + written +
                            "The game stays open so that nothing is lost. "
                            "Close the window again to retry the save.");
      return false;
    }
    frontend_->MessageBox(std::string(e.what()) + "\n\n" + written +
                          "The save failed again; the game closes now.");
  }
  if (watching_ && watching_->on_end) {
    watching_->on_end();
  } else {
    frontend_->Quit();
  }
  return true;
}

void TForm1::FormDestroy() {
  destroyed_ = true;
  // One guard for both steps: the first error ends the release.
  try {
    for (auto& s : sprites) s = plat::Bitmap();
    waves.Release();
  } catch (...) {
  }
  // The device and the thread that looks for one go with the window, while
  // SDL's events are still up to tell of a removed device.
  WaveMix1.SetActivated(false);
}

void TForm1::Timer1Timer() {
  if (start_box.visible()) return;
  if (!TickDue(frontend_->clock().NowMs())) return;
  GameTick();
  if (observer_) observer_->OnTick();
}

void TForm1::GameTick() {
  const TickControls controls{state_l, cg, Timer1};
  if (BeginTick(controls) == TickStart::DistanceLimit) {
    SaveAtRunEnd();
    frontend_->MessageBox("ミルアは気が狂った....!!", plat::MessageKind::Information);
    // The close saves now; what the rest of this tick changes is not saved.
    if (!Close()) throw HandlerAborted();
  }
  FinishTick(controls);
}

void TForm1::Timer2Timer() {
  if (!start_box.visible()) return;
  const TitleStep step =
      AnimateTitle(TitleControls{title_cg, title_cg2, t1, t2, t3, t4, score_l});
  if (observer_) observer_->OnTitleStep(step.left, step.right);
}

void TForm1::story_lMouseDown() { TurnStoryPage(story_l); }

void TForm1::Button1Click() { StartRun(start_box); }

void TForm1::Label2MouseDown() { Button1Click(); }

void TForm1::FormKeyDown(int key) { RunControlKeyDown(key, start_box); }

void TForm1::FormKeyUp(int key) { RunControlKeyUp(key); }

void TForm1::cgMouseDown() { PlayfieldPressed(); }
