#include "toolkit/picture.h"

#include "toolkit/bmp_decoder.h"
#include "system/files.h"
#include "system/sdl_codecs.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace plat {

namespace {

// No picture of the game comes near this; a header claiming more is damaged
// or hostile, and decoding it would ask for gigabytes.
constexpr long kMaxSide = 16384;
// Nor this many pixels (64 MB as a Bitmap): a compressed file of a few
// bytes can claim any size.
constexpr long long kMaxPixels = 4096LL * 4096;

// A file larger than this is no picture of ours; refusing it early keeps a
// stray huge file from being read into memory whole.
constexpr std::size_t kMaxFileBytes = 256L * 1024 * 1024;

using Bytes = std::vector<unsigned char>;

[[noreturn]] void Fail(const std::string& path, const std::string& cause) {
  throw PictureError(path + ": " + cause);
}

Bytes ReadWholeFile(const std::string& path) {
  std::string bytes;
  try {
    bytes = ReadRegularFile(path, kMaxFileBytes, "a picture");
  } catch (const FileError& e) {
    throw PictureError(e.what());
  }
  if (bytes.empty()) Fail(path, "empty file");
  return Bytes(bytes.begin(), bytes.end());
}

// Replaces `path` only once the new contents are wholly on disk, so a crash
// or a full disk leaves the old file as it was.
void WriteFileAtomically(const std::string& path, const Bytes& data) {
  try {
    plat::WriteFileAtomically(path, data.data(), data.size());
  } catch (const FileError& e) {
    throw PictureError(e.what());
  }
}

std::string StartsWith(const Bytes& data) {
  char text[64];
  if (data.size() >= 2) {
    std::snprintf(text, sizeof text, "starts with 0x%02x 0x%02x", data[0], data[1]);
  } else {
    std::snprintf(text, sizeof text, "starts with 0x%02x", data[0]);
  }
  return text;
}

void RequireSaveable(const std::string& path, const Bitmap& bmp) {
  if (bmp.empty()) Fail(path, "nothing to write: the picture is empty");
}

std::uint32_t LittleEndian32(const Bytes& d, std::size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

std::uint16_t LittleEndian16(const Bytes& d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

// ---------------------------------------------------------------------------
// BMP

// Checks what SDL's loader takes on trust: the size the header claims, and
// for uncompressed rows, that the file really holds all of them. SDL would
// otherwise allocate whatever the header says, or report a short file only
// as a failed read.
void CheckBmpHeader(const std::string& path, const Bytes& d) {
  if (d.size() < 2 || d[0] != 'B' || d[1] != 'M') Fail(path, "not a BMP file: " + StartsWith(d));
  // 14 bytes of file header, then the info header: its own size first.
  if (d.size() < 18) Fail(path, "truncated");
  const std::uint32_t info_size = LittleEndian32(d, 14);
  long width = 0, height = 0;
  int bits = 0;
  std::uint32_t compression = 0;
  if (info_size == 12) {  // OS/2 core header: 16-bit sizes
    if (d.size() < 26) Fail(path, "truncated");
    width = LittleEndian16(d, 18);
    height = LittleEndian16(d, 20);
    bits = LittleEndian16(d, 24);
  } else if (info_size >= 40) {
    if (d.size() < 34) Fail(path, "truncated");
    width = static_cast<std::int32_t>(LittleEndian32(d, 18));
    height = static_cast<std::int32_t>(LittleEndian32(d, 22));
    bits = LittleEndian16(d, 28);
    compression = LittleEndian32(d, 30);
  } else {
    Fail(path, "not a BMP file: unknown header size " + std::to_string(info_size));
  }
  if (height < 0) height = -height;
  if (width <= 0 || height == 0) {
    Fail(path, "bad picture size " + std::to_string(width) + " x " + std::to_string(height));
  }
  if (width > kMaxSide || height > kMaxSide ||
      static_cast<long long>(width) * height > kMaxPixels) {
    Fail(path, "picture too large: " + std::to_string(width) + " x " + std::to_string(height));
  }
  const bool plain_rows = compression == 0 /* BI_RGB */ || compression == 3 /* BI_BITFIELDS */;
  if (plain_rows && bits > 0 && bits <= 32) {
    const std::uint64_t row = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t end = LittleEndian32(d, 10) + row * static_cast<std::uint64_t>(height);
    if (end > d.size()) Fail(path, "truncated");
  }
}

// ---------------------------------------------------------------------------
// JPEG
//
// libjpeg reports a fatal error by calling error_exit, which must not return;
// we leave through longjmp back to the setjmp in the decoding function. For
// that to be sound no frame it unwinds may own an object with a destructor:
// the jobs below hold only C data, live in the caller's frame, and every C++
// object (the Bitmap, the message string) is made after the jump has landed.

struct JpegErrors {
  jpeg_error_mgr mgr;  // first, so a j_common_ptr's err can be cast back
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// A warning is not fatal to libjpeg, but the one for a short file makes it
// invent an end marker and return a picture half grey; that is a broken
// file to us. Other warnings (stray bytes before a marker) leave a usable
// picture and are ignored, as the default handler does without tracing.
void JpegEmitMessage(j_common_ptr cinfo, int msg_level) {
  if (msg_level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message, "truncated");
    std::longjmp(errors->jump, 1);
  }
  if (msg_level < 0) ++cinfo->err->num_warnings;
}

void InstallJpegErrors(JpegErrors* errors) {
  jpeg_std_error(&errors->mgr);
  errors->mgr.error_exit = JpegErrorExit;
  errors->mgr.emit_message = JpegEmitMessage;
  errors->message[0] = '\0';
}

// A progressive JPEG may hold any number of scans, each one a pass over the
// whole picture: a small file of thousands of them takes many seconds to
// decode. No real picture needs a tenth of this; libjpeg-turbo's own
// fuzzers stop at the same count.
constexpr int kMaxJpegScans = 500;

struct JpegDecodeJob {
  const unsigned char* data;
  std::size_t size;
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  jpeg_progress_mgr progress;
  bool too_large;
  int width, height, components;
  // Rows of width * components bytes, from malloc so that the jump can
  // leave it behind for the caller to free.
  unsigned char* pixels;
};

// libjpeg calls this as it goes through the input, also between scans.
void JpegCountScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message, "more than %d progressive scans",
                  kMaxJpegScans);
    std::longjmp(errors->jump, 1);
  }
}

