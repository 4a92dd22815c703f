// Every post-processing program: checked by glslangValidator as GLSL ES 1.00, linked on Mesa and
// drawn over small synthetic inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/post/PostShaders.h"
#include "platform/post/PostTables.h"
#include "post_fixture.h"
#include "support/child/Start.h"

using namespace post_test;
namespace post = port::platform::post;

namespace {

struct Named {
  const char* name;
  std::string text;
};

std::vector<Named> programs() {
  return {{"composite", post::kComposite},
          {"bright", post::kBright},
          {"down", post::kDown},
          {"blur", post::kBlur},
          {"rays_mask", post::kRaysMask},
          {"rays", post::kRays},
          {"taa", post::kTaa},
          {"motion", post::kMotion},
          {"smaa_edges", post::kSmaaEdges},
          {"smaa_weights", post::kSmaaWeights},
          {"smaa_blend", post::kSmaaBlend},
          {"ssr", std::string(post::kSsrPrefix) + post::kSsrBody}};
}

class PostShaders : public present_test::PresentWindow {
 protected:
  void SetUp() override {
    PresentWindow::SetUp();
    ASSERT_TRUE(open(64, 64));
  }
  GLuint make(const char* fragment) {
    const GLuint p = port::platform::link(post::kPostVertex, fragment);
    EXPECT_NE(p, 0u);
    return p;
  }
};

int diff(const uint8_t* a, int r, int g, int b) {
  return std::max(std::abs(a[0] - r), std::max(std::abs(a[1] - g), std::abs(a[2] - b)));
}

// A small world in view space: the camera at the origin looking down −z, a floor at y = −1, a
// wall at z = −12 for |x| ≤ 3 from the floor up to y = 5, sky elsewhere.
constexpr float kNear = 0.5f, kFar = 200.0f, kTan = 0.57735027f;  // 60° field of view
enum Surface { sky, floorSurface, wall };

Surface surfaceAt(int x, int y, int n, float* z) {
  const float dx = ((x + 0.5f) / n * 2 - 1) * kTan, dy = ((y + 0.5f) / n * 2 - 1) * kTan;
  float best = 1e9f;
  Surface s = sky;
  if (dy < 0) {
    best = -1.0f / dy;
    s = floorSurface;
  }
  const float wx = 12 * dx, wy = 12 * dy;
  if (std::fabs(wx) <= 3 && wy >= -1 && wy <= 5 && 12 < best) {
    best = 12;
    s = wall;
  }
  *z = -best;
  return s;
}

double windowDepth(float z) {
  const double d = (2.0 * kNear * kFar / z + kFar + kNear) / (kFar - kNear);
  return (d + 1) / 2;
}

}  // namespace

TEST(PostShadersText, EveryProgramPassesGlslangAsEs100) {
  testsupport::TempDir dir;
  std::vector<Named> all = programs();
  all.push_back({"vertex", post::kPostVertex});
  for (const Named& p : all) {
    const bool vertex = std::string(p.name) == "vertex";
    const std::string file = dir.file(std::string(p.name) + (vertex ? ".vert" : ".frag"));
    std::ofstream(file) << "#version 100\n" << p.text;
    const std::string log = dir.file(std::string(p.name) + ".log");
    const std::string cmd = "glslangValidator " + file + " >" + log + " 2>&1";
    EXPECT_EQ(testsupport::runCommand(cmd.c_str()), 0) << p.name << ":\n" << testsupport::readFile(log);
  }
}

TEST_F(PostShaders, EveryProgramLinksOnMesa) {
  for (const Named& p : programs()) EXPECT_NE(port::platform::link(post::kPostVertex, p.text.c_str()), 0u) << p.name;
}

