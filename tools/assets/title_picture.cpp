#include "title_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "toolkit/canvas.h"

namespace assets {
namespace {

constexpr int kW = kTitleWidth;
constexpr int kH = kTitleHeight;
constexpr double kPi = std::numbers::pi;

// The figure is painted with the canvas at this many times the picture's
// size and averaged down, which gives its edges and fine hair soft,
// partly covered pixels.
constexpr int kSuper = 4;

struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb Mix(Rgb a, Rgb b, double t) { return a * (1 - t) + b * t; }

double Smooth(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

struct Point {
  double x, y;
};

// splitmix64: every star, petal and strand is placed from fixed seeds, so
// the picture is the same on every build.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform(double lo = 0, double hi = 1) {
    return lo + (hi - lo) * static_cast<double>(Next() >> 11) / 9007199254740992.0;
  }

 private:
  std::uint64_t state_;
};

double LatticeValue(int x, int y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                    static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFFFF) / double(0xFFFFFF);
}

double ValueNoise(double x, double y, std::uint32_t seed) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = Smooth(0, 1, x - x0), fy = Smooth(0, 1, y - y0);
  const double a = LatticeValue(x0, y0, seed), b = LatticeValue(x0 + 1, y0, seed);
  const double c = LatticeValue(x0, y0 + 1, seed), d = LatticeValue(x0 + 1, y0 + 1, seed);
  return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// Mist: three octaves of value noise, 0..1.
double Mist(double x, double y, std::uint32_t seed) {
  return 0.55 * ValueNoise(x / 46, y / 70, seed) + 0.3 * ValueNoise(x / 19, y / 29, seed + 1) +
         0.15 * ValueNoise(x / 8, y / 12, seed + 2);
}

// What changes from take to take: the strength and hue of the light from
// above and of the rose glow from the depths, the rim on her outline, and
// where each star is in its twinkle. Small steps, so the flicker shimmers.
struct Take {
  double beam;
  Rgb beam_colour;
  double glow;
  Rgb glow_colour;
  double rim;
  double twinkle;  // phase offset of every star and petal, radians
  std::uint64_t grain_seed;
};

Take TakeOf(int take) {
  static const std::array<Take, kTitleTakes> kTakes = {{
      {1.00, {0.62, 0.72, 1.00}, 1.00, {1.00, 0.36, 0.58}, 1.00, 0.0, 0x7A4E01},
      {0.93, {0.70, 0.66, 1.00}, 1.10, {1.00, 0.32, 0.64}, 0.90, 1.6, 0x7A4E02},
      {1.07, {0.58, 0.78, 1.00}, 0.92, {1.00, 0.40, 0.55}, 1.12, 3.1, 0x7A4E03},
      {0.97, {0.68, 0.74, 0.98}, 1.04, {0.98, 0.38, 0.62}, 0.95, 4.7, 0x7A4E04},
  }};
  return kTakes[static_cast<std::size_t>(take)];
}

// ---- The figure -----------------------------------------------------------

// Paints white shapes, in picture coordinates, onto the enlarged mask.
class FigurePainter {
 public:
  FigurePainter() : big_(kW * kSuper, kH * kSuper, 0), canvas_(&big_) {
    canvas_.pen.color = 0xFFFFFF;
    canvas_.pen.width = 1;
    canvas_.brush.color = 0xFFFFFF;
  }

  void Ellipse(double cx, double cy, double rx, double ry) {
    const auto s = [](double v) { return static_cast<int>(std::lround(v * kSuper)); };
    const int x1 = s(cx - rx), x2 = std::max(s(cx + rx), x1 + 1);
    const int y1 = s(cy - ry), y2 = std::max(s(cy + ry), y1 + 1);
    canvas_.Ellipse(x1, y1, x2, y2);
  }

