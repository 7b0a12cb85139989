/*
 * Checks how RIFF WAVE bytes become 16-bit stereo samples at 44100 Hz, and how unusable ones are
 * refused. Files are put together from the chunk helpers, written into a folder of the test's own
 * and loaded by path; the last test passes its bytes to the decoder from memory. A refusal has to
 * be a WaveMixError whose text starts with the file's name. The tests catch that type alone, so
 * any other exception fails them.
 */
#include "audio/wave_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "wave_files.h"

namespace fs = std::filesystem;
using plat::WaveHandle;
using plat::WaveMix;
using plat::WaveMixError;

using namespace wave_files;

struct WaveFiles : ::testing::Test {
  void SetUp() override {
    // Process id and test name keep test processes that run side by side out of each other's
    // files.
    dir = fs::temp_directory_path() /
          ("driftelle-mixer-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the caller loads the path.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  fs::path dir;
};

TEST_F(WaveFiles, BadFilesFailNamingTheFileAndTheCause) {
  const Bytes pcm = Pcm16({1, 2, 3, 4});
  struct Case {
    const char* name;
    Bytes bytes;
    const char* cause;
  };
  // Fmt takes tag, channels, rate and bits in that order. In truncated.wav the four samples make 8
  // bytes while the length field declares 1000, which gives both numbers of the expected message.
  const std::vector<Case> cases = {
      {"adpcm.wav", Riff({Chunk("fmt ", Fmt(2, 1, 22050, 4)), Chunk("data", pcm)}),
       "format tag 2 is not uncompressed PCM"},
      {"float.wav", Riff({Chunk("fmt ", Fmt(3, 2, 44100, 32)), Chunk("data", pcm)}),
       "format tag 3 is not uncompressed PCM"},
      {"24bit.wav", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 24)), Chunk("data", pcm)}),
       "24 bits per sample"},
      {"six.wav", Riff({Chunk("fmt ", Fmt(1, 6, 44100, 16)), Chunk("data", pcm)}),
       "6 channels"},
      {"norate.wav", Riff({Chunk("fmt ", Fmt(1, 2, 0, 16)), Chunk("data", pcm)}),
       "sample rate 0"},
      {"truncated.wav", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 16)), Chunk("data", pcm, 1000)}),
       "truncated: the data chunk holds 1000 bytes but only 8 follow"},
      {"nodata.wav", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 16)), Chunk("LIST", {1, 2, 3})}),
       "no data chunk"},
      {"nofmt.wav", Riff({Chunk("data", pcm)}), "no fmt chunk"},
      {"garbage.wav", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'a', 'v', 'e', ' ', 'f', 'i', 'l', 'e'},
       "not a RIFF WAVE file"},
      {"empty.wav", Bytes{}, "not a RIFF WAVE file"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    try {
      plat::LoadWave(path);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const WaveMixError& e) {
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix: the message may say more after the cause.
      EXPECT_EQ(std::string(e.what()).rfind(path + ": " + c.cause, 0), 0u) << e.what();
    }
  }
  // A path that cannot be read as a file fails in the same form when opened through the mixer. The
  // folder itself serves as the second such path.
  for (const auto& [path, cause] : {std::pair{(dir / "missing.wav").string(), "cannot open"},
                                    std::pair{dir.string(), "cannot open: Is a directory"}}) {
    try {
      WaveMix().OpenWave(path);
      ADD_FAILURE() << path << " opened";
    } catch (const WaveMixError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path + ": " + cause, 0), 0u) << e.what();
    }
  }
}

TEST_F(WaveFiles, ChunkWalkSkipsOtherChunksAndTheirPadding) {
  // An odd LIST chunk before fmt (one pad byte), a fmt with an extension
  // size field, and a partial frame at the end of data.
  Bytes fmt = Fmt(1, 2, 44100, 16);
  // Lengthens the fmt body from 16 to 18 bytes, so a reader that assumes 16 would look for the
  // next chunk header two bytes early.
  Put16(fmt, 0);
  Bytes data = Pcm16({100, -100, 32767, -32768, 7, 8});
  // Makes the body 13 bytes: three frames of 4 and one byte over, which must not show up as a
  // sample. The odd length also brings a pad byte before the junk chunk.
  data.push_back(0x55);
  const Bytes file = Riff({Chunk("LIST", {'a', 'b', 'c'}), Chunk("fmt ", fmt),
                           Chunk("data", data), Chunk("junk", {9})});
  WaveHandle w = plat::LoadWave(Write("walk.wav", file));
  EXPECT_EQ(w->path, (dir / "walk.wav").string());
  EXPECT_EQ(w->samples, (std::vector<std::int16_t>{100, -100, 32767, -32768, 7, 8}));
}

