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
      return plat::InputEvent::PressOn(*form.window.Find(c.name), ToButton(c.button));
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
  return [files = script.files](const std::string& name) -> std::optional<std::string> {
    for (const replay::SeedFile& f : files) {
      if (f.name == name) return f.bytes;
    }
    return std::nullopt;
  };
}

}  // namespace shell