TEST_F(PostShaders, CompositeWithEverythingOffIsTheClampedScene) {
  const GLuint prog = make(post::kComposite);
  const int n = 16;
  std::vector<uint8_t> scene(n * n * 4);
  for (size_t i = 0; i < scene.size(); ++i) scene[i] = static_cast<uint8_t>((i * 37 + 11) % 256);
  const GLuint sceneTex = colorTexture(n, n, scene);
  const GLuint white = uniformTexture(1, 1, 255, 255, 255);
  const std::vector<uint8_t> lutPx = post::builtInLut();
  const GLuint lut = colorTexture(256, 16, lutPx, GL_LINEAR);
  const Pixels out = draw(prog, n, n, [&] {
    bind(0, sceneTex);
    for (int u : {1, 2, 5, 6, 7}) bind(u, white);
    bind(3, lut);
    const char* s[] = {"u_scene", "u_bloomNear", "u_bloomFar", "u_lut", "", "u_raysTex", "u_ssrTex", "u_depth"};
    for (int u = 0; u < 8; ++u)
      if (*s[u]) setInt(prog, s[u], u);
    set1(prog, "u_strength", 0);
    set1(prog, "u_rays", 0);
    set1(prog, "u_ssr", 0);
    set2(prog, "u_ssrTexel", 1.0f / n, 1.0f / n);
    set2(prog, "u_pixel", 1.0f / n, 1.0f / n);
    set4(prog, "u_flare", 0.5f, 0.5f, 0, 0);
    set4(prog, "u_gradeHigh", 1, 1, 1, 1);
    set4(prog, "u_gradeShadow", 0, 0, 0, 1);
    set1(prog, "u_shadow", 0);
    set2(prog, "u_aspect", 1, 1);
  });
  int worst = 0;
  for (int i = 0; i < n * n; ++i) worst = std::max(worst, diff(&out.rgba[i * 4], scene[i * 4], scene[i * 4 + 1], scene[i * 4 + 2]));
  EXPECT_LE(worst, 1);
}

TEST_F(PostShaders, BrightPassKeepsOnlyWhatIsAboveTheThreshold) {
  const GLuint prog = make(post::kBright);
  const struct {
    uint8_t r, g, b;
    int want[3];
  } cases[] = {{204, 204, 204, {0, 0, 0}}, {255, 128, 0, {255, 128, 0}}, {230, 100, 50, {60, 26, 13}},
               {100, 100, 100, {0, 0, 0}}};
  for (auto c : cases) {
    const GLuint tex = uniformTexture(16, 16, c.r, c.g, c.b);
    const Pixels out = draw(prog, 8, 8, [&] {
      bind(0, tex);
      setInt(prog, "u_tex", 0);
      set2(prog, "u_texel", 1.0f / 16, 1.0f / 16);
      set1(prog, "u_threshold", 0.8f);
    });
    EXPECT_LE(diff(out.at(4, 4), c.want[0], c.want[1], c.want[2]), 2) << int(c.r);
  }
}

TEST_F(PostShaders, BlurAndDownsampleKeepAFlatImage) {
  const GLuint blur = make(post::kBlur), down = make(post::kDown);
  const GLuint tex = uniformTexture(16, 16, 77, 150, 200, 255);
  for (GLuint prog : {blur, down}) {
    const Pixels out = draw(prog, 16, 16, [&] {
      bind(0, tex);
      setInt(prog, "u_tex", 0);
      set2(prog, "u_dir", 1.0f / 16, 0);
      set2(prog, "u_texel", 1.0f / 16, 1.0f / 16);
    });
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_LE(diff(out.at(x, y), 77, 150, 200), 1) << x << "," << y;
  }
  // One bright texel spreads to its neighbours along the blur direction only.
  std::vector<uint8_t> dot(16 * 16 * 4, 0);
  dot[(8 * 16 + 8) * 4] = 255;
  const GLuint dotTex = colorTexture(16, 16, dot, GL_LINEAR);
  const Pixels out = draw(blur, 16, 16, [&] {
    bind(0, dotTex);
    setInt(blur, "u_tex", 0);
    set2(blur, "u_dir", 1.0f / 16, 0);
  });
  EXPECT_GT(out.at(7, 8)[0], 40);
  EXPECT_EQ(out.at(8, 7)[0], 0);
  int sum = 0;
  for (int x = 0; x < 16; ++x) sum += out.at(x, 8)[0];
  EXPECT_NEAR(sum, 255, 4);
}

