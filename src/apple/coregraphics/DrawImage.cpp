#include "apple/coregraphics/DrawImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "apple/coregraphics/Context.h"
#include "apple/coregraphics/Images.h"

namespace port::gfx {

namespace {

constexpr int kMaxUpscalePixels = 512 * 512;
constexpr int kVisibleAlpha = 17;
constexpr int kStarWidth = 73, kStarHeight = 18;

cairo_user_data_key_t const kUpscaledKey{};
cairo_user_data_key_t const kStarsKey{};

struct Upscaled {
  int factor = 0;
  cairo_surface_t* surface = nullptr;
};

void destroyUpscaled(void* p) {
  auto* u = static_cast<Upscaled*>(p);
  cairo_surface_destroy(u->surface);
  delete u;
}

void destroyStars(void* p) { delete static_cast<std::vector<Star>*>(p); }

// The four taps and weights of one output coordinate.
struct Taps {
  int at[4];
  float w[4];
};

std::vector<Taps> tapsFor(int size, int k) {
  std::vector<Taps> taps(size_t(size) * size_t(k));
  for (int i = 0; i < size * k; ++i) {
    double const s = (i + 0.5) / k - 0.5;
    double const fl = std::floor(s);
    double const t = s - fl, t2 = t * t, t3 = t2 * t;
    int const f = static_cast<int>(fl);
    Taps& tp = taps[size_t(i)];
    for (int j = 0; j < 4; ++j) tp.at[j] = std::clamp(f - 1 + j, 0, size - 1);
    tp.w[0] = float(-0.5 * t + t2 - 0.5 * t3);
    tp.w[1] = float(1 - 2.5 * t2 + 1.5 * t3);
    tp.w[2] = float(0.5 * t + 2 * t2 - 1.5 * t3);
    tp.w[3] = float(-0.5 * t2 + 0.5 * t3);
  }
  return taps;
}

}  // namespace

DrawPlan drawPlan(int width, int height, double rectWidth, double baseScale, int interpolation) {
  DrawPlan p;
  p.enlargement = width > 0 ? std::fabs(rectWidth) * baseScale / width : 1;
  if (p.enlargement >= 1.5) {
    // Held before the conversion: a huge rectangle is out of int's range.
    p.factor = static_cast<int>(std::min(p.enlargement + 0.5, 8.0));
    p.upscaled = double(width) * double(height) <= kMaxUpscalePixels;
  }
  if (interpolation != kCGInterpolationNone) {
    p.filter = CAIRO_FILTER_BILINEAR;
  } else if (baseScale <= 1) {
    p.filter = CAIRO_FILTER_NEAREST;
  } else {
    p.filter = p.enlargement < 1.01 && p.factor == 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR;
  }
  return p;
}

bool hardEdged(cairo_surface_t* surface) {
  unsigned char const* data = cairo_image_surface_get_data(surface);
  if (data == nullptr) return false;
  int const w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  int const stride = cairo_image_surface_get_stride(surface);
  long visible = 0, partial = 0;
  for (int y = 0; y < h; ++y) {
    unsigned char const* row = data + size_t(y) * size_t(stride);
    for (int x = 0; x < w; ++x) {
      int const a = row[x * 4 + 3];
      if (a >= kVisibleAlpha) ++visible;
      if (a >= kVisibleAlpha && a <= 239) ++partial;
    }
  }
  return visible > 0 && 3 * partial < visible;
}

cairo_surface_t* upscaleCatmullRom(cairo_surface_t* surface, int k) {
  int const w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * k, h * k);
  cairo_surface_flush(surface);
  unsigned char const* src = cairo_image_surface_get_data(surface);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS || src == nullptr || w <= 0 || h <= 0) return out;
  int const srcStride = cairo_image_surface_get_stride(surface);
  int const W = w * k, H = h * k;
  bool const hard = hardEdged(surface);
  std::vector<Taps> const across = tapsFor(w, k), down = tapsFor(h, k);

  // Horizontal pass into floats, unclamped.
  std::vector<float> mid(size_t(W) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    unsigned char const* row = src + size_t(y) * size_t(srcStride);
    float* m = mid.data() + size_t(y) * size_t(W) * 4;
    for (int x = 0; x < W; ++x) {
      Taps const& t = across[size_t(x)];
      for (int c = 0; c < 4; ++c) {
        m[x * 4 + c] = t.w[0] * row[t.at[0] * 4 + c] + t.w[1] * row[t.at[1] * 4 + c] +
                       t.w[2] * row[t.at[2] * 4 + c] + t.w[3] * row[t.at[3] * 4 + c];
      }
    }
  }

  unsigned char* dst = cairo_image_surface_get_data(out);
  int const dstStride = cairo_image_surface_get_stride(out);
  for (int y = 0; y < H; ++y) {
    Taps const& t = down[size_t(y)];
    float const* r[4];
    for (int j = 0; j < 4; ++j) r[j] = mid.data() + size_t(t.at[j]) * size_t(W) * 4;
    unsigned char* o = dst + size_t(y) * size_t(dstStride);
    for (int x = 0; x < W; ++x) {
      float v[4];
      for (int c = 0; c < 4; ++c) {
        size_t const i = size_t(x) * 4 + size_t(c);
        v[c] = t.w[0] * r[0][i] + t.w[1] * r[1][i] + t.w[2] * r[2][i] + t.w[3] * r[3][i];
      }
      float const J = std::clamp(v[3], 0.0f, 255.0f);
      float A = J, factor = 1;
      if (hard && J > 0.5f) {
        float const u = std::clamp((J / 255.0f - 0.3f) / 0.4f, 0.0f, 1.0f);
        A = 255.0f * u * u * (3 - 2 * u);
        factor = A / J;
      }
      for (int c = 0; c < 3; ++c)
        o[x * 4 + c] = static_cast<unsigned char>(std::clamp(v[c] * factor, 0.0f, A) + 0.5f);
      o[x * 4 + 3] = static_cast<unsigned char>(A + 0.5f);
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

cairo_surface_t* upscaledFor(cairo_surface_t* surface, int k) {
  auto* cached = static_cast<Upscaled*>(cairo_surface_get_user_data(surface, &kUpscaledKey));
  if (cached != nullptr && cached->factor == k) return cached->surface;
  cairo_surface_t* copy = upscaleCatmullRom(surface, k);
  // A copy wider or taller than cairo allows is an error surface, which would stop the context
  // drawing for good; the image itself is drawn instead.
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(copy);
    return surface;
  }
  auto* made = new Upscaled{k, copy};
  // Setting the key again destroys the copy made for the other factor.
  if (cairo_surface_set_user_data(surface, &kUpscaledKey, made, destroyUpscaled) != CAIRO_STATUS_SUCCESS) {
    // Not attached, so nothing would free it: the image is drawn itself.
    destroyUpscaled(made);
    return surface;
  }
  return made->surface;
}

std::vector<Star> findStars(cairo_surface_t* surface) {
  std::vector<Star> stars;
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return stars;
  int const w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (w != kStarWidth || h != kStarHeight) return stars;
  cairo_surface_flush(surface);
  unsigned char const* data = cairo_image_surface_get_data(surface);
  if (data == nullptr) return stars;
  int const stride = cairo_image_surface_get_stride(surface);
  auto px = [&](int x, int y) { return data + size_t(y) * size_t(stride) + size_t(x) * 4; };
  auto alpha = [&](int x, int y) { return int(px(x, y)[3]); };

  std::vector<int> label(size_t(w) * size_t(h), -1);
  std::vector<std::pair<int, int>> stack, members;
  int next = 0;
  for (int y0 = 0; y0 < h; ++y0) {
    for (int x0 = 0; x0 < w; ++x0) {
      if (alpha(x0, y0) < kVisibleAlpha || label[size_t(y0) * size_t(w) + size_t(x0)] >= 0) continue;
      int const id = next++;
      members.clear();
      stack.assign(1, {x0, y0});
      label[size_t(y0) * size_t(w) + size_t(x0)] = id;
      while (!stack.empty()) {
        auto const [x, y] = stack.back();
        stack.pop_back();
        members.push_back({x, y});
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            int const nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            int& l = label[size_t(ny) * size_t(w) + size_t(nx)];
            if (l >= 0 || alpha(nx, ny) < kVisibleAlpha) continue;
            l = id;
            stack.push_back({nx, ny});
          }
        }
      }

      double mass = 0, sx = 0, sy = 0;
      int top = h, bottom = -1, maxSum = -1;
      for (auto [x, y] : members) {
        double const a = alpha(x, y) / 255.0;
        mass += a;
        sx += a * (x + 0.5);
        sy += a * (y + 0.5);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        if (alpha(x, y) >= 240) maxSum = std::max(maxSum, px(x, y)[0] + px(x, y)[1] + px(x, y)[2]);
      }
      if (mass < 4 || maxSum < 0) return {};
      Star s;
      s.cx = sx / mass;
      s.cy = sy / mass;
      double far = 0, sum[3] = {0, 0, 0};
      int bright = 0;
      for (auto [x, y] : members) {
        unsigned char const* p = px(x, y);
        if (p[3] >= 128) far = std::max(far, std::hypot(x + 0.5 - s.cx, y + 0.5 - s.cy));
        if (p[3] >= 240 && 5 * (p[0] + p[1] + p[2]) >= 4 * maxSum) {
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
          ++bright;
        }
      }
      s.radius = far + 0.6;
      s.colour[0] = sum[2] / bright / 255.0;
      s.colour[1] = sum[1] / bright / 255.0;
      s.colour[2] = sum[0] / bright / 255.0;
      s.colour[3] = 1.0;
      auto runs = [&](int y) {
        int count = 0;
        bool in = false;
        for (int x = 0; x < w; ++x) {
          bool const on = label[size_t(y) * size_t(w) + size_t(x)] == id && alpha(x, y) >= 128;
          if (on && !in) ++count;
          in = on;
        }
        return count;
      };
      int const topRuns = top + 1 < h ? runs(top + 1) : 0;
      int const bottomRuns = bottom - 1 >= 0 ? runs(bottom - 1) : 0;
      s.upright = topRuns < bottomRuns;
      stars.push_back(s);
    }
  }
  if (stars.size() != 3) stars.clear();
  return stars;
}

