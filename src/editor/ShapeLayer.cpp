#include "editor/ShapeLayer.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace port::editor {

namespace {

constexpr unsigned kRgb[] = {0xe1dcdc, 0x78c86e, 0x3ca0f0, 0xe678aa};

// The pixel whose centre a coordinate reaches first, kept near the picture so that far shapes
// do not overflow.
int pixelAt(float v, int size) { return static_cast<int>(std::ceil(std::clamp(v, -2.0f, size + 2.0f) - 0.5f)); }

// A table of running sums over (width + 1) × (height + 1) cells: rectangles are added at their
// four corners, and one pass turns the table into the count of rectangles over each pixel.
class Cover {
 public:
  Cover(int width, int height) : w_(width), h_(height), cells_(static_cast<size_t>(width + 1) * (height + 1)) {}

  void clear() { std::fill(cells_.begin(), cells_.end(), 0); }
  // Pixels x0 ≤ x < x1, y0 ≤ y < y1, clipped to the picture.
  void add(int x0, int y0, int x1, int y1) {
    x0 = std::clamp(x0, 0, w_);
    x1 = std::clamp(x1, 0, w_);
    y0 = std::clamp(y0, 0, h_);
    y1 = std::clamp(y1, 0, h_);
    if (x0 >= x1 || y0 >= y1) return;
    at(x0, y0) += 1;
    at(x1, y0) -= 1;
    at(x0, y1) -= 1;
    at(x1, y1) += 1;
  }
  // Sets bit in codes for every pixel the rectangles cover.
  void mark(std::vector<uint8_t>& codes, uint8_t bit) {
    for (int y = 0; y < h_; ++y) {
      int32_t* row = &at(0, y);
      int32_t const* above = y > 0 ? &at(0, y - 1) : nullptr;
      int32_t run = 0;
      uint8_t* out = &codes[static_cast<size_t>(y) * w_];
      for (int x = 0; x < w_; ++x) {
        run += row[x];
        // The row becomes the column sums of the counts so far: the next row adds to it.
        row[x] = run + (above != nullptr ? above[x] : 0);
        if (row[x] > 0) out[x] |= bit;
      }
      row[w_] = 0;
    }
  }

 private:
  int32_t& at(int x, int y) { return cells_[static_cast<size_t>(y) * (w_ + 1) + x]; }
  int w_, h_;
  std::vector<int32_t> cells_;
};

// Straight-alpha "over" of colour c onto *d (both 0xAABBGGRR).
void over(float* d, uint32_t c) {
  const float a = static_cast<float>(c >> 24) / 255.0f;
  const float out = a + d[3] * (1 - a);
  for (int k = 0; k < 3; ++k) {
    const float channel = static_cast<float>((c >> (8 * k)) & 0xff);
    d[k] = out > 0 ? (channel * a + d[k] * d[3] * (1 - a)) / out : 0;
  }
  d[3] = out;
}

// The colour (0xAARRGGBB) of each combination of fill (bit 2s) and outline (bit 2s + 1) of the four strips.
std::array<uint32_t, 256> const& palette() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (int code = 0; code < 256; ++code) {
      float d[4] = {0, 0, 0, 0};
      for (int s = 0; s < 4; ++s) {
        if (code & (1 << (2 * s))) over(d, shapeFill(s));
        if (code & (1 << (2 * s + 1))) over(d, shapeOutline(s));
      }
      auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
      t[static_cast<size_t>(code)] =
          byte(d[0]) << 16 | byte(d[1]) << 8 | byte(d[2]) | byte(d[3] * 255.0f) << 24;
    }
    return t;
  }();
  return table;
}

