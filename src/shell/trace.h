// The replay trace: one JSON object a line, printed by driftelle-replay and
// written by the game's own window for --trace, so that the two can be
// compared line for line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "toolkit/app.h"
#include "shell/game_window.h"

namespace replay {

// FNV-1a over the little-endian bytes of 32-bit integers.
class Digest {
 public:
  void Add(std::int32_t v);
  std::uint32_t value() const { return h_; }

 private:
  std::uint32_t h_ = 2166136261u;
};

std::string JsonString(const std::string& utf8);

class Trace : public FormObserver {
 public:
  // Hands each whole line, newline included, to the system at once;
  // throws std::exception, whose text is the cause, when it cannot.
  using LineWriter = std::function<void(const std::string& line)>;

  Trace(LineWriter write, const plat::Clock& clock)
      : write_(std::move(write)), clock_(clock) {}

  void Start();
  void Message(const std::string& text);
  void Exit();
  // The exit line at `t` instead of the clock's reading: a recording being
  // watched ends at its `end` while the window stays open after it.
  void Exit(std::int64_t t);

  // Once a line could not be written, nothing more is, and `on_failure`
  // has been told.
  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }
  std::function<void()> on_failure;

  void OnTitleStep(int left, int right) override;
  void OnTick() override;
  void OnMode(bool title) override;
  void OnSound(int channel, const std::string& file, bool ok) override;
  void OnLabel(const std::string& name, const std::string& text) override;

 private:
  // The line being built: Begin starts it, the fields add to it in order,
  // Emit closes it and hands it on whole.
  Trace& Begin(const char* ev) { return Begin(ev, clock_.NowMs()); }
  Trace& Begin(const char* ev, std::int64_t t);
  Trace& Field(const char* name, long long v);
  Trace& Field(const char* name, int v) { return Field(name, static_cast<long long>(v)); }
  Trace& Field(const char* name, std::uint32_t v) {
    return Field(name, static_cast<long long>(v));
  }
  Trace& Field(const char* name, bool v);
  Trace& Field(const char* name, const std::string& text);
  Trace& Item(const char* name, int x, int y, int state);
  void Name(const char* name);
  void Emit();
  LineWriter write_;
  const plat::Clock& clock_;
  std::string failure_;
  std::string line_;
};

}  // namespace replay
