// driftelle-replay end to end: the script, the virtual clock and the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "shell/trace.h"
#include "test_support.h"

using testing_support::MakeGameRoot;
using testing_support::RunReplay;
using testing_support::TempDir;

namespace {

// The trace is checked by position, which pins the order of events as well as their presence:
// start-up first, then the title steps, then everything the key at 100 sets off.
TEST(Replay, TheExampleScriptRunsTicksEvery100Ms) {
  TempDir root;
  MakeGameRoot(root.path());
  const auto r = RunReplay(root.path(),
                           "seed 12345\n"
                           "at 100 key_down 13     # start a run from the title screen\n"
                           "at 400 key_down 40     # hold Down\n"
                           "at 900 key_up 40\n"
                           "at 2000 snapshot run.png\n"
                           "end 3000\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  ASSERT_GE(r.lines.size(), 8u);
  EXPECT_EQ(r.lines[0]["ev"], "label");
  EXPECT_EQ(r.lines[0]["text"], "～story～\r\rミルアは、恋に落下した");
  EXPECT_EQ(r.lines[1]["ev"], "start");
  EXPECT_EQ(r.lines[1].Int("seed"), 12345);
  const char* at100[] = {"title", "title", "title", "sound", "mode", "sound", "tick"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r.lines[2 + i]["ev"], at100[i]) << i;
  // Title steps come every 30 ms, so 30, 60 and 90 fit in before the key at 100. A fourth would be
  // due at 120, but the run has taken over the screen by then.
  EXPECT_EQ(r.lines[2].Int("t"), 30);
  EXPECT_EQ(r.lines[4].Int("t"), 90);
  EXPECT_EQ(r.lines[5]["file"], "1.wav");
  EXPECT_EQ(r.lines[5]["ok"], "true");
  EXPECT_EQ(r.lines[6]["title"], "false");
  EXPECT_EQ(r.lines[7]["file"], "start.wav");
  EXPECT_EQ(r.lines.back()["ev"], "exit");

  const auto ticks = r.Of("tick");
  // The first tick falls at 100, the same instant as the key that starts the run, and the tick due
  // at the end time still runs: (3000 - 100) / 100 + 1 = 30.
  ASSERT_EQ(ticks.size(), 30u);
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].Int("t"), 100 + 100 * static_cast<long long>(i));
    EXPECT_EQ(ticks[i].Int("tick_count"), static_cast<long long>(i) + 1);
  }
  EXPECT_EQ(ticks[0]["status"],
            "名前:交響曲１２番 \r\r距離:0 \r\rSCORE > 0\r(Hiscore > 0\r\r倍率 > x0");
  // Holding Down from 400 to 900 moves the heroine 15 pixels a tick.
  ASSERT_EQ(ticks[9].Int("state"), 1);
  // Tick 9 is the one at 1000. Inputs run before the timers of their instant, so the key counts
  // for the tick at 400 and no longer for the one at 900. That leaves the ticks at 400, 500, 600,
  // 700 and 800, five moves in all: 150 + 75 = 225.
  EXPECT_EQ(ticks[9].Int("y"), 150 + 15 * 5);
  EXPECT_TRUE(testing_support::Exists(root.path() + "run.png"));
  EXPECT_TRUE(testing_support::Exists(root.path() + "dat/my.dat"));
  // No title step runs while the playfield is shown.
  for (const auto& l : r.Of("title")) EXPECT_LT(l.Int("t"), 100);
}

TEST(Replay, TheSameSeedAndInputsGiveTheSameTrace) {
  // Each run gets its own root, since a save left by the first would otherwise be start-up input
  // for the second.
  TempDir a, b;
  MakeGameRoot(a.path());
  MakeGameRoot(b.path());
  const std::string script =
      "seed 99\nat 45 key_down 13\nat 300 key_down 39\nat 1200 key_up 39\nend 4000\n";
  const auto ra = RunReplay(a.path(), script);
  const auto rb = RunReplay(b.path(), script);
  // Must stop the test on a mismatch: the loop below indexes both traces by the length of the
  // first.
  ASSERT_EQ(ra.lines.size(), rb.lines.size());
  for (size_t i = 0; i < ra.lines.size(); ++i) EXPECT_EQ(ra.lines[i].fields, rb.lines[i].fields) << i;
}

