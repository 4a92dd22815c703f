// One PNG per part of a fitted model, with the material's colour baked in, halved pass by pass
// until the whole skin fits the size it may have when it is sent to a rival and what wearing its
// pictures may take.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "gfx/png/Png.h"
#include "platform/skins/AutoRig.h"
#include "platform/skins/SkinImages.h"

namespace port::platform::autorig {

namespace {

constexpr int kSides[3] = {1024, 512, 256};
constexpr size_t kBudget = 7340032;
constexpr size_t kBytesPerVertex = 48;

gfx::Image white() {
  gfx::Image image;
  image.width = image.height = 4;
  image.pixels.assign(64, 255);
  return image;
}

uint8_t rounded(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

void tint(gfx::Image* image, const std::array<float, 4>& color) {
  bool differs = false;
  for (float c : color) differs = differs || !(std::fabs(c - 1.0f) < 0.002f);
  if (!differs || image->pixels.empty()) return;
  float factor[4];
  for (int c = 0; c < 4; ++c) factor[c] = color[size_t(c)] > 0 ? std::min(color[size_t(c)], 1.0f) : 0.0f;
  for (size_t i = 0; i < image->pixels.size(); ++i) image->pixels[i] = rounded(image->pixels[i] * double(factor[i % 4]));
}

// Each new pixel from a 2×2 block, colour weighted by alpha; an odd last column or row is dropped.
void halve(gfx::Image* image) {
  const int w = image->width, h = image->height;
  const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
  std::vector<unsigned char> next(size_t(nw) * size_t(nh) * 4);
  const auto& px = image->pixels;
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x) {
      const int xs[2] = {2 * x, std::min(2 * x + 1, w - 1)}, ys[2] = {2 * y, std::min(2 * y + 1, h - 1)};
      int64_t alpha = 0, weighted[3] = {0, 0, 0}, plain[3] = {0, 0, 0};
      for (int yy : ys)
        for (int xx : xs) {
          const size_t at = (size_t(yy) * size_t(w) + size_t(xx)) * 4;
          alpha += px[at + 3];
          for (int c = 0; c < 3; ++c) weighted[c] += int64_t(px[at + size_t(c)]) * px[at + 3], plain[c] += px[at + size_t(c)];
        }
      unsigned char* o = &next[(size_t(y) * size_t(nw) + size_t(x)) * 4];
      for (int c = 0; c < 3; ++c) o[c] = alpha > 0 ? rounded(double(weighted[c]) / double(alpha)) : rounded(double(plain[c]) * 0.25);
      o[3] = rounded(double(alpha) * 0.25);
    }
  image->width = nw;
  image->height = nh;
  image->pixels = std::move(next);
}

// A picture larger than kWholeSide is decoded shrunk to at most kShrunkSide (twice the first
// pass's side, which that pass still halves by 2 × 2 blocks), so it never lies in memory whole;
// a smaller one whole, halved exactly as the passes say.
constexpr int kWholeSide = 4096;
constexpr int kShrunkSide = 2 * kSides[0];

// One picture of the scene decoded at a time: the parts' keys are visited in the order of their
// pictures, so each is decoded once a pass and let go when the next picture begins.
class Source {
 public:
  explicit Source(const gltf::Scene& scene) : scene_(scene) {}
  // The picture's copy to tint; with last (no later key shows it) the decoded picture itself.
  gfx::Image image(int32_t index, bool last) {
    decode(index);
    if (!last) return image_;
    held_ = false;
    return std::move(image_);
  }

 private:
  void decode(int32_t index) {
    if (index == index_ && held_) return;
    index_ = index;
    held_ = true;
    image_ = gfx::Image();
    const bool listed = index >= 0 && size_t(index) < scene_.images.size();
    const std::string& bytes = listed ? scene_.images[size_t(index)].data.str() : std::string();
    int w = 0, h = 0;
    const int side = skins::imageSize(bytes, &w, &h) && std::max(w, h) > kWholeSide
                         ? kShrunkSide
                         : skins::kMaxSkinImageSide;
    if (listed && !skins::decodeSkinImage(bytes, side, &image_) && skins::decodeRanOutOfMemory()) {
      held_ = false;
      // Only an unreadable picture is white: one that ran out of memory refuses the fitting.
      throw std::bad_alloc();
    }
    if (!listed || image_.width <= 0 || image_.height <= 0 || image_.pixels.empty()) image_ = white();
  }