TEST_F(PostShaders, TaaResetWritesTheCurrentColourAndItsDepth) {
  const GLuint prog = make(post::kTaa);
  const int n = 16;
  const GLuint scene = uniformTexture(n, n, 90, 180, 40);
  const GLuint history = uniformTexture(n, n, 255, 0, 255);
  const float z = -50.0f;
  const GLuint depth = depthTexture(n, n, std::vector<double>(n * n, windowDepth(z)));
  for (float reset : {1.0f, 0.0f}) {
    const Pixels out = draw(prog, n, n, [&] {
      bind(0, scene);
      bind(1, depth);
      bind(2, history);
      setInt(prog, "u_tex", 0);
      setInt(prog, "u_depth", 1);
      setInt(prog, "u_history", 2);
      set4(prog, "u_proj", kTan, kTan, kNear, kFar);
      set4(prog, "u_r0", 1, 0, 0, 0);
      set4(prog, "u_r1", 0, 1, 0, 0);
      set4(prog, "u_r2", 0, 0, 1, 0);
      set2(prog, "u_texel", 1.0f / n, 1.0f / n);
      set1(prog, "u_reset", reset);
      set1(prog, "u_strength", 0.6f);
    });
    // With a reset, or a history whose stored depth is far off (magenta, alpha 1 against 0.25),
    // the pixel is the current colour; the alpha carries −z / far.
    EXPECT_LE(diff(out.at(8, 8), 90, 180, 40), 1) << reset;
    EXPECT_NEAR(out.at(8, 8)[3], 255 * (-z / kFar), 1.5) << reset;
  }
}

TEST_F(PostShaders, MotionBlurLeavesTheCentreSharp) {
  const GLuint prog = make(post::kMotion);
  const int n = 32;
  std::vector<uint8_t> stripes(n * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t* p = &stripes[(y * n + x) * 4];
      p[0] = p[1] = p[2] = (x / 2) % 2 ? 255 : 0;
      p[3] = 255;
    }
  const GLuint scene = colorTexture(n, n, stripes, GL_LINEAR);
  const GLuint depth = depthTexture(n, n, std::vector<double>(n * n, windowDepth(-10.0f)));
  const Pixels out = draw(prog, n, n, [&] {
    bind(0, scene);
    bind(1, depth);
    setInt(prog, "u_tex", 0);
    setInt(prog, "u_depth", 1);
    set4(prog, "u_proj", kTan, kTan, kNear, kFar);
    // The previous camera stood 2 units to the right.
    set4(prog, "u_r0", 1, 0, 0, -2);
    set4(prog, "u_r1", 0, 1, 0, 0);
    set4(prog, "u_r2", 0, 0, 1, 0);
    set1(prog, "u_amount", 1);
    set2(prog, "u_aspect", 1, 1);
  });
  for (int x = 14; x < 18; ++x) EXPECT_EQ(out.at(x, 16)[0], stripes[(16 * n + x) * 4]) << x;
  // Near the corner the stripes are smeared into grey.
  const int corner = out.at(1, 1)[0];
  EXPECT_GT(corner, 40);
  EXPECT_LT(corner, 215);
}