TEST(Replay, AScriptThatDoesNotParseRunsNothing) {
  TempDir root;
  MakeGameRoot(root.path());
  const std::pair<const char*, const char*> cases[] = {
      {"at 10 jump\n", "line 1"},
      {"at -1 close\n", "line 1"},
      {"at 20 close\n# fine\nat 10 close\n", "line 3"},
      {"seed 1\nseed 2\n", "line 2"},
      {"at 0 close\nseed 3\n", "line 2"},
      {"seed 4294967296\n", "line 1"},
      {"at 5 press nobody\n", "line 1"},
      {"at 5 press t1\n", "line 1"},
      {"at 5 press Label2 sideways\n", "line 1"},
      {"at 1 key_down x\n", "line 1"},
      {"at 1 press_at 3\n", "line 1"},
      {"end 10\nat 20 close\n", "line 2"},
      {"at 30 close\nend 20\n", "line 2"},
      {"file dat/other.dat QQ==\n", "line 1"},
      {"file dat/my.dat Q\n", "line 1"},
      {"file dat/my.dat QQ=A\n", "line 1"},
      {"file dat/my.dat QQ==\nfile dat/my.dat QQ==\n", "line 2"},
      {"at 0 close\nfile dat/name.dat QQ==\n", "line 2"},
      {"at 5 dismiss now\n", "line 1"},
  };
  for (auto [script, where] : cases) {
    const auto r = RunReplay(root.path(), script);
    // Status 2 means the script was refused before anything ran; a run that fails part way gives
    // 1. That is also why one root can serve all the cases.
    EXPECT_EQ(r.exit_code, 2) << script;
    EXPECT_NE(r.stderr_text.find(where), std::string::npos) << script << r.stderr_text;
    // Holds even where the first line is good, so the whole script is parsed before its first
    // command is carried out.
    EXPECT_TRUE(r.lines.empty()) << script;
  }
}

