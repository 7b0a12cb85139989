#include "audio/wave_decoder.h"

#include "system/files.h"
#include "audio/pcm_convert.h"
#include "system/sdl_codecs.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace plat {

namespace {

// No sound of the game comes near these; they keep a damaged file from
// asking for gigabytes. Three minutes of output is 32 MB.
constexpr std::size_t kMaxFileBytes = 64u << 20;
constexpr std::uint64_t kMaxWaveFrames = std::uint64_t{kMixRate} * 180;

[[noreturn]] void Fail(const std::string& path, const std::string& cause) {
  throw WaveMixError(path + ": " + cause);
}

std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) |
         (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

struct PcmFormat {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
};

// The two chunks a wave needs, found in the file.
struct Chunks {
  PcmFormat fmt;
  bool have_fmt = false;
  const std::uint8_t* data = nullptr;
  std::uint64_t data_len = 0;
};

// The RIFF size field is often wrong in files written by old tools, so the
// walk trusts the file's real length instead. 64-bit offsets: a chunk
// length near 4 GiB cannot wrap around.
Chunks FindChunks(const std::string& path, const std::uint8_t* bytes,
                  std::size_t size) {
  Chunks found;
  std::uint64_t pos = 12;
  while (pos + 8 <= size && !(found.have_fmt && found.data)) {
    const std::uint8_t* id = bytes + pos;
    const std::uint64_t len = Le32(bytes + pos + 4);
    const std::uint64_t body = pos + 8;
    const bool fits = body + len <= size;
    if (std::memcmp(id, "fmt ", 4) == 0 && !found.have_fmt) {
      if (!fits) Fail(path, "truncated: the fmt chunk runs past the end of the file");
      if (len < 16)
        Fail(path, "fmt chunk of " + std::to_string(len) + " bytes is too short");
      found.fmt.tag = Le16(bytes + body);
      found.fmt.channels = Le16(bytes + body + 2);
      found.fmt.rate = Le32(bytes + body + 4);
      found.fmt.bits = Le16(bytes + body + 14);
      found.have_fmt = true;
    } else if (std::memcmp(id, "data", 4) == 0 && !found.data) {
      if (!fits)
        Fail(path, "truncated: the data chunk holds " + std::to_string(len) +
                       " bytes but only " + std::to_string(size - body) +
                       " follow");
      found.data = bytes + body;
      found.data_len = len;
    }
    if (!fits) break;  // a damaged chunk after the ones we need
    pos = body + len + (len & 1);  // chunks are padded to an even length
  }
  return found;
}

void CheckFormat(const std::string& path, const Chunks& c) {
  if (!c.have_fmt) Fail(path, "no fmt chunk");
  if (!c.data) Fail(path, "no data chunk");
  const PcmFormat& fmt = c.fmt;
  if (fmt.tag != 1)
    Fail(path, "format tag " + std::to_string(fmt.tag) +
                   " is not uncompressed PCM (tag 1)");
  if (fmt.bits != 8 && fmt.bits != 16)
    Fail(path, std::to_string(fmt.bits) +
                   " bits per sample (only 8 or 16 are played)");
  if (fmt.channels != 1 && fmt.channels != 2)
    Fail(path, std::to_string(fmt.channels) +
                   " channels (only mono or stereo are played)");
  if (fmt.rate == 0 || fmt.rate > INT_MAX)
    Fail(path, "sample rate " + std::to_string(fmt.rate) + " is out of range");
}

// Samples already in the output format are copied, those at the output
// rate converted here, and the rest by SDL's converter, which needs no
// initialised subsystem.
void Convert(const std::string& path, const PcmFormat& fmt,
             const std::uint8_t* data, std::size_t frames_in, Wave& wave) {
  if (frames_in == 0) return;
  if (fmt.rate == kMixRate && fmt.bits == 16 && fmt.channels == kMixChannels) {
    wave.samples.resize(frames_in * kMixChannels);
    for (std::size_t i = 0; i < wave.samples.size(); ++i)
      wave.samples[i] = static_cast<std::int16_t>(Le16(data + 2 * i));
    return;
  }
  if (frames_in * kMixRate / fmt.rate > kMaxWaveFrames)
    Fail(path, "too long (more than three minutes of sound)");
  if (kOwnPcmConversion && fmt.rate == kMixRate) {
    wave.samples.resize(frames_in * kMixChannels);
    ConvertPcmAtMixRate(data, frames_in, fmt.bits, fmt.channels, 0, wave.samples.data());
    return;
  }
  wave.samples = SdlConvertPcm(path, data, frames_in, fmt.bits, fmt.channels,
                               static_cast<int>(fmt.rate));
}

// The one place a wave file's bytes come from disk.
std::string ReadWaveBytes(const std::string& path) {
  try {
    return ReadRegularFile(path, kMaxFileBytes, "a sound");
  } catch (const FileError& e) {
    throw WaveMixError(e.what());
  }
}

}  // namespace

WaveHandle DecodeWave(const std::string& path, const std::uint8_t* bytes,
                      std::size_t size) {
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 ||
      std::memcmp(bytes + 8, "WAVE", 4) != 0)
    Fail(path, "not a RIFF WAVE file");
  const Chunks chunks = FindChunks(path, bytes, size);
  CheckFormat(path, chunks);

  auto wave = std::make_shared<Wave>();
  wave->path = path;
  const std::size_t frame_bytes = std::size_t{chunks.fmt.channels} * chunks.fmt.bits / 8;
  // A partial frame at the end is dropped.
  Convert(path, chunks.fmt, chunks.data,
          static_cast<std::size_t>(chunks.data_len / frame_bytes), *wave);
  return wave;
}

WaveHandle LoadWave(const std::string& path) {
  const std::string bytes = ReadWaveBytes(path);
  return DecodeWave(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace plat
