#include "platform/post/PostTables.h"

#include <algorithm>
#include <cmath>

#include "apple/files/Files.h"
#include "gfx/png/Png.h"

namespace port::platform::post {

std::vector<uint8_t> builtInLut() {
  std::vector<uint8_t> out(256 * 16 * 4);
  for (int b = 0; b < 16; ++b)
    for (int g = 0; g < 16; ++g)
      for (int r = 0; r < 16; ++r) {
        float c[3] = {r / 15.0f, g / 15.0f, b / 15.0f};
        const float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
        for (float& v : c) {
          v = l + 1.15f * (v - l);
          v = v + 0.25f * (v * v * (3.0f - 2.0f * v) - v);
        }
        const float dark = (1.0f - l) * (1.0f - l);
        c[0] -= 0.012f * dark;
        c[2] += 0.03f * dark;
        uint8_t* px = &out[(static_cast<size_t>(g) * 256 + 16 * b + r) * 4];
        for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
        px[3] = 255;
      }
  return out;
}

std::vector<uint8_t> lutFromFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!port::files::read(path, bytes)) return {};
  return lutFromBytes(bytes.data(), bytes.size());
}

std::vector<uint8_t> lutFromBytes(const uint8_t* data, size_t size) {
  port::gfx::Image img;
  if (!data || !port::gfx::decodePNG(data, size, img, false)) return {};
  if (img.width != 256 || img.height != 16) return {};
  return std::vector<uint8_t>(img.pixels.begin(), img.pixels.end());
}

namespace {

struct Pair {
  double a = 0, b = 0;
};
Pair add(Pair x, Pair y) { return {x.a + y.a, x.b + y.b}; }

// The areas of the pixel at x under the line from p1 to p2 (the method of SMAA's area-texture
// generator): a trapezoid when both ends have one sign, else the two triangles on either side.
Pair area(double p1x, double p1y, double p2x, double p2y, double x) {
  const double dx = p2x - p1x, dy = p2y - p1y;
  const double x1 = x, x2 = x + 1.0;
  const double y1 = p1y + dy * (x1 - p1x) / dx;
  const double y2 = p1y + dy * (x2 - p1x) / dx;
  const bool inside = (x1 >= p1x && x1 < p2x) || (x2 > p1x && x2 <= p2x);
  if (!inside) return {};
  const bool trapezoid =
      std::copysign(1.0, y1) == std::copysign(1.0, y2) || std::fabs(y1) < 1e-4 || std::fabs(y2) < 1e-4;
  if (trapezoid) {
    const double a = (y1 + y2) / 2.0;
    return a < 0 ? Pair{std::fabs(a), 0} : Pair{0, std::fabs(a)};
  }
  const double xc = -p1y * dx / dy + p1x;
  const double a1 = xc > p1x ? y1 * (xc - std::floor(xc)) / 2.0 : 0.0;
  const double a2 = xc < p2x ? y2 * (1.0 - (xc - std::floor(xc))) / 2.0 : 0.0;
  const double a = std::fabs(a1) > std::fabs(a2) ? a1 : -a2;
  return a < 0 ? Pair{std::fabs(a1), std::fabs(a2)} : Pair{std::fabs(a2), std::fabs(a1)};
}

// U shapes are rounded towards their square root for short lines.
Pair smoothArea(double d, Pair a1, Pair a2) {
  const Pair b1{std::sqrt(a1.a * 2.0) * 0.5, std::sqrt(a1.b * 2.0) * 0.5};
  const Pair b2{std::sqrt(a2.a * 2.0) * 0.5, std::sqrt(a2.b * 2.0) * 0.5};
  const double p = std::clamp(d / 32.0, 0.0, 1.0);
  auto lerp = [p](Pair x, Pair y) { return Pair{x.a + (y.a - x.a) * p, x.b + (y.b - x.b) * p}; };
  return add(lerp(b1, a1), lerp(b2, a2));
}

Pair areaOrtho(int pattern, double left, double right, double offset) {
  const double d = left + right + 1.0;
  const double o1 = 0.5 + offset;
  const double o2 = 0.5 + offset - 1.0;
  const double h = d / 2.0;
  switch (pattern) {
    case 1:
      return left <= right ? area(0, o2, h, 0, left) : Pair{};
    case 2:
      return left >= right ? area(h, 0, d, o2, left) : Pair{};
    case 3:
      return smoothArea(d, area(0, o2, h, 0, left), area(h, 0, d, o2, left));
    case 4:
      return left <= right ? area(0, o1, h, 0, left) : Pair{};
    case 6:
      if (std::fabs(offset) > 0.0) {
        const Pair a1 = area(0, o1, d, o2, left);
        const Pair a2 = add(area(0, o1, h, 0, left), area(h, 0, d, o2, left));
        const Pair s = add(a1, a2);
        return {s.a / 2.0, s.b / 2.0};
      }
      return area(0, o1, d, o2, left);
    case 7:
      return area(0, o1, d, o2, left);
    case 8:
      return left >= right ? area(h, 0, d, o1, left) : Pair{};
    case 9:
      if (std::fabs(offset) > 0.0) {
        const Pair a1 = area(0, o2, d, o1, left);
        const Pair a2 = add(area(0, o2, h, 0, left), area(h, 0, d, o1, left));
        const Pair s = add(a1, a2);
        return {s.a / 2.0, s.b / 2.0};
      }
      return area(0, o2, d, o1, left);
    case 11:
      return area(0, o2, d, o1, left);
    case 12:
      return smoothArea(d, area(0, o1, h, 0, left), area(h, 0, d, o1, left));
    case 13:
      return area(0, o2, d, o1, left);
    case 14:
      return area(0, o1, d, o2, left);
    default:  // 0, 5, 10, 15
      return {};
  }
}

}  // namespace

