#include "toolkit/picture.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace plat {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr Color R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, W = 0xFFFFFF, K = 0x000000;
constexpr Color O = 0x3D1C18;  // a colour whose three channels all differ

Bitmap FromGrid(int w, int h, const std::vector<Color>& grid) {
  Bitmap bmp(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixel(x, y, grid[y * w + x]);
  return bmp;
}

std::vector<Color> ToGrid(const Bitmap& bmp) { return {bmp.pixels().begin(), bmp.pixels().end()}; }

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "picture_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

// Three pixels of 24 bits make 9 bytes a row, padded to 12.
TEST_F(PictureTest, Bmp24WritesPaddedBottomUpRowsAndLoadsBackExactly) {
  const Bitmap bmp = FromGrid(3, 2, {R, G, B,
                                     O, W, K});
  const std::string path = PathOf("odd.bmp");
  SaveBmp24(path, bmp);

  const Bytes file = Read(path);
  ASSERT_EQ(file.size(), 54u + 2 * 12);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(file[28], 24);  // bits per pixel
  // The first row stored is the bottom one, blue-green-red per pixel.
  const Bytes bottom(file.begin() + 54, file.begin() + 66);
  EXPECT_EQ(bottom, (Bytes{0x3D, 0x1C, 0x18, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
  const Bytes top(file.begin() + 66, file.end());
  EXPECT_EQ(top, (Bytes{0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0}));

  EXPECT_EQ(ToGrid(LoadBmp(path)), ToGrid(bmp));
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// BMP header: "BM", file size, reserved, pixel offset, then a 40-byte info
// header. Only the fields a loader reads are filled in.
Bytes BmpHeader(int w, int h, int bits, int palette_entries, std::size_t pixel_bytes) {
  const std::uint32_t offset = 54 + 4 * palette_entries;
  const std::uint32_t size = offset + static_cast<std::uint32_t>(pixel_bytes);
  Bytes d(54, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = (v >> (8 * i)) & 0xFF;
  };
  d[0] = 'B';
  d[1] = 'M';
  put32(2, size);
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  d[26] = 1;
  d[28] = static_cast<unsigned char>(bits);
  put32(46, static_cast<std::uint32_t>(palette_entries));
  return d;
}

TEST_F(PictureTest, BmpOfOtherDepthsLoadsAsPlainColours) {
  struct Case {
    const char* name;
    Bytes file;
    int w, h;
    std::vector<Color> expected;
  };
  std::vector<Case> cases;
  {
    // 32 bits, rows top-down (negative height), with an alpha byte that the
    // game's 24-bit pictures have no use for.
    Bytes d = BmpHeader(2, -2, 32, 0, 16);
    const Bytes px = {0x00, 0x00, 0xFF, 0x80,  0x3D, 0x1C, 0x18, 0xFF,
                      0xFF, 0xFF, 0xFF, 0x00,  0x00, 0xFF, 0x00, 0x10};
    d.insert(d.end(), px.begin(), px.end());
    cases.push_back({"alpha_topdown.bmp", d, 2, 2, {R, O,
                                                    W, G}});
  }
  {
    // 8 bits with a three-colour palette, bottom-up, rows padded to 4.
    Bytes d = BmpHeader(3, 2, 8, 3, 8);
    const Bytes palette = {0xFF, 0x00, 0x00, 0,  0x3D, 0x1C, 0x18, 0,  0x00, 0x00, 0x00, 0};
    const Bytes px = {2, 1, 0, 0,   // bottom row
                      0, 0, 1, 0};  // top row
    d.insert(d.end(), palette.begin(), palette.end());
    d.insert(d.end(), px.begin(), px.end());
    cases.push_back({"palette.bmp", d, 3, 2, {B, B, O,
                                              K, O, B}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap got = LoadBmp(Write(c.name, c.file));
    ASSERT_EQ(got.width(), c.w);
    ASSERT_EQ(got.height(), c.h);
    EXPECT_EQ(ToGrid(got), c.expected);
  }
}

// Four flat quadrants: after JPEG's loss each stays close to its colour,
// away from the edges where the blocks meet.
TEST_F(PictureTest, JpegRoundTripKeepsColoursAndIsDeterministic) {
  const int n = 32;
  Bitmap bmp(n, n);
  const Color quadrant[4] = {R, G, O, W};
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) bmp.SetPixel(x, y, quadrant[(y >= n / 2) * 2 + (x >= n / 2)]);

  const std::string a = PathOf("a.jpg"), b = PathOf("b.jpg");
  SaveJpeg(a, bmp, 95);
  SaveJpeg(b, bmp, 95);
  EXPECT_EQ(Read(a), Read(b));
  EXPECT_FALSE(fs::exists(a + ".tmp"));

  const Bitmap got = LoadJpeg(a);
  ASSERT_EQ(got.width(), n);
  ASSERT_EQ(got.height(), n);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (x % 16 < 4 || x % 16 >= 12 || y % 16 < 4 || y % 16 >= 12) continue;
      const Color want = bmp.Pixel(x, y), have = got.Pixel(x, y);
      EXPECT_NEAR(RedOf(have), RedOf(want), 12) << x << "," << y;
      EXPECT_NEAR(GreenOf(have), GreenOf(want), 12) << x << "," << y;
      EXPECT_NEAR(BlueOf(have), BlueOf(want), 12) << x << "," << y;
      EXPECT_EQ(have >> 24, 0u);
    }
  }
}

// A one-channel JPEG of `gray` (w x h), made straight with libjpeg since the
// game never writes one. Progressive, it is written in libjpeg's own scan
// script, whose number of scans goes to `scans`.
Bytes GrayJpeg(int w, int h, const unsigned char* gray, bool progressive, int quality,
               int* scans = nullptr) {
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  if (scans) *scans = cinfo.num_scans;
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < h; ++y) {
    JSAMPROW row = const_cast<unsigned char*>(gray) + y * w;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes file(out, out + out_size);
  free(out);
  return file;
}

// The loader spreads a one-channel JPEG's grey over all three channels.
TEST_F(PictureTest, GrayscaleJpegLoadsAsGrey) {
  const int w = 16, h = 8;
  unsigned char gray[w * h];
  for (int i = 0; i < w * h; ++i) gray[i] = i % w < 8 ? 0x40 : 0xC0;
  const std::string path = Write("gray.jpg", GrayJpeg(w, h, gray, false, 100));

  const Bitmap got = LoadJpeg(path);
  ASSERT_EQ(got.width(), w);
  ASSERT_EQ(got.height(), h);
  for (int x : {2, 13}) {
    const Color c = got.Pixel(x, 4);
    EXPECT_EQ(RedOf(c), GreenOf(c));
    EXPECT_EQ(GreenOf(c), BlueOf(c));
    EXPECT_NEAR(RedOf(c), x < 8 ? 0x40 : 0xC0, 4);
  }
}

// A progressive JPEG whose last scan is repeated until it has `scans` in
// all, as a hostile file does: libjpeg writes only sound scripts, and its
// decoder takes a repeated scan with a warning. Entropy-coded data holds no
// bare 0xFF DA, so the last SOS marker starts the last scan, which runs to
// the EOI marker.
Bytes JpegWithScans(int scans) {
  const int w = 64, h = 64;
  std::vector<unsigned char> gray(w * h);
  for (int i = 0; i < w * h; ++i) gray[i] = static_cast<unsigned char>(i * 7);
  int own_scans = 0;
  // 75 is libjpeg's default quality.
  const Bytes file = GrayJpeg(w, h, gray.data(), true, 75, &own_scans);

  std::size_t last_sos = 0;
  for (std::size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) last_sos = i;
  }
  const Bytes scan(file.begin() + last_sos, file.end() - 2);  // without EOI
  Bytes hostile(file.begin(), file.end() - 2);
  for (int n = own_scans; n < scans; ++n) hostile.insert(hostile.end(), scan.begin(), scan.end());
  hostile.push_back(0xFF);
  hostile.push_back(0xD9);
  return hostile;
}

TEST_F(PictureTest, JpegOfEndlessScansIsRefused) {
  // Below the cap a picture of many scans loads as before.
  const Bitmap fine = LoadJpeg(Write("fine.jpg", JpegWithScans(400)));
  EXPECT_EQ(fine.width(), 64);
  for (int scans : {501, 10000}) {
    const std::string path = Write("scans.jpg", JpegWithScans(scans));
    try {
      LoadJpeg(path);
      ADD_FAILURE() << scans << " scans loaded";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("more than 500 progressive scans"), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(PictureTest, PngHoldsTheExactPixels) {
  const Bitmap bmp = FromGrid(3, 2, {R, G, B,
                                     O, W, K});
  const std::string path = PathOf("shot.png");
  SavePng(path, bmp);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  image.format = PNG_FORMAT_RGB;
  ASSERT_EQ(image.width, 3u);
  ASSERT_EQ(image.height, 2u);
  Bytes rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(rgb, (Bytes{0xFF, 0, 0,  0, 0xFF, 0,  0, 0, 0xFF,
                        0x18, 0x1C, 0x3D,  0xFF, 0xFF, 0xFF,  0, 0, 0}));
}

// The bytes of a valid file with its size fields rewritten to 20000 x 20000.
Bytes WithHugeSize(Bytes file, bool jpeg) {
  if (!jpeg) {
    for (std::size_t at : {18u, 22u}) {
      file[at] = 20000 & 0xFF;
      file[at + 1] = 20000 >> 8;
      file[at + 2] = file[at + 3] = 0;
    }
    return file;
  }
  // SOF0: FF C0, length (2), precision (1), height (2), width (2), big-endian.
  for (std::size_t i = 0; i + 8 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      file[i + 5] = file[i + 7] = 20000 >> 8;
      file[i + 6] = file[i + 8] = 20000 & 0xFF;
      break;
    }
  }
  return file;
}

TEST_F(PictureTest, BadFilesGiveAnErrorNamingTheFileAndCause) {
  Bitmap good(8, 8, O);
  SaveBmp24(PathOf("good.bmp"), good);
  SaveJpeg(PathOf("good.jpg"), good, 90);
  const Bytes bmp = Read(PathOf("good.bmp"));
  const Bytes jpg = Read(PathOf("good.jpg"));
  fs::create_directory(PathOf("dir.bmp"));
  fs::create_directory(PathOf("dir.jpg"));
  const std::string text = "this is no picture at all\n";

  struct Case {
    const char* file;
    bool jpeg;
    Bytes contents;  // written unless the case is about a missing file or folder
    bool write;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"missing.bmp", false, {}, false, "cannot open: No such file or directory"},
      {"missing.jpg", true, {}, false, "cannot open: No such file or directory"},
      {"dir.bmp", false, {}, false, "cannot open: Is a directory"},
      {"dir.jpg", true, {}, false, "cannot open: Is a directory"},
      {"empty.bmp", false, {}, true, "empty file"},
      {"empty.jpg", true, {}, true, "empty file"},
      {"garbage.bmp", false, Bytes(text.begin(), text.end()), true,
       "not a BMP file: starts with 0x74 0x68"},
      {"garbage.jpg", true, Bytes(text.begin(), text.end()), true,
       "not a JPEG file: starts with 0x74 0x68"},
      {"short.bmp", false, Bytes(bmp.begin(), bmp.begin() + bmp.size() / 2), true, "truncated"},
      {"short.jpg", true, Bytes(jpg.begin(), jpg.begin() + jpg.size() / 2), true, "truncated"},
      {"header_only.jpg", true, Bytes(jpg.begin(), jpg.begin() + 30), true, "truncated"},
      {"huge.bmp", false, WithHugeSize(bmp, false), true, "picture too large: 20000 x 20000"},
      {"huge.jpg", true, WithHugeSize(jpg, true), true, "picture too large: 20000 x 20000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = c.write ? Write(c.file, c.contents) : PathOf(c.file);
    try {
      if (c.jpeg) {
        LoadJpeg(path);
      } else {
        LoadBmp(path);
      }
      ADD_FAILURE() << "loaded without an error";
    } catch (const PictureError& e) {
      EXPECT_EQ(std::string(e.what()), path + ": " + c.cause);
    }
  }
}

TEST_F(PictureTest, WritersReportTheFileTheyCouldNotWrite) {
  const Bitmap bmp(4, 4, O);
  const std::string nowhere = PathOf("no_such_folder/shot");
  using Writer = void (*)(const std::string&, const Bitmap&);
  const Writer writers[] = {
      SavePng, SaveBmp24, [](const std::string& p, const Bitmap& b) { SaveJpeg(p, b, 90); }};
  for (const Writer write : writers) {
    try {
      write(nowhere, bmp);
      ADD_FAILURE() << "wrote into a missing folder";
    } catch (const PictureError& e) {
      EXPECT_EQ(std::string(e.what()), nowhere + ": no such folder");
    }
    EXPECT_THROW(write(PathOf("empty"), Bitmap()), PictureError);
  }
  EXPECT_THROW(SaveJpeg(PathOf("q.jpg"), bmp, 0), PictureError);

  // A new picture replaces an old one whole.
  const std::string path = PathOf("shot.bmp");
  SaveBmp24(path, Bitmap(2, 2, W));
  SaveBmp24(path, bmp);
  EXPECT_EQ(ToGrid(LoadBmp(path)), ToGrid(bmp));
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

}  // namespace
}  // namespace plat
