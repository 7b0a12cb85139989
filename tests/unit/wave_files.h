// RIFF WAVE files built byte by byte for the wave tests, sound or damaged.
#pragma once

#include <cstdint>
#include <vector>

namespace wave_files {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A chunk with its header; `declared` overrides the length field to make
// damaged files. Odd bodies get their pad byte.
inline Bytes Chunk(const char* id, const Bytes& body, long declared = -1) {
  Bytes b(id, id + 4);
  Put32(b, declared < 0 ? static_cast<std::uint32_t>(body.size())
                        : static_cast<std::uint32_t>(declared));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
  return b;
}

inline Bytes Fmt(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits) {
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * channels * bits / 8);
  Put16(b, channels * bits / 8);
  Put16(b, bits);
  return b;
}

inline Bytes Pcm16(const std::vector<int>& samples) {
  Bytes b;
  for (int s : samples) Put16(b, static_cast<unsigned>(s) & 0xFFFF);
  return b;
}

inline Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes body{'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b{'R', 'I', 'F', 'F'};
  Put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A plain PCM file of `pcm` as it is given.
inline Bytes PcmWave(unsigned bits, unsigned channels, std::uint32_t rate, const Bytes& pcm) {
  return Riff({Chunk("fmt ", Fmt(1, channels, rate, bits)), Chunk("data", pcm)});
}

}  // namespace wave_files
