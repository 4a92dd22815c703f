#include "editor/ShapeLayer.h"
#include "runtime/thread/Worker.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace port::editor {

namespace {

constexpr unsigned kRgb[] = {0xe1dcdc, 0x78c86e, 0x3ca0f0, 0xe678aa};

// The pixel whose centre a coordinate reaches first, kept near the picture so that far shapes
// do not overflow.
int pixelAt(float v, int size) { return static_cast<int>(std::ceil(std::clamp(v, -2.0f, size + 2.0f) - 0.5f)); }

// Tables of running sums over the pixels: rectangles are added at their four corners, single
// rows at their two ends (a ramp is a rectangle plus a row end per row), and one pass turns them
// into the count of shapes over each pixel.
class Cover {
 public:
  Cover(int width, int height)
      : w_(width),
        h_(height),
        cells_(static_cast<size_t>(width + 1) * (height + 1)),
        rows_(cells_.size()),
        column_(static_cast<size_t>(width)) {}

  // Pixels x0 ≤ x < x1, y0 ≤ y < y1, clipped to the picture, counted sign times.
  void add(int x0, int y0, int x1, int y1, int sign = 1) {
    x0 = std::clamp(x0, 0, w_);
    x1 = std::clamp(x1, 0, w_);
    y0 = std::clamp(y0, 0, h_);
    y1 = std::clamp(y1, 0, h_);
    if (x0 >= x1 || y0 >= y1) return;
    at(x0, y0) += sign;
    at(x1, y0) -= sign;
    at(x0, y1) -= sign;
    at(x1, y1) += sign;
  }
  // From pixel x of row y to the right edge, counted sign times (y inside the picture).
  void rowFrom(int y, int x, int sign) { rows_[index(std::clamp(x, 0, w_), y)] += sign; }
  // Pixels x0 ≤ x < x1 of row y.
  void row(int y, int x0, int x1) {
    x0 = std::clamp(x0, 0, w_);
    x1 = std::clamp(x1, 0, w_);
    if (x0 >= x1) return;
    rows_[index(x0, y)] += 1;
    rows_[index(x1, y)] -= 1;
  }
  // Sets bit in codes for every pixel the shapes cover, and leaves the tables empty for the next
  // shapes (each cell is cleared as it is read, so no pass over the tables is needed).
  void mark(std::vector<uint8_t>& codes, uint8_t bit) {
    std::fill(column_.begin(), column_.end(), 0);
    for (int y = 0; y < h_; ++y) {
      int32_t* cells = &at(0, y);
      int32_t* row = &rows_[index(0, y)];
      int32_t* column = column_.data();
      int32_t run = 0, along = 0;
      uint8_t* out = &codes[static_cast<size_t>(y) * w_];
      for (int x = 0; x < w_; ++x) {
        run += cells[x];
        along += row[x];
        cells[x] = 0;
        row[x] = 0;
        // The column holds the rectangles' counts down to this row.
        column[x] += run;
        if (column[x] + along > 0) out[x] |= bit;
      }
      cells[w_] = 0;
      row[w_] = 0;
    }
    std::fill(cells_.begin() + static_cast<long>(index(0, h_)), cells_.end(), 0);
  }

