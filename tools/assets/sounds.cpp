#include "sounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace assets {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kRate = kSoundRate;

// -1 dBFS: loud, with a little room so that no sample sits on the rail.
constexpr double kPeak = 0.891 * 32767.0;

// Fades at the two ends, long enough that the first and last samples come
// in and go out of silence without a click. The fade-out takes at least
// the last eighth of a sound, so the long ones ring out instead of stopping.
constexpr double kFadeIn = 0.0015;  // seconds
constexpr double kFadeOut = 0.012;
constexpr double kFadeOutShare = 0.125;

using Track = std::vector<double>;

Track Silence(double seconds) { return Track(static_cast<std::size_t>(seconds * kRate), 0.0); }

// A fixed-seed xorshift, so the explosion's noise is the same every build.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double Next() {  // uniform in [-1, 1)
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

// A struck note: a few partials (ratio to the fundamental, level, decay
// time in seconds) with a short attack; the phase is kept per partial, so
// a vibrato or glide stays continuous.
struct Partial {
  double ratio, level, decay;
};

void AddNote(Track& t, double start, double length, double freq,
             std::initializer_list<Partial> partials, double level, double attack = 0.003,
             double vibrato_depth = 0.0, double glide = 0.0) {
  const auto first = static_cast<std::size_t>(start * kRate);
  const auto count = static_cast<std::size_t>(length * kRate);
  std::vector<double> phase(partials.size(), 0.0);
  for (std::size_t i = 0; i < count && first + i < t.size(); ++i) {
    const double s = i / kRate;
    // The vibrato eases in, as a player's would on a held note.
    const double vib = vibrato_depth * std::min(1.0, s / 0.25) * std::sin(kTwoPi * 5.5 * s);
    const double f = freq * (1.0 + vib) * (1.0 + glide * std::min(1.0, s / length));
    const double env = std::min(1.0, s / attack);
    // The last 8 ms of a note fade out, so notes cut short do not click.
    const double tail = std::min(1.0, (length - s) / 0.008);
    double v = 0.0;
    std::size_t k = 0;
    for (const Partial& p : partials) {
      phase[k] += kTwoPi * f * p.ratio / kRate;
      v += p.level * std::exp(-s / p.decay) * std::sin(phase[k]);
      ++k;
    }
    t[first + i] += level * env * tail * v;
  }
}

// Fades both ends, scales the track to the common peak and rounds to
// 16 bits.
std::vector<std::int16_t> Finish(Track t) {
  const double n = static_cast<double>(t.size());
  const double fade_out = std::max(kFadeOut, kFadeOutShare * n / kRate);
  double peak = 0.0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double in = std::min(1.0, (i / kRate) / kFadeIn);
    const double left = (n - 1 - i) / kRate;
    const double out =
        left >= fade_out ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * left / fade_out);
    t[i] *= in * out;
    peak = std::max(peak, std::abs(t[i]));
  }
  const double gain = peak > 0.0 ? kPeak / peak : 0.0;
  std::vector<std::int16_t> samples(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(std::clamp(std::round(t[i] * gain), -32767.0, 32767.0));
  }
  return samples;
}

// 1.wav: a soft wooden tick, 60 ms: a damped mid tone over a very short
// breath of filtered noise.
Track Click() {
  Track t = Silence(0.06);
  Noise noise(0x1C11C4u);
  double low = 0.0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double s = i / kRate;
    low += 0.35 * (noise.Next() - low);  // one pole at about 3 kHz
    t[i] = 0.55 * std::exp(-s / 0.007) * std::sin(kTwoPi * 1250.0 * s) +
           0.45 * std::exp(-s / 0.014) * std::sin(kTwoPi * 430.0 * s) +
           0.5 * std::exp(-s / 0.0015) * low;
  }
  return t;
}

// Bell-like partials: octave and twelfth plus one slightly sharp upper
// partial that gives the shimmer.
const std::initializer_list<Partial> kBell = {
    {1.0, 1.0, 0.45}, {2.0, 0.35, 0.25}, {3.0, 0.12, 0.15}, {4.17, 0.07, 0.08}};

// start.wav: a rising chime, 1.4 s: A major climbing from E5 to A6, each
// note struck a little after the last and left to ring.
Track StartChime() {
  Track t = Silence(1.4);
  const double notes[] = {659.26, 880.00, 1108.73, 1318.51, 1760.00};
  for (int k = 0; k < 5; ++k) {
    const double start = 0.085 * k;
    AddNote(t, start, 1.4 - start, notes[k], kBell, k == 4 ? 0.9 : 0.6);
  }
  return t;
}