  // A limb or a lock of hair: discs along a cubic curve, their radius going
  // from r0 to r1, packed closely enough to read as one smooth band.
  void Stroke(Point a, Point b, Point c, Point d, double r0, double r1,
              double wave = 0, double wave_turns = 0, double wave_phase = 0) {
    double length = 0;
    Point prev = a;
    for (int i = 1; i <= 32; ++i) {
      const Point p = Bezier(a, b, c, d, i / 32.0);
      length += std::hypot(p.x - prev.x, p.y - prev.y);
      prev = p;
    }
    const int steps = std::max(8, static_cast<int>(length * 3));
    for (int i = 0; i <= steps; ++i) {
      const double u = static_cast<double>(i) / steps;
      Point p = Bezier(a, b, c, d, u);
      if (wave != 0) {
        // A sideways ripple that grows towards the free end.
        const Point q = Bezier(a, b, c, d, std::min(1.0, u + 0.01));
        const double dx = q.x - p.x, dy = q.y - p.y, n = std::hypot(dx, dy) + 1e-9;
        const double off =
            wave * std::pow(u, 1.5) * std::sin(2 * kPi * wave_turns * u + wave_phase);
        p.x += -dy / n * off;
        p.y += dx / n * off;
      }
      const double r = r0 + (r1 - r0) * std::pow(u, 0.8);
      Ellipse(p.x, p.y, r, r);
    }
  }

  // Fills a closed outline, row by row of the enlarged mask.
  void Polygon(const std::vector<Point>& outline) {
    const int top = std::max(0, static_cast<int>(MinY(outline) * kSuper));
    const int bottom = std::min(kH * kSuper, static_cast<int>(MaxY(outline) * kSuper) + 1);
    std::vector<double> xs;
    for (int row = top; row < bottom; ++row) {
      const double y = (row + 0.5) / kSuper;
      xs.clear();
      for (std::size_t i = 0; i < outline.size(); ++i) {
        const Point p = outline[i], q = outline[(i + 1) % outline.size()];
        if ((p.y <= y) != (q.y <= y)) xs.push_back(p.x + (y - p.y) / (q.y - p.y) * (q.x - p.x));
      }
      std::sort(xs.begin(), xs.end());
      for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
        const int x1 = static_cast<int>(std::lround(xs[i] * kSuper));
        const int x2 = static_cast<int>(std::lround(xs[i + 1] * kSuper));
        if (x2 > x1) canvas_.Rectangle(x1, row, x2, row + 1);
      }
    }
  }

  // Coverage of each picture pixel, 0..1.
  std::vector<double> Coverage() const {
    std::vector<double> out(kW * kH, 0.0);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        int n = 0;
        for (int sy = 0; sy < kSuper; ++sy) {
          const plat::Color* row = big_.Row(y * kSuper + sy) + x * kSuper;
          for (int sx = 0; sx < kSuper; ++sx) n += row[sx] != 0;
        }
        out[y * kW + x] = n / double(kSuper * kSuper);
      }
    }
    return out;
  }

 private:
  static Point Bezier(Point a, Point b, Point c, Point d, double t) {
    const double s = 1 - t;
    return {s * s * s * a.x + 3 * s * s * t * b.x + 3 * s * t * t * c.x + t * t * t * d.x,
            s * s * s * a.y + 3 * s * s * t * b.y + 3 * s * t * t * c.y + t * t * t * d.y};
  }
  static double MinY(const std::vector<Point>& v) {
    double m = v[0].y;
    for (const Point& p : v) m = std::min(m, p.y);
    return m;
  }
  static double MaxY(const std::vector<Point>& v) {
    double m = v[0].y;
    for (const Point& p : v) m = std::max(m, p.y);
    return m;
  }

  plat::Bitmap big_;
  plat::Canvas canvas_;
};

// Where she is: her head sits in both windows of the picture.
constexpr Point kHead{110, 208};