// Returns false with job->errors.message or job->too_large set on failure;
// the caller frees job->pixels either way.
bool DecodeJpeg(JpegDecodeJob* job) {
  job->too_large = false;
  job->pixels = nullptr;
  job->cinfo.err = &job->errors.mgr;
  InstallJpegErrors(&job->errors);
  job->progress = {};
  job->progress.progress_monitor = JpegCountScans;
  if (setjmp(job->errors.jump)) {
    jpeg_destroy_decompress(&job->cinfo);
    return false;
  }
  jpeg_create_decompress(&job->cinfo);
  job->cinfo.progress = &job->progress;
  jpeg_mem_src(&job->cinfo, const_cast<unsigned char*>(job->data),
               static_cast<unsigned long>(job->size));
  jpeg_read_header(&job->cinfo, TRUE);
  if (job->cinfo.image_width > kMaxSide || job->cinfo.image_height > kMaxSide ||
      static_cast<long long>(job->cinfo.image_width) * job->cinfo.image_height > kMaxPixels) {
    job->too_large = true;
    job->width = static_cast<int>(job->cinfo.image_width);
    job->height = static_cast<int>(job->cinfo.image_height);
    jpeg_destroy_decompress(&job->cinfo);
    return false;
  }
  // Colour comes out four bytes a pixel, in our pixels' byte order, so that
  // taking it over is one masked copy; libjpeg-turbo converts to it with the
  // same arithmetic as to plain RGB.
  job->cinfo.out_color_space =
      job->cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_RGBX;
  jpeg_start_decompress(&job->cinfo);
  job->width = static_cast<int>(job->cinfo.output_width);
  job->height = static_cast<int>(job->cinfo.output_height);
  job->components = job->cinfo.output_components;
  const std::size_t stride = static_cast<std::size_t>(job->width) * job->components;
  job->pixels = static_cast<unsigned char*>(std::malloc(stride * job->height));
  if (!job->pixels) {
    std::snprintf(job->errors.message, sizeof job->errors.message, "out of memory");
    jpeg_destroy_decompress(&job->cinfo);
    return false;
  }
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    JSAMPROW row = job->pixels + stride * job->cinfo.output_scanline;
    jpeg_read_scanlines(&job->cinfo, &row, 1);
  }
  jpeg_finish_decompress(&job->cinfo);
  jpeg_destroy_decompress(&job->cinfo);
  return true;
}

struct JpegEncodeJob {
  const unsigned char* rgb;  // height rows of width * 3 bytes
  int width, height, quality;
  jpeg_compress_struct cinfo;
  JpegErrors errors;
  unsigned char* out;  // malloc'd by libjpeg; the caller frees it
  unsigned long out_size;
};