// A soft square: odd harmonics, quickly damped at the top.
const std::initializer_list<Partial> kBlip = {
    {1.0, 1.0, 0.2}, {3.0, 0.3, 0.06}, {5.0, 0.15, 0.04}, {7.0, 0.07, 0.03}};

// up.wav: a bright two-step blip, 0.2 s: B5 then E6, the second gliding a
// little upwards.
Track PickupBlip() {
  Track t = Silence(0.2);
  AddNote(t, 0.0, 0.055, 987.77, kBlip, 0.8, 0.002);
  AddNote(t, 0.05, 0.15, 1318.51, kBlip, 0.9, 0.002, 0.0, 0.06);
  return t;
}

// Brass-like: a full row of harmonics falling off as 1/n, the upper ones
// dying sooner, so each note starts bright and mellows.
const std::initializer_list<Partial> kBrass = {
    {1.0, 1.0, 2.0},   {2.0, 0.5, 1.2},  {3.0, 0.33, 0.8}, {4.0, 0.25, 0.5},
    {5.0, 0.2, 0.35}, {6.0, 0.16, 0.25}, {7.0, 0.12, 0.2}, {8.0, 0.1, 0.15}};

// up2.wav: the bonus fanfare, 1.7 s: a quick climb G5 C6 E6 G6, then the
// C major chord held with vibrato, and bells sparkling over it.
Track BonusFanfare() {
  Track t = Silence(1.7);
  const double climb[] = {783.99, 1046.50, 1318.51, 1567.98};
  for (int k = 0; k < 4; ++k) AddNote(t, 0.09 * k, 0.1, climb[k], kBrass, 0.5, 0.006);
  const double chord[] = {523.25, 659.26, 783.99, 1046.50};
  for (double f : chord) AddNote(t, 0.36, 1.34, f, kBrass, 0.3, 0.02, 0.004);
  const double sparkle[] = {2093.00, 2637.02, 3135.96, 4186.01};
  for (int k = 0; k < 4; ++k) AddNote(t, 0.42 + 0.11 * k, 1.2 - 0.11 * k, sparkle[k], kBell, 0.16);
  return t;
}

// baku.wav: the explosion, 0.95 s: white noise through two one-pole
// low-passes whose corner falls from 5 kHz to 120 Hz, over a thump whose
// pitch drops from 95 to 35 Hz, with a few crackles in the first moments.
Track Explosion() {
  Track t = Silence(0.95);
  Noise noise(0xBA4Bu);
  Noise crackle(0xC4AC1Eu);
  double a = 0.0, b = 0.0, thump_phase = 0.0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double s = i / kRate;
    const double corner = 120.0 + 4900.0 * std::exp(-s / 0.12);
    const double k = 1.0 - std::exp(-kTwoPi * corner / kRate);
    a += k * (noise.Next() - a);
    b += k * (a - b);
    // As the corner falls the filters pass less of the noise; 1/sqrt(k)
    // makes up for it, so the blast sinks into a rumble instead of fading.
    const double body = std::min(1.0, s / 0.004) * std::exp(-s / 0.34) * 0.35 / std::sqrt(k);
    thump_phase += kTwoPi * (35.0 + 60.0 * std::exp(-s / 0.08)) / kRate;
    const double thump = std::exp(-s / 0.15) * std::sin(thump_phase);
    double pop = 0.0;
    if (s < 0.3 && crackle.Next() > 0.9985) pop = crackle.Next() * std::exp(-s / 0.1);
    t[i] = body * b + 0.8 * thump + 0.4 * pop;
  }
  return t;
}

void Put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8 & 0xFF));
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::vector<SoundAsset> MakeSounds() {
  return {
      {"1.wav", Finish(Click())},
      {"start.wav", Finish(StartChime())},
      {"up.wav", Finish(PickupBlip())},
      {"up2.wav", Finish(BonusFanfare())},
      {"baku.wav", Finish(Explosion())},
  };
}

std::string EncodeWave(const std::vector<std::int16_t>& samples, int rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  Put32(out, 36 + data_bytes);
  out += "WAVE";
  out += "fmt ";
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, static_cast<std::uint32_t>(rate));
  Put32(out, static_cast<std::uint32_t>(rate) * 2);  // bytes per second
  Put16(out, 2);                                     // bytes per frame
  Put16(out, 16);                                    // bits per sample
  out += "data";
  Put32(out, data_bytes);
  for (std::int16_t v : samples) Put16(out, static_cast<std::uint16_t>(v));
  return out;
}

}  // namespace assets