TEST_F(PostShaders, SmaaPassesAFrameWithoutEdgesThroughAndSoftensAnEdge) {
  const GLuint edges = make(post::kSmaaEdges), weights = make(post::kSmaaWeights), blend = make(post::kSmaaBlend);
  const int n = 32;
  const std::vector<uint8_t> areaPx = post::smaaAreaTable(), searchPx = post::smaaSearchTable();
  const GLuint area = colorTexture(160, 560, areaPx, GL_LINEAR), search = colorTexture(64, 16, searchPx, GL_LINEAR);
  auto run = [&](const std::vector<uint8_t>& img) {
    const GLuint colour = colorTexture(n, n, img, GL_LINEAR);
    const Pixels e = draw(edges, n, n, [&] {
      bind(0, colour);
      setInt(edges, "u_tex", 0);
      set2(edges, "u_texel", 1.0f / n, 1.0f / n);
    });
    const GLuint edgeTex = colorTexture(n, n, e.rgba, GL_LINEAR);
    const Pixels w = draw(weights, n, n, [&] {
      bind(0, edgeTex);
      bind(1, area);
      bind(2, search);
      setInt(weights, "u_edges", 0);
      setInt(weights, "u_area", 1);
      setInt(weights, "u_search", 2);
      set2(weights, "u_texel", 1.0f / n, 1.0f / n);
      set2(weights, "u_size", n, n);
    });
    const GLuint weightTex = colorTexture(n, n, w.rgba, GL_LINEAR);
    return draw(blend, n, n, [&] {
      bind(0, colour);
      bind(1, weightTex);
      setInt(blend, "u_tex", 0);
      setInt(blend, "u_blend", 1);
      set2(blend, "u_texel", 1.0f / n, 1.0f / n);
    });
  };
  std::vector<uint8_t> gentle(n * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t* p = &gentle[(y * n + x) * 4];
      p[0] = static_cast<uint8_t>(60 + 3 * x);
      p[1] = static_cast<uint8_t>(80 + 2 * y);
      p[2] = 120;
      p[3] = 255;
    }
  const Pixels same = run(gentle);
  EXPECT_EQ(same.rgba, gentle);

  // A black shape with a stair-stepped edge on white: the steps get blended.
  std::vector<uint8_t> step(n * n * 4, 255);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (x < 8 + y / 4) std::memset(&step[(y * n + x) * 4], 0, 3);
  const Pixels soft = run(step);
  int changed = 0;
  for (size_t i = 0; i < step.size(); i += 4) changed += soft.rgba[i] != step[i];
  EXPECT_GT(changed, 8);
}

TEST_F(PostShaders, FloorReflectionsOnASmallWorld) {
  const GLuint prog = make((std::string(post::kSsrPrefix) + post::kSsrBody).c_str());
  const int n = 64;
  std::vector<double> depth(n * n);
  std::vector<uint8_t> colour(n * n * 4);
  std::vector<Surface> kind(n * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float z = 0;
      const Surface s = surfaceAt(x, y, n, &z);
      kind[y * n + x] = s;
      depth[y * n + x] = s == sky ? 1.0 : windowDepth(z);
      uint8_t* p = &colour[(y * n + x) * 4];
      const uint8_t c[3][3] = {{120, 160, 230}, {100, 100, 100}, {220, 40, 40}};
      std::memcpy(p, c[s], 3);
      p[3] = 255;
    }
  const GLuint scene = colorTexture(n, n, colour);
  const GLuint depthTex = depthTexture(n, n, depth);
  const Pixels out = draw(prog, n, n, [&] {
    bind(0, scene);
    bind(1, depthTex);
    setInt(prog, "u_tex", 0);
    setInt(prog, "u_depth", 1);
    set2(prog, "u_texel", 1.0f / n, 1.0f / n);
    set4(prog, "u_proj", kTan, kTan, kNear, kFar);
    set4(prog, "u_up", 0, 1, 0, 0);
    set1(prog, "u_strength", 1);
  });
  ASSERT_EQ(kind[43 * n + 32], wall);
  ASSERT_EQ(kind[62 * n + 2], sky);
  ASSERT_EQ(kind[18 * n + 32], floorSurface);
  EXPECT_EQ(out.at(32, 43)[3], 0) << "a wall reflects nothing";
  EXPECT_EQ(out.at(2, 62)[3], 0) << "nor does the sky";
  // The floor in front of the wall mirrors it.
  const uint8_t* under = out.at(32, 18);
  EXPECT_GT(under[3], 20);
  EXPECT_GT(under[0], 150);
  EXPECT_LT(under[1], 90);
  // Beside the wall the reflected ray leaves into the sky: it reflects sky where it rises
  // steeply (near the camera) and fades out where it grazes the floor (near the horizon).
  ASSERT_EQ(kind[2 * n + 2], floorSurface);
  const uint8_t* steep = out.at(2, 2);
  EXPECT_GT(steep[3], 20);
  EXPECT_GT(steep[2], steep[0]);
  // (Rows nearer the horizon span too much depth at 64 pixels for a grazing ray to stay clear.)
  EXPECT_EQ(out.at(2, 28)[3], 0);
  EXPECT_LT(out.at(2, 26)[3], out.at(2, 10)[3] / 2);
}
