/*
 * Writes a game down as replay script lines while it is played. Each line passes through Line,
 * which adds it to text_ and sends it to the open outputs; text_ keeps the whole recording, so
 * that a late output or a best-run file can be given it from the start. Begin and the save files
 * must come before the first input, since the parser refuses `seed` and `file` after an `at`. The
 * observer callbacks follow the run in play, and End finishes the script and closes the outputs.
 */
#include "shell/recorder.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "game/game_state.h"
#include "system/calendar.h"
#include "shell/replay_script.h"

namespace shell {

std::string UtcDateTime() {
  const std::optional<plat::CalendarTime> now = plat::UtcNow();
  if (!now) return "an unknown date";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d UTC", now->year, now->month,
                now->day, now->hour, now->minute, now->second);
  return buf;
}

Recorder::Recorder(std::vector<plat::OutputFile> outputs, std::string best_path,
                   const plat::Clock& clock)
    : outputs_(std::move(outputs)), best_path_(std::move(best_path)), clock_(clock) {}

void Recorder::AddOutput(plat::OutputFile output) {
  outputs_.push_back(std::move(output));
  WriteOut(outputs_.size() - 1, text_);
}

void Recorder::WriteOut(std::size_t first, const std::string& bytes) {
  // The index moves on only after a successful write: erasing a failed output shifts the next one
  // into its place.
  for (std::size_t i = first; i < outputs_.size();) {
    try {
      outputs_[i].Write(bytes);
      ++i;
    } catch (const std::exception& e) {
      if (on_failure) on_failure(std::string(e.what()) + "; the rest of the game is not written there");
      outputs_.erase(outputs_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void Recorder::Line(const std::string& line) {
  text_ += line;
  text_ += '\n';
  WriteOut(0, line + '\n');
}

void Recorder::Begin(std::uint32_t seed, const std::string& made_by) {
  Line("# " + made_by + ", recorded " + UtcDateTime());
  Line("seed " + std::to_string(seed));
}

void Recorder::OnSaveFileRead(const std::string& name, const std::string& bytes) {
  // An empty file has no data field.
  std::string line = "file ";
  line += name;
  if (!bytes.empty()) line.append(" ").append(replay::EncodeBase64(bytes));
  Line(line);
}

bool Recorder::StillRecording(std::int64_t t) {
  if (outlived_) return false;
  // The first instant past the limit writes the closing `end` line, and outlived_ keeps later
  // calls from writing another.
  if (t <= kLastInstant) return true;
  outlived_ = true;
  Line("end " + std::to_string(kLastInstant));
  if (on_failure) {
    on_failure("the game has been open for more than 24.8 days, the longest a recording can "
               "hold; it ends there and the game plays on unrecorded");
  }
  return false;
}

void Recorder::Input(std::int64_t t, const plat::InputEvent& e, bool box_open) {
  if (!StillRecording(t)) return;
  const std::string at = "at " + std::to_string(t) + " ";
  const auto button = [](plat::MouseButton b) {
    return b == plat::MouseButton::Right ? "right" : b == plat::MouseButton::Middle ? "middle" : "left";
  };
  switch (e.kind) {
    case plat::InputKind::KeyDown: Line(at + "key_down " + std::to_string(e.key)); break;
    case plat::InputKind::KeyUp: Line(at + "key_up " + std::to_string(e.key)); break;
    case plat::InputKind::MouseDown: {
      int x = e.x, y = e.y;
      // A press aimed at a control is written as a point, so no control name is needed: a left
      // edge of 100 and a width of 51 give x = 125.
      if (e.target) {
        // Where the front end will land it: the control's centre now.
        x = e.target->ClientLeft() + e.target->bounds().width / 2;
        y = e.target->ClientTop() + e.target->bounds().height / 2;
      }
      Line(at + "press_at " + std::to_string(x) + " " + std::to_string(y) + " " + button(e.button));
      break;
    }
    case plat::InputKind::Close: Line(at + "close"); break;
    case plat::InputKind::Dismiss:
      if (box_open) Line(at + "dismiss");
      break;
  }
}

void Recorder::OnMode(bool title) {
  if (title) return;
  run_in_play_ = true;
  // The score to beat is fixed here, because my.hiscore is compared with it when the run ends.
  hiscore_at_run_start_ = my.hiscore;
}

void Recorder::OnTick() {
  const std::int64_t t = clock_.NowMs();
  if (!StillRecording(t)) return;
  // The tick that ends a run leaves the heroine's state at 0.
  if (run_in_play_ && my.state == 0) RunEnded(t);
}

void Recorder::OnRunEnd() {
  const std::int64_t t = clock_.NowMs();
  if (StillRecording(t) && run_in_play_) RunEnded(t);
}

void Recorder::RunEnded(std::int64_t t) {
  // Cleared first, so that OnTick, OnRunEnd and End cannot finish the same run twice. A high score
  // equal to the starting one is not a new best.
  run_in_play_ = false;
  if (best_path_.empty() || my.hiscore <= hiscore_at_run_start_) return;
  // The `end` goes on a copy only: text_ may still grow, and the parser lets no command follow
  // `end`.
  const std::string best = text_ + "end " + std::to_string(t) + "\n";
  try {
    plat::WriteFileAtomically(best_path_, best.data(), best.size());
  } catch (const std::exception& e) {
    if (on_failure) on_failure(std::string(e.what()) + "; the best run is not kept");
  }
}

void Recorder::End(std::int64_t t) {
  if (ended_) return;
  ended_ = true;
  if (StillRecording(t)) {
    // This comes before the final `end` line, or the best-run copy would hold two of them.
    if (run_in_play_) RunEnded(t);
    Line("end " + std::to_string(t));
  }
  for (plat::OutputFile& out : outputs_) {
    // Each output has its own try, so one that fails to close does not keep the others from being
    // closed.
    try {
      out.Close();
    } catch (const std::exception& e) {
      if (on_failure) on_failure(e.what());
    }
  }
  outputs_.clear();
}

}  // namespace shell
