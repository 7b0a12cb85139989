/*
 * Writes the game's events as lines of JSON, one object for each event. Begin opens the object in
 * line_, the Field and Item calls append to it, and Emit closes it and passes it to write_; as the
 * buffer is shared, one line must be emitted before the next is begun. Most values are read from
 * the game's global state at the moment of the event. OnTick folds the block, pickup and effect
 * tables into one digest each, so that a tick stays a single short line.
 */
#include "shell/trace.h"

#include <charconv>
#include <cstdio>
#include <exception>

#include "game/game_state.h"
#include "shell/game_window.h"

namespace replay {

void Digest::Add(std::int32_t v) {
  // The bytes go in lowest first by shifting, so the result does not depend on the machine's byte
  // order: 258 adds 2, 1, 0, 0. Each is xored in before the multiplication, the FNV-1a step, so
  // the order of the Add calls matters.
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) {
    h_ ^= (u >> (8 * i)) & 0xFF;
    h_ *= 16777619u;
  }
}

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when the
// byte there starts none (a stray continuation byte, an overlong form, a
// surrogate, past U+10FFFF, or cut short).
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could start only overlong forms.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // The second byte is narrowed for four lead bytes: after E0 or F0 a lower one would be
    // overlong, after ED a higher one would give a surrogate (ED A0 80 is U+D800), and after F4 a
    // higher one would pass U+10FFFF.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
  }
  return n;
}

// A JSON string of `s`; a byte that is no part of well-formed UTF-8 (a path
// in another encoding) becomes U+FFFD, so the line stays valid UTF-8.
void AppendJsonString(std::string& out, const std::string& s) {
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = Utf8Length(s, i);
      // Only the one bad byte is replaced, and the scan resumes at the next: a sequence cut short
      // after E2 82 gives two U+FFFD.
      if (n == 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(s, i, n);
        // One less than the length, because the loop adds the last step itself.
        i += n - 1;
      }
      continue;
    }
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
  out += '"';
}

void AppendNumber(std::string& out, long long v) {
  char buf[24];
  // to_chars ignores the locale, so no digit grouping can slip into the JSON. It writes no
  // terminator either, hence the append by range.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // 24 characters hold any long long
  out.append(buf, end);
}

int CodePoints(const std::string& s) {
  int n = 0;
  // Continuation bytes have the form 10xxxxxx and are not counted, so a two-byte "é" counts as
  // one.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string JsonString(const std::string& s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

// Every line is built in the one buffer, which keeps its room from line to
// line: a tick's line costs no allocation.
Trace& Trace::Begin(const char* ev, std::int64_t t) {
  line_.clear();
  line_ += "{\"t\":";
  AppendNumber(line_, t);
  line_ += ",\"ev\":\"";
  // `ev`, like the field names in Name, is written without escaping, so it must hold no quote,
  // backslash or control character.
  line_ += ev;
  line_ += '"';
  return *this;
}

Trace& Trace::Field(const char* name, long long v) {
  Name(name);
  AppendNumber(line_, v);
  return *this;
}

Trace& Trace::Field(const char* name, bool v) {
  Name(name);
  line_ += v ? "true" : "false";
  return *this;
}

Trace& Trace::Field(const char* name, const std::string& text) {
  Name(name);
  AppendJsonString(line_, text);
  return *this;
}

Trace& Trace::Item(const char* name, int x, int y, int state) {
  Name(name);
  line_ += '[';
  AppendNumber(line_, x);
  line_ += ',';
  AppendNumber(line_, y);
  line_ += ',';
  AppendNumber(line_, state);
  line_ += ']';
  return *this;
}

void Trace::Name(const char* name) {
  // The leading comma is always right, because Begin has already written two members.
  line_ += ",\"";
  line_ += name;
  line_ += "\":";
}

void Trace::Emit() {
  if (failed()) return;
  line_ += "}\n";
  try {
    // An exception from write_ stops here, so a trace that cannot be written does not interrupt
    // the game. Its text is kept in failure_.
    write_(line_);
  } catch (const std::exception& e) {
    failure_ = e.what();
    if (on_failure) on_failure();
  }
}

void Trace::Start() {
  Begin("start")
      .Field("hiscore", my.hiscore)
      .Field("play_count", my.play_count)
      .Field("seed", rand_seed)
      .Emit();
}

void Trace::Message(const std::string& text) { Begin("message").Field("text", text).Emit(); }

void Trace::Exit() { Begin("exit").Emit(); }

void Trace::Exit(std::int64_t t) { Begin("exit", t).Emit(); }

void Trace::OnTitleStep(int left, int right) {
  Begin("title")
      .Field("title_frame", title_frame)
      .Field("left", left)
      .Field("right", right)
      .Field("seed", rand_seed)
      .Emit();
}

void Trace::OnTick() {
  Digest b, p, e;
  for (int s = 0; s < kBlockSlots; ++s) {
    const tmy& k = blocks[s];
    // Unused slots are skipped, so values left over in them cannot change the digest. The slot
    // number is added with the rest, so the same block in another slot gives a different digest.
    if (k.state == 0) continue;
    for (std::int32_t v : {s, k.kind, k.speed, k.x, k.y, k.state}) b.Add(v);
  }
  for (int s = 0; s < kPickupSlots; ++s) {
    if (pickup_state[s] == 0) continue;
    for (std::int32_t v : {s, pickup_x[s], pickup_y[s], pickup_state[s]}) p.Add(v);
  }
  for (int s = 0; s < kEffectSlots; ++s) {
    if (effect_age[s] == 0) continue;
    // Only the length of the text goes in, so two texts with equally many code points give the
    // same digest.
    for (std::int32_t v : {s, effect_age[s], effect_kind[s], effect_x[s],
                           effect_y[s], CodePoints(effect_text[s])})
      e.Add(v);
  }
  // The status text is read from the window, so Form1 must be set before the first tick arrives.
  Begin("tick")
      .Field("tick_count", tick_count)
      .Field("state", my.state)
      .Field("x", my.x)
      .Field("y", my.y)
      .Field("score", my.score)
      .Field("hiscore", my.hiscore)
      .Field("distance", my.distance)
      .Field("multiplier", multiplier)
      .Field("shaft_x", shaft_x)
      .Field("wall_depth", wall_depth)
      .Field("block_cursor", block_cursor)
      .Field("pickup_cursor", pickup_cursor)
      .Field("effect_cursor", effect_cursor)
      .Item("bonus", bonus_x, bonus_y, bonus_state)
      .Item("bomb", bomb_x, bomb_y, bomb_state)
      .Field("blocks", b.value())
      .Field("pickups", p.value())
      .Field("effects", e.value())
      .Field("status", Form1->state_l.text())
      .Field("seed", rand_seed)
      .Emit();
}

void Trace::OnMode(bool title) { Begin("mode").Field("title", title).Emit(); }

void Trace::OnSound(int channel, const std::string& file, bool ok) {
  Begin("sound").Field("channel", channel).Field("file", file).Field("ok", ok).Emit();
}

void Trace::OnLabel(const std::string& name, const std::string& text) {
  Begin("label").Field("name", name).Field("text", text).Emit();
}

}  // namespace replay