// ミルア falling feet first: arms spread like wings, her dress billowing,
// one knee bent, and her long hair streaming up above her in loose locks
// that fan out and ripple, thinning to single hairs at their ends.
std::vector<double> FigureMask() {
  FigurePainter f;
  Rng rng(0x4D31A);

  // Hair: locks gathered in a few tresses, each rooted on the crown and
  // streaming upwards in slow S-curves. The middle tresses reach highest,
  // the outer ones fan towards the walls, and the whole mane leans a
  // little to the right at its ends, as if the shaft drew a slow breath.
  constexpr int kTresses = 13;
  for (int t = 0; t < kTresses; ++t) {
    const double at = (t + 0.5) / kTresses;            // 0 left .. 1 right
    const double side = 2 * at - 1;                     // -1 .. 1
    const double reach = 150 + 55 * (1 - side * side) + rng.Uniform(-15, 15);
    const double spread = side * rng.Uniform(58, 70);
    const double phase = rng.Uniform(0, 2 * kPi);
    const int locks = 7 + static_cast<int>(rng.Uniform(0, 3));
    for (int l = 0; l < locks; ++l) {
      const double across = std::clamp(at + rng.Uniform(-0.04, 0.04), 0.0, 1.0);
      const double root_angle = kPi * (1.3 + 0.4 * across);  // the top of her head
      const Point root{kHead.x + 8 * std::cos(root_angle), kHead.y - 2 + 10 * std::sin(root_angle)};
      const double r = reach * rng.Uniform(0.8, 1.0);
      const Point tip{kHead.x + 12 + spread + rng.Uniform(-7, 7), root.y - r};
      const Point c1{root.x + side * 40 + rng.Uniform(-4, 4), root.y - r * 0.2};
      const Point c2{tip.x - side * 12 - 10 + rng.Uniform(-4, 4), tip.y + r * 0.4};
      f.Stroke(root, c1, c2, tip, rng.Uniform(0.9, 1.4), 0.12, rng.Uniform(5, 8),
               rng.Uniform(0.8, 1.1), phase + rng.Uniform(-0.4, 0.4));
    }
  }
  // Fine strays between the tresses.
  for (int i = 0; i < 16; ++i) {
    const double side = rng.Uniform(-1, 1);
    const Point root{kHead.x + side * 5, kHead.y - 10 - 2 * (1 - std::abs(side))};
    const double reach = rng.Uniform(80, 190);
    const Point tip{kHead.x + 10 + side * rng.Uniform(40, 75), root.y - reach};
    f.Stroke(root, {root.x + side * 34, root.y - reach * 0.2},
             {tip.x - side * 15 - 8, tip.y + reach * 0.35}, tip, rng.Uniform(0.6, 0.9), 0.1,
             rng.Uniform(5, 10), rng.Uniform(0.8, 1.4), rng.Uniform(0, 2 * kPi));
  }
  // The crown, where the locks gather.
  f.Ellipse(kHead.x, kHead.y - 8, 8.5, 7);

  // Her head, its chin and cheeks clear of the hair.
  f.Ellipse(kHead.x, kHead.y, 11, 13);

  // Neck and bodice.
  f.Polygon({{106, 214}, {114, 214}, {115, 228}, {105, 228}});
  f.Polygon({{97, 228}, {123, 228}, {120.5, 252}, {99.5, 252}});
  f.Ellipse(99, 230.5, 4, 3.5);
  f.Ellipse(121, 230.5, 4, 3.5);

  // Arms spread, hands a little raised, fingers loose.
  f.Stroke({98, 230}, {90, 228}, {84, 227}, {80, 224}, 3.3, 2.7);
  f.Stroke({80, 224}, {74, 221}, {68, 217}, {62, 211}, 2.7, 1.9);
  f.Ellipse(60, 209, 3.2, 2.6);
  f.Stroke({60, 208}, {58, 206}, {56, 204}, {54, 201}, 0.9, 0.5);
  f.Stroke({122, 230}, {130, 228}, {136, 227}, {140, 225}, 3.3, 2.7);
  f.Stroke({140, 225}, {146, 222}, {152, 218}, {158, 213}, 2.7, 1.9);
  f.Ellipse(160, 211, 3.2, 2.6);
  f.Stroke({161, 210}, {163, 208}, {165, 206}, {167, 203}, 0.9, 0.5);

  // The skirt, its hem blown up at the sides and falling in soft scallops.
  std::vector<Point> skirt = {{99.5, 250}, {120.5, 250}, {128, 256}, {140, 262}, {151, 266}};
  for (int k = 0; k <= 48; ++k) {
    const double u = k / 48.0;
    const double x = 151 - 79 * u;
    const double sag = std::sin(kPi * u);
    const double y = 266 + 24 * std::pow(sag, 0.7) + 2.2 * std::sin(u * 5 * 2 * kPi) * sag;
    skirt.push_back({x, y});
  }
  skirt.insert(skirt.end(), {{72, 268}, {82, 262}, {93, 256}});
  f.Polygon(skirt);

  // Legs: the left hanging straight, the right bent back at the knee.
  f.Stroke({104, 284}, {103, 298}, {101, 312}, {101, 326}, 3.4, 2.6);
  f.Stroke({101, 326}, {101, 334}, {102, 340}, {103, 346}, 2.6, 1.8);
  f.Ellipse(105, 347.5, 3.4, 1.9);
  f.Stroke({116, 284}, {120, 296}, {125, 306}, {127, 314}, 3.4, 2.6);
  f.Stroke({127, 314}, {123, 322}, {119, 329}, {115, 334}, 2.6, 1.8);
  f.Ellipse(113, 335.5, 3.2, 1.9);

  return f.Coverage();
}