std::vector<Star> const& starsOf(cairo_surface_t* surface) {
  static std::vector<Star> const none;
  auto* cached = static_cast<std::vector<Star>*>(cairo_surface_get_user_data(surface, &kStarsKey));
  if (cached != nullptr) return *cached;
  auto* made = new std::vector<Star>(findStars(surface));
  if (cairo_surface_set_user_data(surface, &kStarsKey, made, destroyStars) != CAIRO_STATUS_SUCCESS) {
    delete made;
    return none;
  }
  return *made;
}

void drawStars(cairo_t* cr, std::vector<Star> const& stars) {
  double const pi = 3.14159265358979323846;
  for (Star const& s : stars) {
    double const dir = s.upright ? -1 : 1;
    cairo_new_path(cr);
    cairo_move_to(cr, s.cx, s.cy + dir * s.radius);
    for (int j = 1; j <= 9; ++j) {
      double const rho = j % 2 ? 0.382 * s.radius : s.radius;
      double const angle = j * pi / 5;
      cairo_line_to(cr, s.cx + rho * std::sin(angle), s.cy + dir * rho * std::cos(angle));
    }
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, s.colour[0], s.colour[1], s.colour[2], 1.0);
    cairo_fill(cr);
  }
}

}  // namespace port::gfx

extern "C" {

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) {
  if (c == nullptr || image == nullptr || rect.size.width == 0 || rect.size.height == 0) return;
  // cairo would keep a non-finite matrix as a lasting error.
  if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
      !std::isfinite(rect.size.height))
    return;
  cairo_surface_t* surface = port::gfx::imageSurface(image);
  if (surface == nullptr) return;
  int const W = port::gfx::imageWidth(image), H = port::gfx::imageHeight(image);
  port::gfx::DrawPlan const plan =
      port::gfx::drawPlan(W, H, rect.size.width, c->baseScale, c->state.interpolation);
  port::gfx::draw(c, [&](cairo_t* cr) {
    cairo_save(cr);
    cairo_surface_t* source = surface;
    int w = W, h = H;
    if (plan.factor > 1) {
      std::vector<port::gfx::Star> const& stars = port::gfx::starsOf(surface);
      if (!stars.empty()) {
        cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
        cairo_scale(cr, rect.size.width / W, -rect.size.height / H);
        port::gfx::drawStars(cr, stars);
        cairo_restore(cr);
        return;
      }
      if (plan.upscaled) {
        source = port::gfx::upscaledFor(surface, plan.factor);
        if (source != surface) {
          w = W * plan.factor;
          h = H * plan.factor;
        }
      }
    }
    cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
    cairo_scale(cr, double(rect.size.width) / w, -double(rect.size.height) / h);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, plan.filter);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
  });
}

}  // extern "C"
