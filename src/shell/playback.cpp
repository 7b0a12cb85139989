/*
 * Turns the commands of a parsed replay script into window inputs and feeds them to the scheduler
 * a few at a time. ScriptFeed hooks two scheduler callbacks, and both lead to Fill, which moves
 * next_ forward while queued_ mirrors what is posted and not yet handled. SeedFileSource
 * separately serves the script's save files by name.
 */
#include "shell/playback.h"

namespace shell {

namespace {

plat::MouseButton ToButton(int b) {
  return b == 1 ? plat::MouseButton::Right
                : b == 2 ? plat::MouseButton::Middle : plat::MouseButton::Left;
}

}  // namespace

std::optional<plat::InputEvent> ScriptInput(const replay::Command& c, const TForm1& form) {
  switch (c.action) {
    case replay::Action::KeyDown: return plat::InputEvent::KeyDown(c.key);
    case replay::Action::KeyUp: return plat::InputEvent::KeyUp(c.key);
    case replay::Action::Press:
      return plat::InputEvent::PressOn(*form.window.Find(c.name()), ToButton(c.button));
    case replay::Action::PressAt:
      return plat::InputEvent::MouseDown(c.x, c.y, ToButton(c.button));
    case replay::Action::Close: return plat::InputEvent::Close();
    case replay::Action::Dismiss: return plat::InputEvent::Dismiss();
    case replay::Action::Snapshot: break;
  }
  return std::nullopt;
}

std::function<std::optional<std::string>(const std::string& name)> SeedFileSource(
    const replay::Script& script) {
  return [&files = script.files](const std::string& name) -> std::optional<std::string> {
    for (const replay::SeedFile& f : files) {
      if (f.name == name) return f.bytes;
    }
    return std::nullopt;
  };
}

ScriptFeed::ScriptFeed(const replay::Script& script, const TForm1& form,
                       plat::Scheduler& schedule)
    : script_(script), form_(form), schedule_(schedule) {
  // The old callback is moved into the lambda before the new one is assigned, so the chain keeps
  // it. Both lambdas hold `this`, so the feed must stay at one address.
  schedule_.on_instant = [this, before = std::move(schedule_.on_instant)](std::int64_t t) {
    Fill(t);
    if (before) before(t);
  };
  schedule_.on_input_handled = [this, before = std::move(schedule_.on_input_handled)](
                                   std::int64_t t, const plat::InputEvent& e) {
    // Only an input equal to the oldest queued one counts as the script's; any other goes straight
    // on to `before`.
    if (!queued_.empty() && queued_.front().event == e) {
      const std::size_t command = queued_.front().command;
      queued_.pop_front();
      Fill(t);
      if (on_command_handled) on_command_handled(command);
    }
    if (before) before(t, e);
  };
  Fill(schedule_.NowMs());
}

void ScriptFeed::Fill(std::int64_t now) {
  if (stopped_) return;
  const auto& commands = script_.commands;
  while (next_ < commands.size()) {
    const replay::Command& c = commands[next_];
    // With `now` at 1000, a command at 1001 is queued but one at 1002 waits, unless the queue is
    // empty. Snapshots post nothing and are stepped over.
    if (!queued_.empty() && (c.t > now + 1 || queued_.size() >= kAhead)) return;
    if (const auto input = ScriptInput(c, form_)) Post(next_, *input);
    ++next_;
  }
}

void ScriptFeed::Post(std::size_t i, const plat::InputEvent& e) {
  queued_.push_back({i, e});
  schedule_.Post(script_.commands[i].t, e);
}

}  // namespace shell
