// Writes the seed corpora of the fuzz targets: small valid files and a few
// edge cases of each kind, made with the game's own writers where it has one.
//
//   fuzz_make_corpus OUT_DIR    (OUT_DIR/<target>/ is filled)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "toolkit/bitmap.h"
#include "toolkit/encoding.h"
#include "toolkit/picture.h"

namespace fs = std::filesystem;

namespace {

// Set once in main before the first Put, which builds its paths from it.
std::string out_dir;

// Creates the target's directory on demand and replaces a file of the same name. Binary mode keeps
// line ends and zero bytes as given, and the temporary stream is flushed and closed at the end of
// its statement.
void Put(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(out_dir + "/" + target);
  std::ofstream(out_dir + "/" + target + "/" + name, std::ios::binary) << bytes;
}

// Brings a picture written to the scratch directory back as bytes for Put, since the picture
// writers are given a path. A file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Low byte first, with bits above 16 dropped: 0x1234 becomes 34 12.
void Le16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void Le32(std::string& s, unsigned v) {
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}

plat::Bitmap Pattern(int w, int h) {
  plat::Bitmap b(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, plat::MakeColor(x * 40, y * 60, (x ^ y) * 90));
  return b;
}

// A RIFF WAVE with the given format and `frames` frames of a ramp; `extra`
// is a chunk put between fmt and data.
std::string Wave(int tag, int channels, unsigned rate, int bits, int frames,
                 const std::string& extra = "") {
  std::string data;
  // Counts samples, not frames, so stereo values interleave. 8-bit samples are unsigned around 128
  // (128 to 227), wider ones signed (-10000 to 9999).
  for (int i = 0; i < frames * channels; ++i) {
    if (bits == 8) data += static_cast<char>(128 + (i * 7) % 100);
    else Le16(data, static_cast<unsigned>((i * 977) % 20000 - 10000) & 0xFFFF);
  }
  std::string w = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: "WAVE" 4, fmt chunk 24, extra, data header 8,
  // data. 40 mono 8-bit frames give 76 in a file of 84 bytes.
  Le32(w, static_cast<unsigned>(4 + 24 + extra.size() + 8 + data.size()));
  w += "WAVEfmt ";
  Le32(w, 16);
  Le16(w, static_cast<unsigned>(tag));
  Le16(w, static_cast<unsigned>(channels));
  Le32(w, rate);
  // 44100 Hz, 16-bit stereo gives 176400 bytes a second and 4 a frame. With 4 bits mono the
  // integer division makes both fields 0.
  Le32(w, rate * static_cast<unsigned>(channels * bits / 8));
  Le16(w, static_cast<unsigned>(channels * bits / 8));
  Le16(w, static_cast<unsigned>(bits));
  w += extra;
  w += "data";
  Le32(w, static_cast<unsigned>(data.size()));
  return w + data;
}

// An 8-bit paletted BMP, rows top-down (negative height), two colours.
std::string PalettedBmp() {
  // Three one-byte pixels are padded to the 4-byte row BMP requires.
  const int w = 3, h = 2, stride = 4;
  std::string d = "BM";
  Le32(d, 14 + 40 + 8 + stride * h);
  Le32(d, 0);
  Le32(d, 14 + 40 + 8);
  Le32(d, 40);
  Le32(d, w);
  // -2 wraps to 0xFFFFFFFE, which reads back as a signed -2.
  Le32(d, static_cast<unsigned>(-h));
  Le16(d, 1);
  Le16(d, 8);
  Le32(d, 0);
  Le32(d, stride * h);
  Le32(d, 3780);
  Le32(d, 3780);
  Le32(d, 2);
  Le32(d, 0);
  Le32(d, 0x00000000);  // palette: black, then orange
  Le32(d, 0x0000A0FF);
  // The explicit length keeps the zero bytes, which would otherwise end the string at once.
  d += std::string("\0\1\0\0\1\1\0\0", 8);
  return d;
}

// The OS/2 form: a 12-byte core header, 24 bits, 2 x 2.
std::string CoreHeaderBmp() {
  std::string d = "BM";
  Le32(d, 14 + 12 + 8 * 2);
  Le32(d, 0);
  Le32(d, 14 + 12);
  Le32(d, 12);
  Le16(d, 2);
  Le16(d, 2);
  Le16(d, 1);
  Le16(d, 24);
  // Two 3-byte pixels plus 2 bytes of padding make each 8-byte row; the bottom row comes first.
  d += std::string("\xff\0\0\0\xff\0\0\0", 8);
  d += std::string("\0\0\xff\xff\xff\xff\0\0", 8);
  return d;
}

std::string SaveLines(const std::string& name_cp932, int hiscore, int play_count) {
  std::string s;
  for (int line = 1; line <= 19; ++line) {
    if (line == 3) s += name_cp932;
    else if (line == 18) s += std::to_string(hiscore);
    else if (line == 19) s += std::to_string(play_count);
    else s += std::to_string(line * 3 - 20);
    s += "\r\n";
  }
  return s;
}

std::string NameList(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) s += plat::Utf8ToCp932("名前" + std::to_string(i)) + "\r\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_corpus OUT_DIR\n");
    return 2;
  }
  out_dir = argv[1];
  const std::string scratch = out_dir + "/.scratch";
  fs::create_directories(scratch);

  plat::SaveBmp24(scratch + "/a.bmp", Pattern(5, 3));  // rows padded to 16 bytes
  Put("fuzz_bmp", "rgb24_5x3.bmp", Slurp(scratch + "/a.bmp"));
  plat::SaveBmp24(scratch + "/b.bmp", Pattern(1, 1));
  Put("fuzz_bmp", "rgb24_1x1.bmp", Slurp(scratch + "/b.bmp"));
  Put("fuzz_bmp", "pal8_topdown.bmp", PalettedBmp());
  Put("fuzz_bmp", "core_header.bmp", CoreHeaderBmp());

  plat::SaveJpeg(scratch + "/a.jpg", Pattern(8, 8), 75);
  Put("fuzz_jpeg", "rgb_8x8_q75.jpg", Slurp(scratch + "/a.jpg"));
  plat::SaveJpeg(scratch + "/b.jpg", Pattern(17, 9), 10);  // partial blocks
  Put("fuzz_jpeg", "rgb_17x9_q10.jpg", Slurp(scratch + "/b.jpg"));
  plat::SaveJpeg(scratch + "/c.jpg", Pattern(1, 1), 100);
  Put("fuzz_jpeg", "rgb_1x1_q100.jpg", Slurp(scratch + "/c.jpg"));

  Put("fuzz_wave", "pcm8_mono_8000.wav", Wave(1, 1, 8000, 8, 40));
  Put("fuzz_wave", "pcm16_stereo_44100.wav", Wave(1, 2, 44100, 16, 40));
  std::string list_chunk = "LIST";
  // The size counts "INFOx" but not the pad byte, so a reader must step over 6 bytes to reach the
  // data chunk.
  Le32(list_chunk, 5);
  list_chunk += std::string("INFOx\0", 6);  // odd length, padded
  Put("fuzz_wave", "pcm16_mono_22050_list.wav", Wave(1, 1, 22050, 16, 30, list_chunk));
  Put("fuzz_wave", "adpcm_refused.wav", Wave(2, 1, 22050, 4, 8));
  // The 9 frames fill 18 bytes; the added byte lies beyond both declared sizes.
  Put("fuzz_wave", "pcm8_stereo_11025_odd.wav", Wave(1, 2, 11025, 8, 9) + "\x7f");

  const std::string sep("\0\0", 2);
  const std::string name = plat::Utf8ToCp932("交響曲１２番");
  Put("fuzz_save_data", "full.txt", SaveLines(name, 31415, 27) + sep + NameList(255));
  Put("fuzz_save_data", "short_lists.txt", SaveLines(name, -5, 1).substr(0, 60) + sep + NameList(10));
  // The last literal is split because the "a" of "after" would otherwise be read as part of the
  // hex escape.
  Put("fuzz_save_data", "edge_lines.txt",
      "12 abc\r\n  -5\r\n\r\n\r\n7\r\n2147483647\r\n-2147483648\r\n\tx\r\n" + sep +
          "a\nb\r\n\r\nlast\x1a" "after");
  Put("fuzz_save_data", "not_a_number.txt", "1\r\n12abc\r\n" + sep + NameList(2));
  // Has no separator at all, unlike the other save seeds.
  Put("fuzz_save_data", "no_name_list.txt", SaveLines("ASCII name", 100, 2));

  Put("fuzz_script", "example.txt",
      "seed 12345\n"
      "at 100 key_down 13     # start a run from the title screen\n"
      "at 400 key_down 40     # hold Down\n"
      "at 900 key_up 40\n"
      "at 2000 snapshot run.png\n"
      "end 3000\n");
  Put("fuzz_script", "every_command.txt",
      "# all commands\n\n"
      "seed 4294967295\n"
      "at 0 press Label2\n"
      "at 0 press story_l right\n"
      "at 30 press_at 10 -5 middle\n"
      "at 60 key_down 37\n"
      "at 60 key_up 37\n"
      "at 90 close\n"
      "end 90\n");
  // The second time is earlier than the first.
  Put("fuzz_script", "bad_time.txt", "at 50 key_down 13\nat 40 key_up 13\n");

  // Must come last, as the Slurp calls above read from here.
  fs::remove_all(scratch);
  return 0;
}