 private:
  size_t index(int x, int y) const { return static_cast<size_t>(y) * (w_ + 1) + x; }
  int32_t& at(int x, int y) { return cells_[index(x, y)]; }
  int w_, h_;
  std::vector<int32_t> cells_, rows_, column_;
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
  // A ramp: a span a row, widening from the high side's top to the full base. The fixed side is
  // a rectangle open to the right edge; each row adds only where its span ends.
  const float w = s.right - s.left, h = std::max(s.bottom - s.top, 1e-6f);
  const int first = std::max(y0, 0), last = std::min(y1, height);
  if (first >= last) return;
  if (s.type == 1) {
    if (s.filled) fill->add(x0, first, width + 1, last);
    edge->add(x0, first, x0 + 1, last);
  } else {
    if (s.filled) fill->add(x1, first, width + 1, last, -1);
    edge->add(x1 - 1, first, x1, last);
  }
  int slope = s.type == 1 ? x0 + 1 : x1 - 1;  // where the sloped side ended on the row above
  if (first > y0) slope = -1;
  for (int y = first; y < last; ++y) {
    const float t = std::clamp((static_cast<float>(y) + 0.5f - s.top) / h, 0.0f, 1.0f);
    if (s.type == 1) {
      const int b = std::max(pixelAt(s.left + t * w, width), x0 + 1);
      if (s.filled) fill->rowFrom(y, b, -1);
      if (slope < 0) slope = b;
      edge->row(y, std::min(slope, b) - 1, std::max(slope, b));
      slope = b;
    } else {
      const int a = std::min(pixelAt(s.right - t * w, width), x1 - 1);
      if (s.filled) fill->rowFrom(y, a, 1);
      if (slope < 0) slope = a;
      edge->row(y, std::min(slope, a), std::max(slope, a) + 1);
      slope = a;
    }
  }
  edge->add(x0, y1 - 1, x1, y1);
}

}  // namespace

uint32_t shapeFill(int strip) { return 0x46000000u | kRgb[std::clamp(strip, 0, 3)]; }
uint32_t shapeOutline(int strip) { return 0xe6000000u | kRgb[std::clamp(strip, 0, 3)]; }

namespace {

// Rows from..to of the picture (each band has tables of its own and writes only its rows).
void paintBand(std::vector<ScreenShape> const& shapes, int width, int from, int to, uint32_t* pixels) {
  const int rows = to - from;
  std::vector<uint8_t> codes(static_cast<size_t>(width) * rows, 0);
  Cover fill(width, rows), edge(width, rows);
  // The shapes reaching into the band, by strip.
  std::vector<ScreenShape const*> byStrip[4];
  for (ScreenShape const& s : shapes)
    if (s.bottom >= static_cast<float>(from) - 1 && s.top <= static_cast<float>(to) + 1)
      byStrip[std::clamp<int>(s.strip, 0, 3)].push_back(&s);
  for (int strip = 0; strip < 4; ++strip) {
    if (byStrip[strip].empty()) continue;
    for (ScreenShape const* shape : byStrip[strip]) {
      ScreenShape s = *shape;
      s.top -= static_cast<float>(from);
      s.bottom -= static_cast<float>(from);
      addShape(s, width, rows, &fill, &edge);
    }
    fill.mark(codes, static_cast<uint8_t>(1u << (2 * strip)));
    edge.mark(codes, static_cast<uint8_t>(1u << (2 * strip + 1)));
  }
  std::array<uint32_t, 256> const& colours = palette();
  for (size_t i = 0; i < codes.size(); ++i) pixels[i] = colours[codes[i]];
}

}  // namespace

void paintShapes(std::vector<ScreenShape> const& shapes, int width, int height, std::vector<uint32_t>* pixels) {
  pixels->assign(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), 0);
  if (width <= 0 || height <= 0) return;
  // A big picture is painted in bands of rows, taken in turn by up to four threads, so that the
  // bands where the shapes crowd do not wait on one thread.
  const int cores = static_cast<int>(std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
  const int bands = static_cast<long>(width) * height >= 200000 ? std::min(16, height) : 1;
  std::atomic<int> next{0};
  auto work = [&] {
    for (int b = next++; b < bands; b = next++) {
      const int from = height * b / bands, to = height * (b + 1) / bands;
      paintBand(shapes, width, from, to, pixels->data() + static_cast<size_t>(from) * width);
    }
  };
  std::vector<port::threads::Worker> helpers;
  for (int t = 1; t < std::min(cores, bands); ++t) helpers.push_back(port::threads::startWorker("рисунок фигур", work));
  work();
  for (port::threads::Worker& t : helpers) t.join();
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