  const gltf::Scene& scene_;
  int32_t index_ = -1;
  bool held_ = false;
  gfx::Image image_;
};

// The distinct pictures the parts show, by their headers, before any is decoded: together they
// hold no more than a worn model's may. One whose header does not read is not decoded (white).
bool picturesFit(const gltf::Scene& scene, const std::set<int32_t>& images, std::string* error) {
  int64_t pixels = 0;
  for (int32_t index : images) {
    if (index < 0 || size_t(index) >= scene.images.size()) continue;
    int w = 0, h = 0;
    if (!skins::imageSize(scene.images[size_t(index)].data, &w, &h)) continue;
    pixels += int64_t(w) * h;
    if (pixels > skins::kMaxWornSourcePixels) {
      if (error)
        *error =
            gltf::T("картинка ", "picture ") + std::to_string(index) +
            gltf::T(": картинки модели вместе больше ", ": the model's pictures together hold more than ") +
            std::to_string(skins::kMaxWornSourcePixels / 1000000) + gltf::T(" млн точек", " million pixels");
      return false;
    }
  }
  return true;
}

}  // namespace

bool fitTextures(const gltf::Scene& scene, const std::vector<int32_t>& partMaterials,
                 const std::vector<int32_t>& triangleParts, size_t vertexCount,
                 std::vector<gltf::Part>* parts, Report* report, Progress* progress, int32_t upTo,
                 std::string* error) {
  std::vector<bool> used(partMaterials.size(), false);
  for (int32_t p : triangleParts)
    if (p >= 0 && size_t(p) < used.size()) used[size_t(p)] = true;
  // Parts whose materials show one image in one colour share one picture: it is decoded and
  // encoded once a pass, however many materials name it.
  const auto sourceOf = [&scene](int32_t material) {
    if (material < 0 || size_t(material) >= scene.materials.size())
      return std::make_pair(int32_t(-1), std::array<float, 4>{1, 1, 1, 1});
    const gltf::Material& m = scene.materials[size_t(material)];
    return std::make_pair(m.image >= 0 && size_t(m.image) < scene.images.size() ? m.image : int32_t(-1), m.color);
  };
  using Key = std::pair<int32_t, std::array<float, 4>>;
  std::map<Key, bool> keys;  // ordered by picture, so one picture's colours come one after another
  std::set<int32_t> images;
  for (size_t p = 0; p < partMaterials.size(); ++p)
    if (used[p]) {
      const Key key = sourceOf(partMaterials[p]);
      keys.emplace(key, false);
      images.insert(key.first);
    }
  if (!picturesFit(scene, images, error)) return false;
  // The share of progress each picture made takes; every pass but the first is quick.
  const int32_t from = progress ? progress->permille.load(std::memory_order_relaxed) : 0;
  const size_t pictures = std::max<size_t>(keys.size(), 1);
  size_t madeCount = 0;
  for (size_t pass = 0; pass < std::size(kSides); ++pass) {
    const int side = kSides[pass];
    const bool last = pass + 1 == std::size(kSides);
    // Each pass starts again from the pictures: tinting then halving to a side gives what
    // halving the last pass's tinted picture further would, and no tinted copy is kept.
    Source source(scene);
    size_t total = 0;
    int64_t worn = 0;  // what the pictures take once worn
    bool over = false;
    std::map<Key, gltf::Bytes> made;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      const Key& key = it->first;
      bool& halved = it->second;
      const auto next = std::next(it);
      if (progress) {
        if (progress->cancelled()) return false;
        progress->reach(from + int32_t(int64_t(upTo - from) * int64_t(std::min(madeCount++, pictures)) /
                                       int64_t(pictures)));
      }
      gfx::Image image = source.image(key.first, next == keys.end() || next->first.first != key.first);
      tint(&image, key.second);
      halved = false;
      while (std::max(image.width, image.height) > side) {
        halve(&image);
        halved = true;
      }
      std::string png;
      gfx::encodePNG(image.width, image.height, image.pixels.data(), &png);
      total += png.size();
      worn += int64_t(image.width) * image.height * 4;
      made.emplace(key, gltf::Bytes(std::move(png)));
      // A pass already over the budget ends here: the next halves the pictures again.
      over = !(vertexCount * kBytesPerVertex + total < kBudget && worn <= skins::kMaxWornPictureBytes);
      if (over && !last) break;
    }
    if (over && !last) continue;
    // Halved in this pass (a picture halved in an earlier one is halved further here), or still over
    // after the last.
    report->downscaled = over;
    size_t k = 0;
    for (size_t p = 0; p < partMaterials.size(); ++p) {
      if (!used[p]) continue;
      const Key key = sourceOf(partMaterials[p]);
      report->downscaled = report->downscaled || keys[key];
      if (k < parts->size()) {
        (*parts)[k].image = made[key];
        (*parts)[k].mime = "image/png";
      }
      ++k;
    }
    return true;
  }
  return true;
}

}  // namespace port::platform::autorig
