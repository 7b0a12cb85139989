// A game written down as it is played, in the replay script's own format, so
// that driftelle-replay (or --play) runs it again to the same trace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "system/files.h"
#include "system/output_file.h"
#include "toolkit/scheduler.h"
#include "shell/game_window.h"

namespace shell {

class Recorder : public FormObserver {
 public:
  // Every line goes to each of `outputs` as soon as it is known. When a run
  // that set a new high score ends, the recording up to that moment, with
  // its `end`, replaces `best_path` (empty: kept nowhere). `clock` is the
  // schedule's, which the game itself reads.
  Recorder(std::vector<plat::OutputFile> outputs, std::string best_path,
           const plat::Clock& clock);
  // One more output, opened late: it gets everything recorded so far first.
  void AddOutput(plat::OutputFile output);

  // The header comment (`made_by`, the UTC date) and the seed start-up drew.
  void Begin(std::uint32_t seed, const std::string& made_by);
  // An input, at the schedule instant it is handled. A dismiss with no box
  // open (a second OK pressed before the first was handled) changes nothing
  // and is left out: a replay would refuse it.
  void Input(std::int64_t t, const plat::InputEvent& e, bool box_open);
  // The program ends at `t`: a run still in play ends with it, then `end`.
  // The outputs are closed then; one that lost lines says so through
  // on_failure.
  void End(std::int64_t t);

  // A file that cannot be written any more is dropped, and this is told
  // once with the reason; the game goes on.
  std::function<void(const std::string& message)> on_failure;

  // What has been recorded so far.
  const std::string& text() const { return text_; }

  void OnSaveFileRead(const std::string& name, const std::string& bytes) override;
  void OnMode(bool title) override;
  void OnTick() override;
  void OnRunEnd() override;

  // The latest instant a script can name; a game open longer than that
  // (24.8 days) ends its recording there and plays on unrecorded.
  static constexpr std::int64_t kLastInstant = 2147483647;

 private:
  void Line(const std::string& line);
  // Hands `bytes` to the outputs from `first` on, dropping any that fails.
  void WriteOut(std::size_t first, const std::string& bytes);
  void RunEnded(std::int64_t t);
  // False once the game has outlived kLastInstant: the recording has ended.
  bool StillRecording(std::int64_t t);

  std::vector<plat::OutputFile> outputs_;
  std::string best_path_;
  const plat::Clock& clock_;
  std::string text_;
  bool run_in_play_ = false;
  std::int32_t hiscore_at_run_start_ = 0;
  bool ended_ = false;
  bool outlived_ = false;
};

// The UTC date and time of now, as "2024-05-01 12:34:56 UTC".
std::string UtcDateTime();

}  // namespace shell