std::vector<double> Blur(const std::vector<double>& in, double sigma) {
  const int r = static_cast<int>(std::ceil(sigma * 3));
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-i * i / (2 * sigma * sigma));
  for (double& v : k) v /= sum;
  std::vector<double> tmp(in.size()), out(in.size());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      double v = 0;
      for (int i = -r; i <= r; ++i) v += k[i + r] * in[y * kW + std::clamp(x + i, 0, kW - 1)];
      tmp[y * kW + x] = v;
    }
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      double v = 0;
      for (int i = -r; i <= r; ++i) v += k[i + r] * tmp[std::clamp(y + i, 0, kH - 1) * kW + x];
      out[y * kW + x] = v;
    }
  return out;
}

double At(const std::vector<double>& m, int x, int y) {
  if (x < 0 || x >= kW || y < 0 || y >= kH) return 0;
  return m[y * kW + x];
}

// ---- The shaft ------------------------------------------------------------

// The light that falls down the shaft from the opening far above her: a
// soft column centred on her, widening and fading with depth.
double Beam(double x, double y) {
  const double centre = 112 - 0.02 * y;
  const double sigma = 17 + 0.1 * y;
  const double dx = x - centre;
  const double core = std::exp(-dx * dx / (2 * sigma * sigma));
  const double wide = std::exp(-dx * dx / (2 * 9 * sigma * sigma));
  return std::exp(-y / 240) * (0.5 * core + 0.22 * wide);
}

// The rose glow rising from the depths below her.
double Glow(double x, double y) {
  const double d = std::hypot((x - 96) / 1.3, y - 545);
  return 0.55 * std::exp(-(d / 175) * (d / 175));
}

// Inner edge of each wall, wandering a little as the game's shaft does.
double LeftWall(double y) { return 13 + 3 * std::sin(y / 37) + 1.5 * std::sin(y / 13 + 2); }
double RightWall(double y) { return kW - 14 + 3 * std::sin(y / 41 + 1) + 1.5 * std::sin(y / 11); }

// Stone courses of the walls: bricks 18 x 11, each row offset by half.
Rgb WallColour(double x, double y, double inner_distance, const Take& take, double light) {
  const int row = static_cast<int>(std::floor(y / 11));
  const double bx = x + (row % 2) * 9;
  const int col = static_cast<int>(std::floor(bx / 18));
  const double fy = y - row * 11, fx = bx - col * 18;
  const bool mortar = fy < 1.2 || fx < 1.2;
  const double tone = 0.75 + 0.5 * LatticeValue(col, row, 77);
  Rgb c = Rgb{0.055, 0.05, 0.09} * tone;
  // Light from above catches the top of every stone.
  if (!mortar && fy < 2.6) c = c + take.beam_colour * (0.05 * light);
  if (mortar) c = c * 0.45;
  // The face nearest the shaft is lit most.
  const double near = std::exp(-inner_distance / 5);
  c = c + take.beam_colour * (light * 0.35 * near) +
      take.glow_colour * (Glow(x, y) * take.glow * 0.25 * near);
  return c;
}