bool EncodeJpeg(JpegEncodeJob* job) {
  job->out = nullptr;
  job->out_size = 0;
  job->cinfo.err = &job->errors.mgr;
  InstallJpegErrors(&job->errors);
  if (setjmp(job->errors.jump)) {
    jpeg_destroy_compress(&job->cinfo);
    return false;
  }
  jpeg_create_compress(&job->cinfo);
  jpeg_mem_dest(&job->cinfo, &job->out, &job->out_size);
  job->cinfo.image_width = static_cast<JDIMENSION>(job->width);
  job->cinfo.image_height = static_cast<JDIMENSION>(job->height);
  job->cinfo.input_components = 3;
  job->cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&job->cinfo);
  // The integer transform gives the same bytes on every machine.
  job->cinfo.dct_method = JDCT_ISLOW;
  jpeg_set_quality(&job->cinfo, job->quality, TRUE);
  jpeg_start_compress(&job->cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(job->width) * 3;
  while (job->cinfo.next_scanline < job->cinfo.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(job->rgb) + stride * job->cinfo.next_scanline;
    jpeg_write_scanlines(&job->cinfo, &row, 1);
  }
  jpeg_finish_compress(&job->cinfo);
  jpeg_destroy_compress(&job->cinfo);
  return true;
}

// ---------------------------------------------------------------------------
// PNG: the same discipline as for libjpeg, with libpng's own jump buffer.

struct PngEncodeJob {
  const unsigned char* rgb;
  int width, height;
  char message[256];
  // Encoded bytes, grown with realloc by the write callback.
  unsigned char* out;
  std::size_t out_size, out_capacity;
};

[[noreturn]] void PngError(png_structp png, png_const_charp text) {
  auto* job = static_cast<PngEncodeJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", text);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* job = static_cast<PngEncodeJob*>(png_get_io_ptr(png));
  if (job->out_size + length > job->out_capacity) {
    std::size_t capacity = job->out_capacity ? job->out_capacity * 2 : 4096;
    while (capacity < job->out_size + length) capacity *= 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(job->out, capacity));
    if (!grown) png_error(png, "out of memory");
    job->out = grown;
    job->out_capacity = capacity;
  }
  std::memcpy(job->out + job->out_size, data, length);
  job->out_size += length;
}

void PngFlush(png_structp) {}

bool EncodePng(PngEncodeJob* job) {
  job->message[0] = '\0';
  job->out = nullptr;
  job->out_size = job->out_capacity = 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, PngError, PngWarning);
  if (!png) {
    std::snprintf(job->message, sizeof job->message, "cannot start the PNG encoder");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(job->message, sizeof job->message, "cannot start the PNG encoder");
    return false;
  }
  // png and info are not changed after this point, so they are still valid
  // when the jump lands here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, job, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(job->width),
               static_cast<png_uint_32>(job->height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(job->width) * 3;
  for (int y = 0; y < job->height; ++y) {
    png_write_row(png, job->rgb + stride * y);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

Bytes ToRgb(const Bitmap& bmp) {
  Bytes rgb(static_cast<std::size_t>(bmp.width()) * bmp.height() * 3);
  unsigned char* p = rgb.data();
  for (Color c : bmp.pixels()) {
    *p++ = RedOf(c);
    *p++ = GreenOf(c);
    *p++ = BlueOf(c);
  }
  return rgb;
}

}  // namespace

Bitmap LoadBmp(const std::string& path) {
  const Bytes data = ReadWholeFile(path);
  CheckBmpHeader(path, data);

  // Our own decoder reads the kinds the game's pictures come in; SDL's
  // loader, the rest.
  if (std::optional<Bitmap> own = DecodeBmp(path, data.data(), data.size())) return *std::move(own);
  return SdlLoadBmp(path, data.data(), data.size());
}

Bitmap LoadJpeg(const std::string& path) {
  const Bytes data = ReadWholeFile(path);
  JpegDecodeJob job{};
  job.data = data.data();
  job.size = data.size();
  const bool ok = DecodeJpeg(&job);
  struct Freer {
    unsigned char* p;
    ~Freer() { std::free(p); }
  } freer{job.pixels};
  if (!ok) {
    if (job.too_large) {
      Fail(path, "picture too large: " + std::to_string(job.width) + " x " +
                     std::to_string(job.height));
    }
    std::string cause = job.errors.message;
    // libjpeg capitalises its sentences ("Not a JPEG file: ..."); ours
    // follow a colon. An acronym at the start ("JPEG datastream") stays.
    if (cause.size() > 1 && std::isupper(static_cast<unsigned char>(cause[0])) &&
        std::islower(static_cast<unsigned char>(cause[1]))) {
      cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
    }
    Fail(path, cause);
  }

  Bitmap out(job.width, job.height);
  const unsigned char* p = job.pixels;
  for (int y = 0; y < job.height; ++y) {
    Color* row = out.Row(y);
    if (job.components == 1) {
      for (int x = 0; x < job.width; ++x) row[x] = MakeColor(p[x], p[x], p[x]);
      p += job.width;
    } else {
      // Red, green, blue and a filler byte that libjpeg sets to 0xFF.
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(row, p, static_cast<std::size_t>(job.width) * 4);
        for (int x = 0; x < job.width; ++x) row[x] &= 0x00FFFFFF;
      } else {
        for (int x = 0; x < job.width; ++x) {
          row[x] = MakeColor(p[4 * x], p[4 * x + 1], p[4 * x + 2]);
        }
      }
      p += static_cast<std::size_t>(job.width) * 4;
    }
  }
  return out;
}