// The fill and the outline of one shape.
void addShape(ScreenShape const& s, int width, int height, Cover* fill, Cover* edge) {
  const int x0 = pixelAt(s.left, width), y0 = pixelAt(s.top, height);
  const int x1 = std::max(pixelAt(s.right, width), x0 + 1), y1 = std::max(pixelAt(s.bottom, height), y0 + 1);
  if (s.type != 1 && s.type != 2) {
    if (s.filled) fill->add(x0, y0, x1, y1);
    edge->add(x0, y0, x1, y0 + 1);
    edge->add(x0, y1 - 1, x1, y1);
    edge->add(x0, y0, x0 + 1, y1);
    edge->add(x1 - 1, y0, x1, y1);
    return;
  }
  // A ramp: a span a row, widening from the high side's top to the full base.
  const float w = s.right - s.left, h = std::max(s.bottom - s.top, 1e-6f);
  int slope = s.type == 1 ? x0 + 1 : x1 - 1;  // where the sloped side ended on the row above
  for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
    const float t = std::clamp((static_cast<float>(y) + 0.5f - s.top) / h, 0.0f, 1.0f);
    int a = s.type == 1 ? x0 : std::min(pixelAt(s.right - t * w, width), x1 - 1);
    int b = s.type == 1 ? std::max(pixelAt(s.left + t * w, width), x0 + 1) : x1;
    if (y == std::max(y0, 0) && y > y0) slope = s.type == 1 ? b : a;
    if (s.filled) fill->add(a, y, b, y + 1);
    if (s.type == 1) {
      edge->add(x0, y, x0 + 1, y + 1);
      edge->add(std::min(slope, b) - 1, y, std::max(slope, b), y + 1);
      slope = b;
    } else {
      edge->add(x1 - 1, y, x1, y + 1);
      edge->add(std::min(slope, a), y, std::max(slope, a) + 1, y + 1);
      slope = a;
    }
  }
  edge->add(x0, y1 - 1, x1, y1);
}

}  // namespace

uint32_t shapeFill(int strip) { return 0x46000000u | kRgb[std::clamp(strip, 0, 3)]; }
uint32_t shapeOutline(int strip) { return 0xe6000000u | kRgb[std::clamp(strip, 0, 3)]; }

void paintShapes(std::vector<ScreenShape> const& shapes, int width, int height, std::vector<uint32_t>* pixels) {
  pixels->assign(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), 0);
  if (width <= 0 || height <= 0) return;
  std::vector<uint8_t> codes(pixels->size(), 0);
  Cover fill(width, height), edge(width, height);
  for (int strip = 0; strip < 4; ++strip) {
    bool any = false;
    for (ScreenShape const& s : shapes) {
      if (std::clamp<int>(s.strip, 0, 3) != strip) continue;
      if (!any) {
        fill.clear();
        edge.clear();
        any = true;
      }
      addShape(s, width, height, &fill, &edge);
    }
    if (!any) continue;
    fill.mark(codes, static_cast<uint8_t>(1u << (2 * strip)));
    edge.mark(codes, static_cast<uint8_t>(1u << (2 * strip + 1)));
  }
  std::array<uint32_t, 256> const& colours = palette();
  for (size_t i = 0; i < codes.size(); ++i) (*pixels)[i] = colours[codes[i]];
}

ShapeLayer::~ShapeLayer() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
}

SDL_Texture* ShapeLayer::paint(SDL_Renderer* renderer, std::vector<ScreenShape> const& shapes, int width, int height) {
  if (renderer == nullptr || width <= 0 || height <= 0) return nullptr;
  if (texture_ != nullptr && (renderer != renderer_ || width != width_ || height != height_)) {
    SDL_DestroyTexture(texture_);
    texture_ = nullptr;
  }
  if (texture_ == nullptr) {
    texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (texture_ == nullptr) return nullptr;
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    renderer_ = renderer;
    width_ = width;
    height_ = height;
    painted_.clear();
  } else if (shapes == painted_) {
    return texture_;
  }
  paintShapes(shapes, width, height, &pixels_);
  SDL_UpdateTexture(texture_, nullptr, pixels_.data(), width * 4);
  painted_ = shapes;
  ++generation_;
  return texture_;
}

}  // namespace port::editor
