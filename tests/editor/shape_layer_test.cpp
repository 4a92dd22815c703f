// Many blocks and ramps painted as one picture: what each pixel gets (once per strip however many
// shapes overlap it), ramps, shapes smaller than a pixel or far beyond the picture, the texture a
// software renderer shows, and the map view switching to it when many shapes are in view.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "editor/Editor.h"
#include "platform/process/SdlStart.h"
#include "editor/EditorApp.h"
#include "editor/EditorDoc.h"
#include "editor/Level.h"
#include "editor/ShapeLayer.h"
#include "gfx/png/Png.h"
#include "support/files/Files.h"
#include "support/imgui/HeadlessGui.h"
#include "support/levels/MapBytes.h"

using namespace port::editor;

namespace {

// Straight-alpha "over" in 0xAARRGGBB, as the painter composes.
uint32_t over(uint32_t under, uint32_t abgr) {
  const float a = static_cast<float>(abgr >> 24) / 255.0f, ua = static_cast<float>(under >> 24) / 255.0f;
  const float out = a + ua * (1 - a);
  const float src[3] = {static_cast<float>(abgr & 0xff), static_cast<float>((abgr >> 8) & 0xff),
                        static_cast<float>((abgr >> 16) & 0xff)};
  const float dst[3] = {static_cast<float>((under >> 16) & 0xff), static_cast<float>((under >> 8) & 0xff),
                        static_cast<float>(under & 0xff)};
  uint32_t rgb[3];
  for (int k = 0; k < 3; ++k)
    rgb[k] = static_cast<uint32_t>(std::lround(out > 0 ? (src[k] * a + dst[k] * ua * (1 - a)) / out : 0));
  return static_cast<uint32_t>(std::lround(out * 255)) << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
}

ScreenShape block(float l, float t, float r, float b, int strip = 0, uint8_t type = 0) {
  ScreenShape s;
  s.left = l;
  s.top = t;
  s.right = r;
  s.bottom = b;
  s.strip = static_cast<uint8_t>(strip);
  s.type = type;
  return s;
}

struct Picture {
  int w, h;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

Picture paint(std::vector<ScreenShape> const& shapes, int w = 40, int h = 30) {
  Picture p{w, h, {}};
  paintShapes(shapes, w, h, &p.px);
  return p;
}

TEST(PaintShapes, FillsAndOutlinesOncePerStrip) {
  const uint32_t fill0 = over(0, shapeFill(0)), edge0 = over(fill0, shapeOutline(0));
  const Picture one = paint({block(10, 5, 20, 15)});
  EXPECT_EQ(one.at(15, 10), fill0);
  for (auto [x, y] : {std::pair{10, 5}, {19, 5}, {10, 14}, {19, 14}, {15, 5}, {10, 10}}) EXPECT_EQ(one.at(x, y), edge0) << x << "," << y;
  for (auto [x, y] : {std::pair{9, 10}, {20, 10}, {15, 4}, {15, 15}, {0, 0}}) EXPECT_EQ(one.at(x, y), 0u) << x << "," << y;

  // A hundred of the same block look like one: the strip's fill is not stacked.
  const Picture many = paint(std::vector<ScreenShape>(100, block(10, 5, 20, 15)));
  EXPECT_EQ(many.px, one.px);

  // Strips stack in their order, whichever comes first in the list.
  const Picture two = paint({block(0, 0, 30, 20, 1), block(5, 5, 25, 15, 0)});
  EXPECT_EQ(two.at(15, 10), over(over(0, shapeFill(0)), shapeFill(1)));
  EXPECT_EQ(two.at(2, 10), over(0, shapeFill(1)));

  // An outline-only shape (its cover is drawn instead) leaves its inside clear.
  ScreenShape covered = block(10, 5, 20, 15);
  covered.filled = false;
  const Picture bare = paint({covered});
  EXPECT_EQ(bare.at(15, 10), 0u);
  EXPECT_EQ(bare.at(10, 10), over(0, shapeOutline(0)));
}

TEST(PaintShapes, RampsSmallAndFarShapes) {
  const uint32_t fill = over(0, shapeFill(2));
  // High at the left: the top right corner is empty, the bottom full.
  const Picture left = paint({block(0, 0, 20, 20, 2, 1)});
  EXPECT_EQ(left.at(18, 2), 0u);
  EXPECT_EQ(left.at(3, 10), fill);
  EXPECT_NE(left.at(18, 19), 0u);
  // High at the right: mirrored.
  const Picture right = paint({block(0, 0, 20, 20, 2, 2)});
  EXPECT_EQ(right.at(2, 2), 0u);
  EXPECT_EQ(right.at(16, 10), fill);
  EXPECT_NE(right.at(1, 19), 0u);
  // The sloped side is an unbroken line, even when it is shallow.
  const Picture shallow = paint({block(0, 10, 40, 14, 3, 1)});
  for (int x = 2; x < 38; ++x) {
    bool edge = false;
    for (int y = 10; y < 14; ++y) edge = edge || (shallow.at(x, y) >> 24) >= 0xe0;
    EXPECT_TRUE(edge) << x;
  }

  // Smaller than a pixel: still one pixel.
  const Picture dot = paint({block(7.2f, 3.3f, 7.4f, 3.4f)});
  EXPECT_NE(dot.at(7, 3), 0u);
  // Far beyond the picture on every side: the whole picture is inside, no edge shows.
  const Picture huge = paint({block(-1e9f, -1e9f, 1e9f, 1e9f), block(-1e30f, 5, -1e29f, 6), block(1e30f, 5, 2e30f, 6)});
  for (uint32_t p : huge.px) EXPECT_EQ(p, over(0, shapeFill(0)));
  EXPECT_TRUE(paint({}, 0, 0).px.empty());
}

// A picture big enough to be painted in bands of rows on several threads looks as one painted
// whole: no seam where the bands meet, ramps unbroken across them.
TEST(PaintShapes, BandsMeetWithoutASeam) {
  const uint32_t fill = over(0, shapeFill(0)), edge = over(fill, shapeOutline(0));
  const uint32_t ramp = over(0, shapeFill(1)), slope = over(ramp, shapeOutline(1));
  const Picture big = paint({block(100, 50, 900, 550), block(0, 0, 1000, 600, 1, 1)}, 1000, 600);
  for (int y = 51; y < 549; ++y) {
    // Where the ramp (high at the left) ends on this row.
    const int end = (y * 1000 + 500) / 600;
    for (int x : {300, 500, 700}) {
      if (x < end - 3) {
        ASSERT_EQ(big.at(x, y), over(fill, shapeFill(1))) << x << "," << y;
      } else if (x > end + 3) {
        ASSERT_EQ(big.at(x, y), fill) << x << "," << y;
      }
    }
    if (950 > end + 3) {
      ASSERT_EQ(big.at(950, y), 0u) << y;
    }
    // The slope's edge: a pixel of it on every row near where the ramp ends.
    bool onSlope = false;
    for (int x = std::max(end - 4, 0); x < std::min(end + 3, 1000); ++x)
      onSlope = onSlope || (big.at(x, y) >> 24) >= (slope >> 24);
    ASSERT_TRUE(onSlope) << y;
  }
  EXPECT_EQ(big.at(100, 300), over(edge, shapeFill(1)));
  EXPECT_EQ(big.at(20, 300), ramp);
}

// The software renderer shows the painted texture as painted, and the map view switches to it
// from paintedFrom shapes in view, the selected shape still drawn on its own.
TEST(ShapeLayerOnScreen, TheRendererShowsThePictureAndTheViewUsesIt) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  ASSERT_EQ(port::platform::startSdl(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("layer", 0, 0, 1280, 800, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  {
    ShapeLayer layer;
    const std::vector<ScreenShape> shapes{block(10, 5, 20, 15)};
    SDL_Texture* t = layer.paint(renderer, shapes, 40, 30);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(layer.paint(renderer, shapes, 40, 30), t) << "the same picture is kept";
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const SDL_Rect to{0, 0, 40, 30};
    SDL_RenderCopy(renderer, t, nullptr, &to);
    uint32_t pixel = 0;
    const SDL_Rect inside{15, 10, 1, 1};
    ASSERT_EQ(SDL_RenderReadPixels(renderer, &inside, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0);
    const uint32_t fill = shapeFill(0);
    const float a = static_cast<float>(fill >> 24) / 255.0f;
    EXPECT_NEAR(static_cast<double>((pixel >> 16) & 0xff), (fill & 0xff) * a, 2.0);
    EXPECT_NEAR(static_cast<double>(pixel & 0xff), ((fill >> 16) & 0xff) * a, 2.0);

    testui::HeadlessGui gui(ImVec2(1280, 800));
    Editor editor("corvanta", 1.0f, renderer);
    editor.doc.open = true;
    editor.doc.map = levelsupport::minimalMap(false);
    editor.view.zoom = 10;
    editor.view.center = ImVec2(0, 0);
    auto frame = [&] {
      gui.begin();
      editor.canvas();
      gui.end();
    };
    auto callbacks = [&] {
      int n = 0;
      for (ImDrawCmd const& cmd : gui.list()->CmdBuffer)
        if (cmd.UserCallback != nullptr && cmd.UserCallback != ImDrawCallback_ResetRenderState) ++n;
      return n;
    };
    for (int i = 0; i < 40; ++i) editor.doc.map.shapes.push_back(Shape{toFix(i - 20.0f), 0, toFix(i - 19.0f), toFix(1)});
    editor.paintedFrom = 30;
    frame();
    EXPECT_EQ(callbacks(), 1);
    const int painted = gui.list()->VtxBuffer.Size;
    editor.sel = Sel{Kind::shape, 3};
    frame();
    EXPECT_EQ(callbacks(), 1);
    EXPECT_GT(gui.list()->VtxBuffer.Size, painted) << "the selected block is drawn over the picture";
    editor.paintedFrom = 1000;
    frame();
    EXPECT_EQ(callbacks(), 0);
    EXPECT_GT(gui.list()->VtxBuffer.Size, painted + 40 * 4);

    // The picture reaches beyond the view: panning within that margin moves it and paints nothing,
    // a pan past it, a zoom or an edit paints it anew.
    editor.paintedFrom = 30;
    editor.sel = Sel{};
    frame();
    const uint64_t first = editor.shapePictures();
    struct Step {
      const char* what;
      std::function<void()> change;
      bool painted;
    } steps[] = {
        {"a pan of 3 pixels", [&] { editor.view.center.x += 0.3f; }, false},
        {"a pan back and up", [&] { editor.view.center.x -= 0.5f, editor.view.center.y += 0.7f; }, false},
        {"a pan within the margin", [&] { editor.view.center.x += (kLayerMargin - 20) / editor.view.zoom; }, false},
        {"a pan past it", [&] { editor.view.center.x += 40 / editor.view.zoom; }, true},
        {"a zoom", [&] { editor.view.zoom = 11; }, true},
        {"nothing", [] {}, false},
        {"an edit", [&] { editor.doc.map.shapes[0].maxY = toFix(2); }, true},
        {"a selection", [&] { editor.sel = Sel{Kind::shape, 5}; }, true},
    };
    uint64_t last = first;
    for (Step const& step : steps) {
      SCOPED_TRACE(step.what);
      step.change();
      frame();
      EXPECT_EQ(callbacks(), 1);
      EXPECT_EQ(editor.shapePictures() != last, step.painted);
      last = editor.shapePictures();
    }
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
}

// In the editor's own window: after a pan that only moved the picture, the view shows what a
// picture painted afresh for that view shows, but for edges that lie on a pixel's centre, which
// the two may round apart.
TEST(ShapeLayerOnScreen, AMovedPictureShowsWhatAFreshOneWould) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  setenv("OSTREL_UI_SCALE", "1", 1);
  testsupport::TempDir data;
  setenv("OSTREL_DATA", data.path().c_str(), 1);
  Doc doc;
  doc.id = "many";
  doc.name = "many";
  doc.origin = "empty";
  doc.map = levelsupport::minimalMap(false);
  const float startX = static_cast<float>(doc.map.starts[0].x) / 65536.0f;
  for (int i = 0; i < 3000; ++i) {
    Shape sh;
    const int column = i % 100, row = i / 100;
    sh.minX = toFix(startX - 40 + static_cast<float>(column) * 0.9f);
    sh.maxX = sh.minX + toFix(3 + static_cast<float>(i % 5));
    sh.minY = toFix(static_cast<float>(row) * 1.3f - 25);
    sh.maxY = sh.minY + toFix(2 + static_cast<float>(i % 3));
    sh.type = static_cast<uint8_t>(i % 3);
    sh.strip = i % 4;
    doc.map.shapes.push_back(sh);
  }
  ASSERT_EQ(save(&doc), "");
  std::vector<uint32_t> moved, fresh;
  uint64_t paintedBefore = 0, paintedMoved = 0;
  SDL_Rect canvas{};
  float zoom = 0;
  auto grab = [&](FrameView& v, std::vector<uint32_t>* out) {
    out->resize(static_cast<size_t>(canvas.w) * canvas.h);
    SDL_RenderReadPixels(v.renderer, &canvas, SDL_PIXELFORMAT_ARGB8888, out->data(), canvas.w * 4);
  };
  setFrameObserver([&](FrameView& v) {
    Editor& e = *v.editor;
    if (v.frame == 3) {
      canvas = SDL_Rect{static_cast<int>(e.view.canvasPos.x) + 1, static_cast<int>(e.view.canvasPos.y) + 1,
                        static_cast<int>(e.view.canvasSize.x) - 2, static_cast<int>(e.view.canvasSize.y) - 2};
      zoom = e.view.zoom;
      paintedBefore = e.shapePictures();
      e.view.center.x += 37.0f / zoom;  // whole pixels: the moved picture lies exactly
      e.view.center.y -= 11.0f / zoom;
    } else if (v.frame == 4) {
      paintedMoved = e.shapePictures();
      grab(v, &moved);
      e.view.zoom = zoom * 1.5f;  // painted anew at another zoom, then at this one again
    } else if (v.frame == 5) {
      e.view.zoom = zoom;
    } else if (v.frame == 6) {
      grab(v, &fresh);
      *v.quit = true;
    }
  });
  EXPECT_EQ(run("many", "corvanta"), 0);
  setFrameObserver(nullptr);
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(paintedMoved, paintedBefore) << "the pan only moved the picture";
  ASSERT_EQ(moved.size(), fresh.size());
  size_t differ = 0, shaded = 0;
  for (size_t i = 0; i < moved.size(); ++i) {
    differ += moved[i] != fresh[i];
    shaded += (fresh[i] & 0xffffff) != (fresh[0] & 0xffffff);
  }
  EXPECT_GT(shaded, moved.size() / 4) << "the shapes show";
  EXPECT_LT(differ, moved.size() / 200) << differ << " of " << moved.size() << " pixels differ";
  const char* dir = std::getenv("EDITOR_SHOT_DIR");
  std::vector<unsigned char> rgba(moved.size() * 4);
  for (size_t i = 0; i < moved.size(); ++i) {
    rgba[4 * i] = static_cast<unsigned char>(moved[i] >> 16);
    rgba[4 * i + 1] = static_cast<unsigned char>(moved[i] >> 8);
    rgba[4 * i + 2] = static_cast<unsigned char>(moved[i]);
    rgba[4 * i + 3] = 255;
  }
  EXPECT_TRUE(port::gfx::writePNG((dir != nullptr ? std::string(dir) + "/editor_moved_shape_picture.png"
                                                  : testsupport::shotPath("editor_moved_shape_picture.png")),
                                  canvas.w, canvas.h, rgba.data()));
}

}  // namespace