void SavePng(const std::string& path, const Bitmap& bmp) {
  const std::string png = PngBytes(path, bmp);
  WriteFileAtomically(path, Bytes(png.begin(), png.end()));
}

std::string PngBytes(const std::string& path, const Bitmap& bmp) {
  RequireSaveable(path, bmp);
  const Bytes rgb = ToRgb(bmp);
  PngEncodeJob job{};
  job.rgb = rgb.data();
  job.width = bmp.width();
  job.height = bmp.height();
  const bool ok = EncodePng(&job);
  struct Freer {
    unsigned char* p;
    ~Freer() { std::free(p); }
  } freer{job.out};
  if (!ok) Fail(path, std::string("cannot encode PNG: ") + job.message);
  return std::string(reinterpret_cast<const char*>(job.out), job.out_size);
}

void SaveBmp24(const std::string& path, const Bitmap& bmp) {
  RequireSaveable(path, bmp);
  const std::uint32_t w = static_cast<std::uint32_t>(bmp.width());
  const std::uint32_t h = static_cast<std::uint32_t>(bmp.height());
  const std::uint32_t stride = (w * 3 + 3) / 4 * 4;
  const std::uint32_t image_bytes = stride * h;
  const std::uint32_t offset = 14 + 40;
  Bytes d(offset + image_bytes, 0);
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    d[at] = v & 0xFF;
    d[at + 1] = (v >> 8) & 0xFF;
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  d[0] = 'B';
  d[1] = 'M';
  put32(2, offset + image_bytes);
  put32(10, offset);
  put32(14, 40);  // BITMAPINFOHEADER
  put32(18, w);
  put32(22, h);  // positive: rows bottom-up
  put16(26, 1);  // planes
  put16(28, 24);
  put32(30, 0);  // BI_RGB
  put32(34, image_bytes);
  put32(38, 3780);  // 96 ppi, in pixels per metre
  put32(42, 3780);
  for (std::uint32_t y = 0; y < h; ++y) {
    unsigned char* row = d.data() + offset + stride * (h - 1 - y);
    const Color* src = bmp.Row(static_cast<int>(y));
    for (std::uint32_t x = 0; x < w; ++x) {
      row[3 * x] = BlueOf(src[x]);
      row[3 * x + 1] = GreenOf(src[x]);
      row[3 * x + 2] = RedOf(src[x]);
    }
  }
  WriteFileAtomically(path, d);
}

void SaveJpeg(const std::string& path, const Bitmap& bmp, int quality) {
  RequireSaveable(path, bmp);
  if (quality < 1 || quality > 100) {
    Fail(path, "JPEG quality " + std::to_string(quality) + " is outside 1..100");
  }
  const Bytes rgb = ToRgb(bmp);
  JpegEncodeJob job{};
  job.rgb = rgb.data();
  job.width = bmp.width();
  job.height = bmp.height();
  job.quality = quality;
  const bool ok = EncodeJpeg(&job);
  struct Freer {
    unsigned char* p;
    ~Freer() { std::free(p); }
  } freer{job.out};
  if (!ok) Fail(path, std::string("cannot encode JPEG: ") + job.errors.message);
  WriteFileAtomically(path, Bytes(job.out, job.out + job.out_size));
}

}  // namespace plat
