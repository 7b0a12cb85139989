#include "shell/trace.h"

#include <cstdio>
#include <exception>

#include "game/game_state.h"
#include "shell/game_window.h"

namespace replay {

void Digest::Add(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) {
    h_ ^= (u >> (8 * i)) & 0xFF;
    h_ *= 16777619u;
  }
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {

int CodePoints(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Item(int x, int y, int state) {
  std::string s = "[";
  s += std::to_string(x);
  s += ',';
  s += std::to_string(y);
  s += ',';
  s += std::to_string(state);
  s += ']';
  return s;
}

std::string Field(const char* name, long long v) {
  return std::string(",\"") + name + "\":" + std::to_string(v);
}

}  // namespace

std::string Trace::Head(const char* ev, std::int64_t t) {
  return "{\"t\":" + std::to_string(t) + ",\"ev\":\"" + ev + "\"";
}

void Trace::Emit(const std::string& line) {
  if (failed()) return;
  try {
    write_(line + "}\n");
  } catch (const std::exception& e) {
    failure_ = e.what();
    if (on_failure) on_failure();
  }
}

void Trace::Start() {
  Emit(Head("start") + Field("hiscore", my.hiscore) +
       Field("play_count", my.play_count) + Field("seed", rand_seed));
}

void Trace::Message(const std::string& text) {
  Emit(Head("message") + ",\"text\":" + JsonString(text));
}

void Trace::Exit() { Emit(Head("exit")); }

void Trace::Exit(std::int64_t t) { Emit(Head("exit", t)); }

void Trace::OnTitleStep(int left, int right) {
  Emit(Head("title") + Field("title_frame", title_frame) + Field("left", left) +
       Field("right", right) + Field("seed", rand_seed));
}

void Trace::OnTick() {
  Digest b, p, e;
  for (int s = 0; s < kBlockSlots; ++s) {
    const tmy& k = blocks[s];
    if (k.state == 0) continue;
    for (std::int32_t v : {s, k.kind, k.speed, k.x, k.y, k.state}) b.Add(v);
  }
  for (int s = 0; s < kPickupSlots; ++s) {
    if (pickup_state[s] == 0) continue;
    for (std::int32_t v : {s, pickup_x[s], pickup_y[s], pickup_state[s]}) p.Add(v);
  }
  for (int s = 0; s < kEffectSlots; ++s) {
    if (effect_age[s] == 0) continue;
    for (std::int32_t v : {s, effect_age[s], effect_kind[s], effect_x[s],
                           effect_y[s], CodePoints(effect_text[s])})
      e.Add(v);
  }
  Emit(Head("tick") + Field("tick_count", tick_count) + Field("state", my.state) +
       Field("x", my.x) + Field("y", my.y) + Field("score", my.score) +
       Field("hiscore", my.hiscore) + Field("distance", my.distance) +
       Field("multiplier", multiplier) + Field("shaft_x", shaft_x) +
       Field("wall_depth", wall_depth) + Field("block_cursor", block_cursor) +
       Field("pickup_cursor", pickup_cursor) + Field("effect_cursor", effect_cursor) +
       ",\"bonus\":" + Item(bonus_x, bonus_y, bonus_state) +
       ",\"bomb\":" + Item(bomb_x, bomb_y, bomb_state) + Field("blocks", b.value()) +
       Field("pickups", p.value()) + Field("effects", e.value()) +
       ",\"status\":" + JsonString(Form1->state_l.text()) + Field("seed", rand_seed));
}

void Trace::OnMode(bool title) {
  Emit(Head("mode") + ",\"title\":" + (title ? "true" : "false"));
}

void Trace::OnSound(int channel, const std::string& file, bool ok) {
  Emit(Head("sound") + Field("channel", channel) + ",\"file\":" + JsonString(file) +
       ",\"ok\":" + (ok ? "true" : "false"));
}

void Trace::OnLabel(const std::string& name, const std::string& text) {
  Emit(Head("label") + ",\"name\":" + JsonString(name) + ",\"text\":" + JsonString(text));
}

}  // namespace replay
