#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "apple/coregraphics/Context.h"
#include "apple/coregraphics/Images.h"

namespace {

// A box filter of radius r along each row of a w x h plane; samples outside count as 0.
void boxRows(float const* in, float* out, int w, int h, int r) {
  float const scale = 1.0f / float(2 * r + 1);
  for (int y = 0; y < h; ++y) {
    float const* src = in + size_t(y) * size_t(w);
    float* dst = out + size_t(y) * size_t(w);
    float sum = 0;
    for (int i = 0; i < std::min(r, w); ++i) sum += src[i];
    for (int i = 0; i < w; ++i) {
      if (i + r < w) sum += src[i + r];
      if (i - r - 1 >= 0) sum -= src[i - r - 1];
      dst[i] = sum * scale;
    }
  }
}

// The same down each column, kept row by row with one running sum per column so memory is read
// in order.
void boxColumns(float const* in, float* out, int w, int h, int r, std::vector<float>& sums) {
  float const scale = 1.0f / float(2 * r + 1);
  sums.assign(size_t(w), 0.0f);
  float* sum = sums.data();
  auto row = [&](int y) { return in + size_t(y) * size_t(w); };
  for (int y = 0; y < std::min(r, h); ++y) {
    float const* src = row(y);
    for (int x = 0; x < w; ++x) sum[x] += src[x];
  }
  for (int y = 0; y < h; ++y) {
    if (y + r < h) {
      float const* add = row(y + r);
      for (int x = 0; x < w; ++x) sum[x] += add[x];
    }
    if (y - r - 1 >= 0) {
      float const* sub = row(y - r - 1);
      for (int x = 0; x < w; ++x) sum[x] -= sub[x];
    }
    float* dst = out + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) dst[x] = sum[x] * scale;
  }
}

}  // namespace

namespace port::gfx {

cairo_surface_t* shadowMask(cairo_surface_t* layer, float blur) {
  cairo_surface_flush(layer);
  int const w = cairo_image_surface_get_width(layer);
  int const h = cairo_image_surface_get_height(layer);
  int const inStride = cairo_image_surface_get_stride(layer);
  unsigned char const* in = cairo_image_surface_get_data(layer);
  size_t const count = size_t(w) * size_t(h);
  std::vector<float> a(count), s(count);
  for (int y = 0; y < h; ++y) {
    auto const* row = reinterpret_cast<std::uint32_t const*>(in + size_t(y) * size_t(inStride));
    for (int x = 0; x < w; ++x) a[size_t(y) * size_t(w) + size_t(x)] = float(row[x] >> 24);
  }

  // Three box passes approximate a Gaussian of standard deviation sigma.
  float const sigma = blur / 2;
  int r = 0;
  if (sigma > 0) {
    float const box = std::sqrt(4 * sigma * sigma + 1);
    r = int(std::floor((box - 1) / 2 + 0.5f));
  }
  if (r > 0) {
    std::vector<float> sums;
    for (int pass = 0; pass < 3; ++pass) {
      boxRows(a.data(), s.data(), w, h, r);
      boxColumns(s.data(), a.data(), w, h, r, sums);
    }
  }

  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_surface_flush(mask);
  unsigned char* out = cairo_image_surface_get_data(mask);
  int const outStride = cairo_image_surface_get_stride(mask);
  if (out) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        float v = a[size_t(y) * size_t(w) + size_t(x)];
        out[size_t(y) * size_t(outStride) + size_t(x)] = v < 0     ? 0
                                                         : v > 255 ? 255
                                                                   : static_cast<unsigned char>(v + 0.5f);
      }
    }
  }
  cairo_surface_mark_dirty(mask);
  return mask;
}

void drawShadowed(CGContextRef c, DrawFn draw, void* data) {
  cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* rc = cairo_create(recording);
  cairo_matrix_t m;
  cairo_get_matrix(c->cr, &m);
  cairo_set_matrix(rc, &m);
  cairo_set_antialias(rc, cairo_get_antialias(c->cr));
  cairo_set_line_width(rc, 1);
  draw(rc, data);
  cairo_destroy(rc);

  // The ink is in device pixels because the recording has the target's matrix.
  double x, y, w, h;
  cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
  // A blur beyond any surface blurs no more than one as wide as the largest surface.
  float b = c->state.shadowBlur * c->baseScale;
  b = b > 0 ? std::min(b, 2.0f * port::gfx::kMaxSurfaceSide) : 0;
  int const p = int(std::ceil(1.5 * double(b)));
  // The layer is clamped to the context before the sums, so far-off ink cannot overflow them.
  auto clampd = [](double v, int hi) { return v < 0 ? 0 : v > hi ? hi : int(v); };
  int const x0 = clampd(std::floor(x) - p - 4, c->width);
  int const y0 = clampd(std::floor(y) - p - 4, c->height);
  int const x1 = clampd(std::ceil(x + w) + p + 4, c->width);
  int const y1 = clampd(std::ceil(y + h) + p + 4, c->height);
  if (w <= 0 || h <= 0 || x1 <= x0 || y1 <= y0) {
    cairo_surface_destroy(recording);
    return;
  }

  cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
  cairo_t* lc = cairo_create(layer);
  cairo_set_source_surface(lc, recording, -x0, -y0);
  cairo_paint(lc);
  cairo_destroy(lc);
  cairo_surface_destroy(recording);

  cairo_surface_t* mask = shadowMask(layer, b);

  cairo_t* cr = c->cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  CGFloat const* sc = c->state.shadowColor;
  cairo_set_source_rgba(cr, sc[2], sc[1], sc[0], sc[3]);
  // Core Graphics offsets point up, device rows go down. A non-finite offset would put the cairo
  // context in a lasting error state; such a shadow is nowhere.
  double const dx = double(c->state.shadowX) * c->baseScale, dy = double(c->state.shadowY) * c->baseScale;
  if (std::isfinite(dx) && std::isfinite(dy)) cairo_mask_surface(cr, mask, x0 + dx, y0 - dy);
  cairo_set_source_surface(cr, layer, x0, y0);
  cairo_paint(cr);
  cairo_restore(cr);

  cairo_surface_destroy(mask);
  cairo_surface_destroy(layer);
}

}  // namespace port::gfx
