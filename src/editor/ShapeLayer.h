#pragma once
// Many blocks and ramps in view at once, painted as one picture: each strip's fills and outlines
// are worked out per pixel once (no matter how many shapes overlap there) and the picture goes to
// the screen as a single textured quad, instead of a few triangles per shape blended one by one.
#include <cstddef>
#include <cstdint>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace port::editor {

// A shape in the picture's pixels: x grows to the right, y downwards (top < bottom).
struct ScreenShape {
  float left = 0, top = 0, right = 0, bottom = 0;
  uint8_t type = 0;   // 0 block, 1 ramp high at the left, 2 ramp high at the right
  uint8_t strip = 0;  // 0…3, the colour
  bool filled = true;  // false: outline only (its cover is drawn instead)
  bool operator==(ScreenShape const&) const = default;
};

// The colour (0xAABBGGRR) of a strip's fill and of its outline, as the map view draws them.
uint32_t shapeFill(int strip);
uint32_t shapeOutline(int strip);

// Paints shapes into width × height pixels (0xAARRGGBB, the format software renderers blit
// fastest; not premultiplied, blended over a clear picture): a pixel whose centre lies inside shapes of a strip takes that strip's fill once, a
// pixel on a shape's edge its outline; strips stack 0 under 1 under 2 under 3. A shape smaller
// than a pixel still covers one.
void paintShapes(std::vector<ScreenShape> const& shapes, int width, int height, std::vector<uint32_t>* pixels);

// Below this many shapes in view the map view draws each shape itself.
constexpr size_t kPaintedShapes = 1500;
// How far (pixels at scale 1) the picture reaches beyond each side of the view.
constexpr float kLayerMargin = 64;

// The picture's texture, painted again only when the shapes or the size change.
class ShapeLayer {
 public:
  ShapeLayer() = default;
  ShapeLayer(ShapeLayer const&) = delete;
  ShapeLayer& operator=(ShapeLayer const&) = delete;
  ~ShapeLayer();
  // The texture holding shapes, or null when none can be made.
  SDL_Texture* paint(SDL_Renderer* renderer, std::vector<ScreenShape> const& shapes, int width, int height);
  // Counts the paintings: the texture's content changed when it did.
  uint64_t generation() const { return generation_; }

 private:
  SDL_Texture* texture_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  int width_ = 0, height_ = 0;
  std::vector<ScreenShape> painted_;
  std::vector<uint32_t> pixels_;
  uint64_t generation_ = 0;
};

}  // namespace port::editor
