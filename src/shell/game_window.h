// The one game window: its controls, timers, mixer and wave slots, and the
// handlers that run the whole game.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/app.h"
#include "toolkit/controls.h"
#include "audio/mixer.h"
#include "sound/wave_slots.h"

// Hooks for the trace and the recorder: told of what the window does, in
// order.
class FormObserver {
 public:
  virtual ~FormObserver() = default;
  // A title step that animated: the picture drawn on each image (1..4),
  // 0 when left unchanged, -1 when cleared.
  virtual void OnTitleStep(int /*left*/, int /*right*/) {}
  virtual void OnTick() {}
  virtual void OnMode(bool /*title*/) {}
  virtual void OnSound(int /*channel*/, const std::string& /*file*/, bool /*ok*/) {}
  virtual void OnLabel(const std::string& /*name*/, const std::string& /*text*/) {}
  // Start-up read a file of the save ("dat/my.dat", "dat/name.dat"); told
  // before its bytes are parsed, so also of a file that then fails.
  virtual void OnSaveFileRead(const std::string& /*name*/, const std::string& /*bytes*/) {}
  // A run has ended (a death, or the distance limit before its box) and its
  // values have just been saved.
  virtual void OnRunEnd() {}
};

// Tells several observers of everything, in the order they were added.
class ObserverList : public FormObserver {
 public:
  void Add(FormObserver& o) { list_.push_back(&o); }
  void OnTitleStep(int left, int right) override {
    for (FormObserver* o : list_) o->OnTitleStep(left, right);
  }
  void OnTick() override {
    for (FormObserver* o : list_) o->OnTick();
  }
  void OnMode(bool title) override {
    for (FormObserver* o : list_) o->OnMode(title);
  }
  void OnSound(int channel, const std::string& file, bool ok) override {
    for (FormObserver* o : list_) o->OnSound(channel, file, ok);
  }
  void OnLabel(const std::string& name, const std::string& text) override {
    for (FormObserver* o : list_) o->OnLabel(name, text);
  }
  void OnSaveFileRead(const std::string& name, const std::string& bytes) override {
    for (FormObserver* o : list_) o->OnSaveFileRead(name, bytes);
  }
  void OnRunEnd() override {
    for (FormObserver* o : list_) o->OnRunEnd();
  }

 private:
  std::vector<FormObserver*> list_;
};

// Thrown to end a handler early once its error has already been shown.
class HandlerAborted : public std::exception {
 public:
  const char* what() const noexcept override { return "handler aborted"; }
};

class TForm1 {
 public:
  // `root` is the game folder (the executable's), ending in '/'. The
  // controls exist once this returns; Create() then starts the window.
  TForm1(std::string root, FormObserver* observer = nullptr);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Gives the front end the window, its close and the two timers, activates
  // the mixer (a capture on the virtual clock when `audio_capture`), seeds
  // the generator with `seed` and runs FormCreate.
  void Create(plat::Frontend& frontend, std::uint32_t seed, bool audio_capture);

  // The window's ordinary close: FormClose, then the quit request. A save
  // that fails keeps the window open the first time, so nothing is lost;
  // returns whether the program is ending.
  bool Close();

  // Runs a handler as the event loop does: an error ends it and is shown in
  // the error box; the program runs on.
  template <class F>
  void Guarded(F&& handler);

  const std::string& root() const { return root_; }

  // Where dat/my.dat, dat/name.dat and 記録.txt live, ending in '/'; the
  // game folder unless start-up chose the player's data folder.
  void SetSaveFolder(std::string folder) { save_folder_ = std::move(folder); }
  const std::string& save_folder() const { return save_folder_; }
  // Whether the save at a run's end syncs; a replay, whose root is thrown
  // away, skips that for speed.
  bool sync_run_end_save = true;
  // Writes what a close would write now, as a run ends. The first failure
  // shows a box (once, until a save succeeds again) saying what is on disk
  // and that the next run's end and the close try again; it is apart from
  // the close's own retry.
  void SaveAtRunEnd();
  plat::Frontend& frontend() { return *frontend_; }

  // Before Create(): who is told of what the window does; null for nobody.
  void SetObserver(FormObserver* observer) { observer_ = observer; }

  // A recording being watched, set before Create(): the save's bytes come
  // from `source` (a file by its name in the save folder, nullopt when it is
  // not there), nothing is ever saved, and the program's end (a close, the
  // distance limit) calls `on_end` in place of ending the event loop, so
  // that the window stays on what it showed.
  struct Watching {
    std::function<std::optional<std::string>(const std::string& name)> source;
    std::function<void()> on_end;
  };
  void Watch(Watching watching) { watching_ = std::move(watching); }
  bool watching() const { return watching_.has_value(); }

  // --- controls, bottom to top ---
  plat::Window window;
  plat::Image cg;
  plat::Shape Shape6;
  plat::Label state_l;
  plat::Shape Shape1;
  plat::Image t1, t2, t3, t4;
  plat::Panel start_box;
  plat::Label Label2;
  plat::Image title_cg, title_cg2;
  plat::Label Label1, story_l, score_l, Label3;

  plat::WaveMix WaveMix1{"Driftelle"};
  plat::Timer Timer1, Timer2;
  WaveSlots waves;

  // --- handlers: the window's own steps, and thin calls into the game's
  // rooms, which know nothing of the window ---
  void FormCreate();
  void FormClose();
  void FormDestroy();
  void Timer1Timer();
  void GameTick();
  void Timer2Timer();
  void story_lMouseDown();
  void Button1Click();
  void Label2MouseDown();
  void FormKeyDown(int key);
  void FormKeyUp(int key);
  void cgMouseDown();
  void moji_lMouseDown() {}

 private:
  std::string root_;
  std::string save_folder_;
  FormObserver* observer_;
  plat::Frontend* frontend_ = nullptr;
  std::optional<Watching> watching_;
  bool save_failed_once_ = false;
  bool run_end_save_failed_ = false;
  bool destroyed_ = false;
};

extern TForm1* Form1;

template <class F>
void TForm1::Guarded(F&& handler) {
  try {
    handler();
  } catch (const HandlerAborted&) {
  } catch (const std::exception& e) {
    frontend_->MessageBox(e.what());
  }
}