Rgb Background(int x, int y, const Take& take) {
  const double fy = y / double(kH);
  Rgb c = Mix(Rgb{0.10, 0.10, 0.27}, Rgb{0.035, 0.03, 0.11}, Smooth(0.0, 0.45, fy));
  c = Mix(c, Rgb{0.06, 0.012, 0.045}, Smooth(0.55, 1.0, fy));
  const double mist = Mist(x, y, 9);
  c = c * (0.75 + 0.5 * mist);
  const double beam = Beam(x, y) * take.beam * (0.8 + 0.4 * mist);
  const double glow = Glow(x, y) * take.glow * (0.85 + 0.3 * mist);
  c = c + take.beam_colour * beam + take.glow_colour * glow;

  const double left = LeftWall(y), right = RightWall(y);
  const double wall_light = take.beam * std::exp(-y / 240.0) * 0.6;
  if (x < left) return WallColour(x, y, left - x, take, wall_light);
  if (x > right) return WallColour(x, y, x - right, take, wall_light);
  // A faint shadow on the shaft just off each wall.
  const double shade = 1 - 0.35 * std::exp(-(x - left) / 6) - 0.35 * std::exp(-(right - x) / 6);
  return c * shade;
}

// ---- Stars and petals ------------------------------------------------------

void AddDot(std::vector<Rgb>& img, double cx, double cy, double sigma, Rgb colour) {
  const int r = static_cast<int>(std::ceil(sigma * 3));
  for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y)
    for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x) {
      if (x < 0 || x >= kW || y < 0 || y >= kH) continue;
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double k = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
      img[y * kW + x] = img[y * kW + x] + colour * k;
    }
}

// A star's flare: four thin rays fading from its centre.
void AddFlare(std::vector<Rgb>& img, double cx, double cy, double length, Rgb colour) {
  const int n = static_cast<int>(length * 3);
  for (int i = -n; i <= n; ++i) {
    const double d = std::abs(i) / 3.0;
    const double k = std::exp(-d / (length * 0.35)) / 3.0;
    AddDot(img, cx + i / 3.0, cy, 0.45, colour * k);
    AddDot(img, cx, cy + i / 3.0, 0.45, colour * k);
  }
}

void AddStars(std::vector<Rgb>& img, const Take& take) {
  Rng rng(0x57A125);
  for (int i = 0; i < 120; ++i) {
    const double x = rng.Uniform(18, kW - 18), y = rng.Uniform(0, kH);
    const double size = std::pow(rng.Uniform(), 3.0);  // most are faint
    const double phase = rng.Uniform(0, 2 * kPi);
    const double hue = rng.Uniform();
    // Mostly blue-white, some pale gold, a few rose.
    const Rgb colour = hue < 0.6    ? Rgb{0.85, 0.9, 1.0}
                       : hue < 0.85 ? Rgb{1.0, 0.93, 0.75}
                                    : Rgb{1.0, 0.75, 0.88};
    const double twinkle = 0.6 + 0.4 * std::sin(phase + take.twinkle);
    const double b = (0.25 + 1.4 * size) * twinkle * (1.0 - 0.45 * Smooth(0.6, 1.0, y / kH));
    AddDot(img, x, y, 0.5 + 0.5 * size, colour * b);
    if (size > 0.55) AddFlare(img, x, y, 3 + 5 * size, colour * (b * 0.8));
  }
}