TEST(Replay, ACloseEndsTheProgramBeforeAnythingElseDueThen) {
  TempDir root;
  MakeGameRoot(root.path());
  const auto r = RunReplay(root.path(), "at 100 key_down 13\nat 300 close\nat 300 key_down 13\nend 900\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(r.lines.back()["ev"], "exit");
  EXPECT_EQ(r.lines.back().Int("t"), 300);
  // A tick is due at 300 too, but the close is an input and goes first, so the last tick is the
  // one at 200. The second key and the end at 900 are never reached.
  for (const auto& l : r.Of("tick")) EXPECT_LT(l.Int("t"), 300);
}

TEST(Replay, PressesGoToTheTopmostControlAtThePoint) {
  TempDir root;
  MakeGameRoot(root.path());
  // START is under the panel's hit test; the playfield lies below the panel
  // while the title is shown, so a press there goes to the panel.
  const auto r = RunReplay(root.path(),
                           "at 10 press cg\n"
                           "at 20 press Label2 right\n"
                           "at 150 press cg\n"
                           "at 160 press_at 100 100\n"
                           "at 170 press_at 900 900\n"
                           "end 200\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<std::pair<long long, std::string>> sounds;
  for (const auto& s : r.Of("sound")) sounds.push_back({s.Int("channel"), s["file"]});
  const std::vector<std::pair<long long, std::string>> expected = {
      {0, "1.wav"}, {0, "start.wav"}, {1, "1.wav"}};
  // The sounds are the evidence of where the presses landed. Comparing the whole ordered list
  // makes a press that sets off an extra sound fail just as a silent one would.
  EXPECT_EQ(sounds, expected);
}

// Packs three bytes into a 24-bit number and cuts it into four 6-bit digits. "M" is 0x4D, so n =
// 0x4D0000, the digits are 19 and 16, and the result is "TQ==". Being separate from
// replay::EncodeBase64, it tests the tool's decoder without relying on the matching encoder.
std::string Base64(const std::string& bytes) {
  static const char* const kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Without the cast, a byte of 0x80 or more could be sign-extended where char is signed, and n
    // >> 18 would then index past the alphabet.
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    // Bytes past the end were left as zero in n; padding replaces the digits that would hold
    // nothing but those zeros. One byte left over gives two "=", two give one.
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

TEST(Replay, AFileLinePutsTheSaveInPlaceBeforeStartUp) {
  TempDir root;
  MakeGameRoot(root.path());
  // The second file line has no Base64 text, which stands for an empty file. The start line is
  // traced during start-up, so its numbers show that the save was in place before the game read
  // it.
  const auto r = RunReplay(root.path(), "file dat/my.dat " +
                                            Base64(testing_support::SaveFile(4321, 7)) +
                                            "\nfile dat/name.dat\nend 10\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  ASSERT_FALSE(r.Of("start").empty());
  EXPECT_EQ(r.Of("start")[0].Int("hiscore"), 4321);
  EXPECT_EQ(r.Of("start")[0].Int("play_count"), 7);
  EXPECT_EQ(testing_support::ReadFile(root.path() + "dat/name.dat"), "");
}

// The box opens at 0 and looks at the next command only. If that is a dismiss, the clock runs on
// to it with the box open, so start-up finishes at 2000 with title steps already traced. Otherwise
// the box goes at once, start-up finishes at 0, and the later dismiss finds no box and fails the
// run.
TEST(Replay, ABoxWaitsForADismissThatIsTheNextCommand) {
  struct Case {
    const char* name;
    const char* script;
    int exit_code;
    long long start_at;  // the start line's time; -1 for none expected
    bool titles_under_the_box;  // title steps before the start line
  };
  // A missing title picture opens an error box in start-up, at 0.
  const Case cases[] = {
      {"dismissed at 2000: the timers run in the box", "at 2000 dismiss\nend 2100\n", 0, 2000,
       true},
      {"the next command is no dismiss: gone at once, and the dismiss has no box",
       "at 10 key_down 40\nat 2000 dismiss\nend 2100\n", 1, 0, false},
      {"a snapshot comes first: gone at once", "at 5 snapshot s.png\nat 2000 dismiss\n", 1, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    MakeGameRoot(root.path(), {"cg/h3.jpg"});
    const auto r = RunReplay(root.path(), c.script);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.stderr_text;
    ASSERT_EQ(r.Of("message").size(), 1u);
    EXPECT_EQ(r.Of("message")[0].Int("t"), 0);
    ASSERT_EQ(r.Of("start").size(), 1u);
    EXPECT_EQ(r.Of("start")[0].Int("t"), c.start_at);
    bool under = false;
    for (const auto& l : r.lines) {
      // Title steps also follow the start line, so only those before it can show that timers ran
      // under the box.
      if (l["ev"] == "start") break;
      under = under || l["ev"] == "title";
    }
    EXPECT_EQ(under, c.titles_under_the_box);
    // This failure arises while running, not parsing: the status is 1, and the trace up to that
    // point is still there to be checked above.
    if (c.exit_code == 1) {
      EXPECT_NE(r.stderr_text.find("at 2000: \"dismiss\" with no box open"), std::string::npos)
          << r.stderr_text;
      EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1);
    }
  }
}

TEST(Replay, InputsSharingAnInstantAllRunAtItBeforeItsTimers) {
  TempDir root;
  MakeGameRoot(root.path());
  // Far more inputs at one instant than are ever queued ahead; the last
  // one starts the run, which must still begin at 100 with its tick.
  std::string script;
  for (int i = 0; i < 300; ++i) script += "at 100 key_up 40\n";
  script += "at 100 key_down 13\nend 100\n";
  const auto r = RunReplay(root.path(), script);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  ASSERT_EQ(r.Of("mode").size(), 1u);
  EXPECT_EQ(r.Of("mode")[0].Int("t"), 100);
  // Exactly one tick, at 100: the end shares that instant and does not cut off its timers, and the
  // long queue of inputs has not pushed the run's start later.
  ASSERT_EQ(r.Of("tick").size(), 1u);
  EXPECT_EQ(r.Of("tick")[0].Int("t"), 100);
}

// Valid UTF-8 passes through unescaped, while each byte that belongs to no valid character becomes
// its own U+FFFD. A truncated "\xE3\x81" therefore gives two of them, not one, and
// "\xF4\x90\x80\x80", which would be U+110000, gives four.
TEST(Trace, JsonStringsAreValidUtf8WhateverTheBytes) {
  const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"\"\\\r\n\t\x01", "\"\\\"\\\\\\r\\n\\t\\u0001\""},
      {"交響曲 \xF0\x9F\x8E\xB5 \xC3\xA9", "\"交響曲 \xF0\x9F\x8E\xB5 \xC3\xA9\""},
      {"/home/\xFF\xFEx/", "\"/home/" + kBad + kBad + "x/\""},  // Latin-1 bytes
      {"\x82\xa0", "\"" + kBad + kBad + "\""},                  // Shift-JIS
      {"\xC0\xAF", "\"" + kBad + kBad + "\""},                  // overlong '/'
      {"\xED\xA0\x80", "\"" + kBad + kBad + kBad + "\""},       // a surrogate
      {"\xF4\x90\x80\x80", "\"" + kBad + kBad + kBad + kBad + "\""},  // past U+10FFFF
      {"cut \xE3\x81", "\"cut " + kBad + kBad + "\""},
      {"\xE3\x81\x82\x80", "\"\xE3\x81\x82" + kBad + "\""},  // a stray continuation
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(replay::JsonString(in), out) << in;
}

TEST(Replay, AMessageNamingARootThatIsNoUtf8StaysUtf8) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows' names are UTF-16: one that is no UTF-8 cannot be made";
#endif
  TempDir dir;
  const std::string root = dir.path() + "r\xFF\xFE/";
  MakeGameRoot(root, {"cg/h3.jpg"});
  const auto r = RunReplay(root, "end 10\n");
  // The missing picture opens a box, but no dismiss follows, so it goes at once and the run still
  // ends normally.
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  ASSERT_EQ(r.Of("message").size(), 1u);
  const std::string text = r.Of("message")[0]["text"];
  // Two invalid bytes in the folder's name give two replacement characters, and the rest of the
  // path stays readable.
  EXPECT_NE(text.find("r\xEF\xBF\xBD\xEF\xBF\xBD/cg/h3.jpg"), std::string::npos) << text;
}

}  // namespace