std::vector<uint8_t> smaaAreaTable() {
  constexpr int kW = 160, kH = 560;
  static const double kOffsets[7] = {0.0, -0.25, 0.25, -0.125, 0.125, -0.375, 0.375};
  static const int kX[16] = {0, 3, 0, 3, 1, 4, 1, 4, 0, 3, 0, 3, 1, 4, 1, 4};
  static const int kY[16] = {0, 0, 3, 3, 0, 0, 3, 3, 1, 1, 4, 4, 1, 1, 4, 4};
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4, 0);
  for (int k = 0; k < 7; ++k)
    for (int p = 0; p < 16; ++p)
      for (int l = 0; l < 16; ++l)
        for (int r = 0; r < 16; ++r) {
          const Pair a = areaOrtho(p, l * l, r * r, kOffsets[k]);
          const int col = 16 * kX[p] + l, row = 80 * k + 16 * kY[p] + r;
          uint8_t* px = &out[(static_cast<size_t>(row) * kW + col) * 4];
          px[0] = static_cast<uint8_t>(static_cast<int>(255.0 * a.a));
          px[1] = static_cast<uint8_t>(static_cast<int>(255.0 * a.b));
        }
  return out;
}

std::vector<uint8_t> smaaSearchTable() {
  uint8_t img[33][66] = {};
  auto bilinear = [](int e) {
    const double e0 = e & 1, e1 = (e >> 1) & 1, e2 = (e >> 2) & 1, e3 = (e >> 3) & 1;
    const double a = e0 + (e1 - e0) * 0.75, b = e2 + (e3 - e2) * 0.75;
    return a + (b - a) * 0.875;
  };
  for (int L = 0; L < 16; ++L)
    for (int T = 0; T < 16; ++T) {
      const bool l0 = L & 1, l1 = L & 2, l2 = L & 4, l3 = L & 8;
      const bool t2 = T & 4, t3 = T & 8;
      const int x = static_cast<int>(std::floor(32.0 * bilinear(L) + 0.5));
      const int y = static_cast<int>(std::floor(32.0 * bilinear(T) + 0.5));
      int left = 0;
      if (t3) {
        left = 1;
        if (t2 && !l1 && !l3) left += 1;
      }
      int right = 0;
      if (t3 && !l1 && !l3) {
        right = 1;
        if (t2 && !l0 && !l2) right += 1;
      }
      img[y][x] = static_cast<uint8_t>(127 * left);
      img[y][33 + x] = static_cast<uint8_t>(127 * right);
    }
  std::vector<uint8_t> out(64 * 16 * 4);
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 64; ++col) {
      const uint8_t v = img[32 - row][col];
      uint8_t* px = &out[(static_cast<size_t>(row) * 64 + col) * 4];
      px[0] = px[1] = px[2] = v;
      px[3] = 255;
    }
  return out;
}

float halton(int i, int base) {
  float f = 1.0f, r = 0.0f;
  while (i > 0) {
    f /= static_cast<float>(base);
    r += f * static_cast<float>(i % base);
    i /= base;
  }
  return r;
}

void taaJitter(int frames, float taaStrength, int w, int h, float offset[2]) {
  const int i = (frames & 15) + 1;
  const float scale = 0.55f * taaStrength + 0.75f;
  offset[0] = (halton(i, 2) - 0.5f) * 2.0f * scale / static_cast<float>(std::max(w, 1));
  offset[1] = (halton(i, 3) - 0.5f) * 2.0f * scale / static_cast<float>(std::max(h, 1));
}

float sunOutside(float x, float y) { return std::max(std::max(x - 1.0f, -x), std::max(y - 1.0f, -y)); }
float flareFactor(float o) { return 1.0f - std::min(std::max(o + 0.03f, 0.0f) / 0.03f, 1.0f); }
float raysFactor(float o) { return 0.6f * (1.0f - std::min(std::max(o, 0.0f) / 0.4f, 1.0f)); }

float motionStep(float amount, float target, double dt) {
  return amount + static_cast<float>(std::min(6.0 * dt, 1.0)) * (target - amount);
}
float motionTarget(float speed) { return std::clamp((speed - 2.0f) / 6.0f, 0.0f, 1.0f); }
float motionRateFactor(double dt) {
  return static_cast<float>(std::clamp((1.0 / 60.0) / dt, 0.25, 4.0));
}

}  // namespace port::platform::post