// Petals drift upwards past her, falling slower than she does; each leaves
// a faint streak above it. Drawn after her, so some pass in front.
void AddPetals(std::vector<Rgb>& img, const Take& take) {
  Rng rng(0x9E7A15);
  for (int i = 0; i < 30; ++i) {
    const double cx = rng.Uniform(24, kW - 24), cy = rng.Uniform(8, kH - 8);
    const double len = rng.Uniform(2.6, 4.6), wid = len * rng.Uniform(0.45, 0.6);
    const double angle = rng.Uniform(0, kPi);
    const double phase = rng.Uniform(0, 2 * kPi);
    const double shade = rng.Uniform(1.0, 1.6) * (0.8 + 0.2 * std::sin(phase + take.twinkle));
    const Rgb colour = Mix(Rgb{1.0, 0.5, 0.72}, Rgb{1.0, 0.78, 0.88}, rng.Uniform()) * shade;
    const double ca = std::cos(angle), sa = std::sin(angle);
    const int r = static_cast<int>(len) + 2;
    for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y)
      for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x) {
        if (x < 0 || x >= kW || y < 0 || y >= kH) continue;
        double cover = 0, lit = 0;
        for (int s = 0; s < 16; ++s) {
          const double px = x + (s % 4 + 0.5) / 4 - cx, py = y + (s / 4 + 0.5) / 4 - cy;
          const double u = (px * ca + py * sa) / len, v = (-px * sa + py * ca) / wid;
          if (u * u + v * v <= 1) {
            cover += 1.0 / 16;
            lit += (0.65 + 0.35 * u) / 16;  // lighter towards one tip
          }
        }
        if (cover == 0) continue;
        Rgb& p = img[y * kW + x];
        p = Mix(p, colour * (lit / cover), cover * 0.9);
      }
    AddDot(img, cx, cy, len * 1.2, colour * 0.05);
    for (int k = 1; k <= 12; ++k) {
      AddDot(img, cx, cy - len - k * 0.9, 0.7, colour * (0.06 * (1 - k / 13.0)));
    }
  }
}

std::uint8_t ToByte(double v) {
  // A soft shoulder instead of a hard clip, so the brightest light blooms.
  const double mapped = 1 - std::exp(-1.25 * std::max(0.0, v));
  return static_cast<std::uint8_t>(std::clamp(std::lround(mapped * 255), 0L, 255L));
}

}  // namespace

plat::Bitmap DrawTitlePicture(int take_index) {
  const Take take = TakeOf(take_index);
  const std::vector<double> figure = FigureMask();
  const std::vector<double> halo = Blur(figure, 7);
  const std::vector<double> soft = Blur(figure, 0.8);

  std::vector<Rgb> img(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The light behind her shows as a halo around her outline.
      const double h = halo[y * kW + x];
      img[y * kW + x] = Background(x, y, take) + take.beam_colour * (0.22 * h * take.beam) +
                        take.glow_colour * (0.06 * h * take.glow);
    }
  AddStars(img, take);

  // Her silhouette, nearly black, rimmed with cool light along every edge
  // that faces up the shaft and with rose light along those facing down.
  const Rgb ink{0.022, 0.016, 0.045};
  std::vector<double> top_rim(kW * kH), bottom_rim(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double m = soft[y * kW + x];
      top_rim[y * kW + x] = m * (1 - At(soft, x, y - 2)) * (1 - 0.5 * At(soft, x, y - 4));
      bottom_rim[y * kW + x] = m * (1 - At(soft, x, y + 2));
    }
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::size_t i = y * kW + x;
      const double m = figure[i];
      Rgb c = Mix(img[i], ink, m);
      const double light = 0.35 + 2.2 * Beam(x, y);
      // Light wrapping round from behind her: a thin glow on every edge.
      const double edge = 4 * soft[i] * (1 - soft[i]);
      c = c + take.beam_colour * (top_rim[i] * light * 0.55 * take.rim) +
          take.beam_colour * (edge * light * 0.3 * take.rim) +
          take.glow_colour * (bottom_rim[i] * (0.15 + Glow(x, y)) * 0.45 * take.rim);
      img[i] = c;
    }
  AddPetals(img, take);

  // A vignette towards the walls and the bottom, and a fine grain that
  // differs from take to take, so even the dark parts shimmer.
  Rng grain(take.grain_seed);
  plat::Bitmap out(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double dx = (x - 96.0) / 96.0;
      const double v = (1 - 0.3 * dx * dx) * (1 - 0.35 * Smooth(0.75, 1.0, y / double(kH)));
      const double n = (grain.Uniform() - 0.5) * 0.014;
      const Rgb c = img[y * kW + x] * v;
      out.SetPixel(x, y, plat::MakeColor(ToByte(c.r + n), ToByte(c.g + n), ToByte(c.b + n)));
    }
  return out;
}

}  // namespace assets