TEST_F(WaveFiles, EightBitMonoAndOtherRatesAreConvertedToTheOutputFormat) {
  // 8-bit samples are unsigned around 128; mono goes to both sides.
  const Bytes u8{128, 255, 0, 192};
  WaveHandle w8 = plat::LoadWave(
      Write("u8.wav", Riff({Chunk("fmt ", Fmt(1, 1, 44100, 8)), Chunk("data", u8)})));
  ASSERT_EQ(w8->frames(), 4u);
  // Each value is (byte - 128) * 256, so 192 gives 64 * 256 = 16384. The tolerance of 256 below is
  // one 8-bit step.
  const int want8[] = {0, 127 * 256, -128 * 256, 64 * 256};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(w8->samples[2 * i], want8[i], 256) << i;
    EXPECT_EQ(w8->samples[2 * i], w8->samples[2 * i + 1]) << i;
  }

  WaveHandle mono = plat::LoadWave(Write(
      "mono.wav", Riff({Chunk("fmt ", Fmt(1, 1, 44100, 16)), Chunk("data", Pcm16({-5000, 12000}))})));
  // SDL converts through floats: a sample may move by one step.
  ASSERT_EQ(mono->frames(), 2u);
  const int want_mono[] = {-5000, -5000, 12000, 12000};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(mono->samples[i], want_mono[i], 1) << i;

  // A steady tone at half the rate lasts as long and keeps its level.
  std::vector<int> steady;
  // 2205 frames at 22050 Hz last a tenth of a second, which is 4410 frames at 44100 Hz.
  for (int i = 0; i < 2205; ++i) steady.insert(steady.end(), {10000, -4000});
  WaveHandle half = plat::LoadWave(
      Write("22k.wav", Riff({Chunk("fmt ", Fmt(1, 2, 22050, 16)), Chunk("data", Pcm16(steady))})));
  EXPECT_EQ(half->frames(), 4410u);
  // Stays well inside the 4410 frames, since resampling may disturb the level near the two ends.
  // Left is at 2 * i and right at 2 * i + 1.
  for (std::size_t i = 1000; i < 3000; i += 97) {
    EXPECT_NEAR(half->samples[2 * i], 10000, 200) << i;
    EXPECT_NEAR(half->samples[2 * i + 1], -4000, 200) << i;
  }
}

TEST(DecodeWave, NoFileContentCrashesIt) {
  // Every prefix of a good file, and the good file with bytes changed at
  // random: each either loads or fails with a WaveMixError.
  std::vector<int> samples;
  for (int i = 0; i < 64; ++i) samples.push_back(i * 300 - 9000);
  const Bytes good = Riff({Chunk("LIST", {'x'}), Chunk("fmt ", Fmt(1, 1, 11025, 16)),
                           Chunk("data", Pcm16(samples))});
  auto decode = [](const Bytes& b) {
    try {
      plat::WaveHandle w = plat::DecodeWave("fuzz.wav", b.data(), b.size());
      // Output is interleaved stereo, so an odd count would mean half a frame.
      EXPECT_EQ(w->samples.size() % 2, 0u);
    } catch (const WaveMixError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("fuzz.wav: ", 0), 0u) << e.what();
    }
  };
  // Runs from the empty prefix up to and including the whole file.
  for (std::size_t n = 0; n <= good.size(); ++n) decode(Bytes(good.begin(), good.begin() + n));
  std::mt19937 rng(1234);
  for (int round = 0; round < 2000; ++round) {
    Bytes b = good;
    // The first 60 bytes are the RIFF header (12), LIST (10), fmt (24), the data header (8) and
    // three samples, so the changes fall mostly on tags and lengths. The fixed seed repeats the
    // same files on every run.
    for (int k = 0; k < 3; ++k) b[rng() % 60] = static_cast<std::uint8_t>(rng());
    decode(b);
  }
}
