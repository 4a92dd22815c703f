// Graphics3D against a recording renderer: the queue order and its strict weak ordering, queue
// compilation with scopes and incomplete submeshes, the viewport with the wide-screen extra and the
// render scale, the TAA jitter, bad input, and no allocation in a steady frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/display/GLES20Engine.h"
#include "scene3d/EnhancementHooks.h"
#include "runtime/display/Graphics.h"
#include "scene3d/Appearance.h"
#include "scene3d/Background.h"
#include "scene3d/Camera.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Graphics3D.h"
#include "scene3d/Group.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"

// ---- counting allocator and the shell's hooks, answered by the test

namespace {
std::atomic<long> g_allocations{0};
float g_scale = 1.0f;
int g_extra = 0;
bool g_jitterOn = false;
float g_jitter[2] = {0, 0};
int g_shadowPasses = 0, g_shadowEnds = 0;
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// The frame geometry and the enhancement hooks as the desktop layer would register them.
void registerTestHooks() {
  midp::FrameGeometryHook geometry;
  geometry.wideExtra = [] { return g_extra; };
  geometry.renderScale = [] { return g_scale; };
  midp::registerFrameGeometry(geometry);
  m3g::TemporalHooks temporal;
  temporal.taaJitter = [](float* j) {
    if (!g_jitterOn) return false;
    j[0] = g_jitter[0];
    j[1] = g_jitter[1];
    return true;
  };
  m3g::registerEnhancementHooks(temporal);
  m3g::ShadowHooks shadows;
  shadows.shadowPass = [](const m3g::RenderNode*, int, m3g::Renderer*) { ++g_shadowPasses; };
  shadows.shadowEnd = [] { ++g_shadowEnds; };
  m3g::registerEnhancementHooks(shadows);
}

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

// What Graphics3D hands its renderer; the vertex buffers of draws in order.
class RecordingRenderer : public Renderer {
 public:
  std::vector<std::string> calls;
  std::vector<const VertexBuffer*> drawn;
  std::vector<float> projection;  // of the last setProjectionAndViewTransform
  int viewport[4] = {};
  int bound[2] = {};
  bool recordNames = true;

  void note(const char* s) {
    if (recordNames) calls.emplace_back(s);
  }
  void setProjectionAndViewTransform(const Transform* p, const Transform*) override {
    note("projection");
    projection.assign(16, 0.0f);
    p->get(projection.data());
  }
  void pushModelTransform(const Transform*) override { note("push"); }
  void popModelTransform() override { note("pop"); }
  void setViewport(int x, int y, int w, int h) override {
    note("viewport");
    viewport[0] = x, viewport[1] = y, viewport[2] = w, viewport[3] = h;
  }
  void clear(const Background*) override { note("clear"); }
  void bind(int w, int h) override {
    note("bind");
    bound[0] = w, bound[1] = h;
  }
  void release() override { note("release"); }
  void render(const VertexBuffer* vb, const IndexBuffer*, const AppearanceBase*, float) override {
    note("render");
    if (recordNames) drawn.push_back(vb);
  }
  void render(const VertexBuffer* vb, const VertexArray*, const VertexArray*, const midp::array<Transform*>&,
              const IndexBuffer*, const AppearanceBase*, float) override {
    note("renderSkinned");
    if (recordNames) drawn.push_back(vb);
  }
};

// A display's GL surface that makes the recording renderer instead of the GL one.
class Target : public midp::GraphicsIPhoneGLES20 {
 public:
  explicit Target(midp::Display* d) : GraphicsIPhoneGLES20(d, nullptr) {}
  Object* createRenderer() override {
    ++made;
    last = new RecordingRenderer();
    return last;
  }
  int made = 0;
  RecordingRenderer* last = nullptr;
};

class Screen : public midp::Canvas {
 public:
  void paint(midp::Graphics*) override {}
};

ReferenceCountedPointer<VertexBuffer> triangleBuffer() {
  ReferenceCountedPointer<VertexArray> p(new VertexArray(3, 3, kComponentFloat));
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  p->set(0, 3, v);
  ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
  vb->setPositions(p, 1.0f, static_cast<float const*>(nullptr));
  return vb;
}

ReferenceCountedPointer<Appearance> appearance(int layer, int blending, CompositingMode** modeOut = nullptr) {
  ReferenceCountedPointer<Appearance> a(new Appearance());
  a->setLayer(layer);
  ReferenceCountedPointer<CompositingMode> cm(new CompositingMode());
  cm->setBlending(blending);
  a->setCompositingMode(cm);
  if (modeOut) *modeOut = cm;
  return a;
}

struct Graphics3DTest : ::testing::Test {
  void SetUp() override {
    g_scale = 1.0f;
    g_extra = 0;
    g_jitterOn = false;
    registerTestHooks();
    display = new midp::DisplayIPhone(768, 1024, nullptr);
    display->setOrientation(2);
    screen = new Screen();
    display->setCurrent(screen);
    target = new Target(display);
    g3d = new Graphics3DIPhone();
  }
  void TearDown() override { display->setCurrent(nullptr); }
  RecordingRenderer* renderer() { return target->last; }

  ReferenceCountedPointer<midp::DisplayIPhone> display;
  ReferenceCountedPointer<Screen> screen;
  ReferenceCountedPointer<Target> target;
  ReferenceCountedPointer<Graphics3D> g3d;
};

// ---- queue order

TEST(RenderQueueOrder, Table) {
  ReferenceCountedPointer<VertexBuffer> vb1 = triangleBuffer(), vb2 = triangleBuffer();
  ReferenceCountedPointer<IndexBuffer> ib1(new IndexBuffer(kPrimitiveTriangles, 1, 0)),
      ib2(new IndexBuffer(kPrimitiveTriangles, 1, 0));
  CompositingMode *addMode, *alphaMode;
  auto opaque = appearance(0, CompositingMode::kReplace);
  auto alpha = appearance(0, CompositingMode::kAlpha, &alphaMode);
  auto add = appearance(0, 69, &addMode);
  auto low = appearance(-1, CompositingMode::kAlpha);
  auto high = appearance(2, CompositingMode::kReplace);
  auto node = [](Appearance* a, VertexBuffer* vb, IndexBuffer* ib, bool skinned = false) {
    RenderNode n;
    n.appearance = a;
    n.layer = a->getLayer();
    n.blending = a->getCompositingMode()->getBlending();
    n.vertexBuffer = vb;
    n.indexBuffer = ib;
    n.skinned = skinned;
    return n;
  };
  auto lessByAddress = [](const void* a, const void* b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  };
  struct Case {
    const char* what;
    RenderNode a, b;
    bool aFirst;
  };
  const bool vb1First = lessByAddress(vb1.operator->(), vb2.operator->());
  const bool ib1First = lessByAddress(ib1.operator->(), ib2.operator->());
  const bool addFirst = lessByAddress(addMode, alphaMode);
  const Case cases[] = {
      {"layer -1 blended before layer 2 opaque", node(low, vb1, ib1), node(high, vb1, ib1), true},
      {"opaque before blended on one layer", node(alpha, vb1, ib1), node(opaque, vb1, ib1), false},
      {"ADD and ALPHA: by state, not by blending", node(add, vb1, ib1), node(alpha, vb1, ib1), addFirst},
      {"same state: by vertex buffer", node(opaque, vb1, ib1), node(opaque, vb2, ib1), vb1First},
      {"same state and buffer: by index buffer", node(opaque, vb1, ib1), node(opaque, vb1, ib2), ib1First},
      {"skinned grouped by vertex buffer", node(opaque, vb1, ib1, true), node(opaque, vb2, ib1, true),
       vb1First},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(c.a < c.b, c.aFirst) << c.what;
    EXPECT_EQ(c.b < c.a, !c.aFirst) << c.what;
  }
}

// The order must be a strict weak ordering for any mix, including the skinned/blended mixes that
// made a rule-by-rule comparison cycle: otherwise std::sort is undefined.
TEST(RenderQueueOrder, StrictWeakOrderingOnRandomQueues) {
  std::vector<ReferenceCountedPointer<Appearance>> looks;
  const int blends[] = {64, 65, 68, 69, 71};
  for (int layer : {-1, 0, 3})
    for (int b : blends) looks.push_back(appearance(layer, b));
  looks.push_back(looks[2]);  // a shared appearance
  std::vector<ReferenceCountedPointer<VertexBuffer>> vbs;
  for (int i = 0; i < 4; ++i) vbs.push_back(triangleBuffer());
  std::vector<ReferenceCountedPointer<IndexBuffer>> ibs;
  for (int i = 0; i < 3; ++i) ibs.emplace_back(new IndexBuffer(kPrimitiveTriangles, 1, 0));

  std::mt19937 rng(1234);
  for (int round = 0; round < 25; ++round) {
    std::vector<RenderNode> q(24);
    for (RenderNode& n : q) {
      Appearance* a = looks[rng() % looks.size()];
      n.appearance = a;
      n.layer = a->getLayer();
      n.blending = a->getCompositingMode()->getBlending();
      n.vertexBuffer = vbs[rng() % vbs.size()];
      n.indexBuffer = ibs[rng() % ibs.size()];
      n.skinned = rng() % 2;
    }
    for (auto const& a : q) {
      ASSERT_FALSE(a < a);
      for (auto const& b : q) {
        if (a < b) {
          ASSERT_FALSE(b < a);
        }
        for (auto const& c : q) {
          if (a < b && b < c) {
            ASSERT_TRUE(a < c);
          }
          const bool ab = !(a < b) && !(b < a), bc = !(b < c) && !(c < b), ac = !(a < c) && !(c < a);
          if (ab && bc) {
            ASSERT_TRUE(ac);
          }
        }
      }
    }
    std::sort(q.begin(), q.end());
    ASSERT_TRUE(std::is_sorted(q.begin(), q.end()));
    for (size_t i = 1; i < q.size(); ++i) {
      ASSERT_LE(q[i - 1].layer, q[i].layer);
      if (q[i - 1].layer == q[i].layer) {
        ASSERT_FALSE(q[i - 1].blending != 68 && q[i].blending == 68);
      }
    }
  }
}

// ---- compilation, drawing and bad input

TEST_F(Graphics3DTest, ScopesIncompleteSubmeshesAndLayers) {
  auto vbA = triangleBuffer(), vbB = triangleBuffer(), vbC = triangleBuffer(), vbD = triangleBuffer();
  ReferenceCountedPointer<IndexBuffer> ib(new IndexBuffer(kPrimitiveTriangles, 1, 0));
  ReferenceCountedPointer<Group> root(new Group());
  ReferenceCountedPointer<Mesh> blendedLow(new Mesh(vbA, ib, appearance(-1, CompositingMode::kAlpha)));
  ReferenceCountedPointer<Mesh> opaqueHigh(new Mesh(vbB, ib, appearance(2, CompositingMode::kReplace)));
  ReferenceCountedPointer<Mesh> otherScope(new Mesh(vbC, ib, appearance(0, CompositingMode::kReplace)));
  otherScope->setScope(4);
  // Submesh 0 has no appearance, 1 no index buffer, 2 both: only 2 draws.
  ReferenceCountedPointer<Mesh> partial(new Mesh(3, 0));
  partial->setVertexBuffer(vbD);
  partial->setIndexBuffer(0, ib);
  partial->setAppearance(1, appearance(0, CompositingMode::kReplace));
  partial->setIndexBuffer(2, ib);
  partial->setAppearance(2, appearance(0, CompositingMode::kReplace));
  for (Node* n : {static_cast<Node*>(opaqueHigh), static_cast<Node*>(blendedLow),
                  static_cast<Node*>(otherScope), static_cast<Node*>(partial)})
    root->addChild(n);

  ReferenceCountedPointer<Camera> camera(new Camera());
  camera->setScope(3);
  g3d->bindTarget(target);
  g3d->setCamera(camera, nullptr);
  g_shadowPasses = g_shadowEnds = 0;
  g3d->render(root, nullptr);
  std::vector<const VertexBuffer*> expect = {vbA, vbD, vbB};
  EXPECT_EQ(renderer()->drawn, expect)
      << "layer -1 first, layer 2 last; scope 4 and incomplete submeshes skipped";
  EXPECT_EQ(g_shadowPasses, 1);
  EXPECT_EQ(g_shadowEnds, 1);

  // Without a camera the scope is -1: the scope-4 mesh draws too.
  renderer()->drawn.clear();
  g3d->setCamera(nullptr, nullptr);
  g3d->render(root, nullptr);
  EXPECT_EQ(renderer()->drawn.size(), 4u);

  // An empty scene calls no shadow pass but still ends it.
  ReferenceCountedPointer<Group> empty(new Group());
  g3d->render(empty, nullptr);
  EXPECT_EQ(g_shadowPasses, 2);
  EXPECT_EQ(g_shadowEnds, 3);
}

TEST_F(Graphics3DTest, BadInputDrawsAndClearsNothing) {
  g3d->bindTarget(target);
  g3d->setViewport(0, 0, 1024, 768);
  RecordingRenderer* r = renderer();
  r->calls.clear();

  g3d->render(static_cast<World*>(nullptr));
  ReferenceCountedPointer<World> noCamera(new World());
  g3d->render(noCamera);
  // The active camera is not below the world.
  ReferenceCountedPointer<World> outside(new World());
  ReferenceCountedPointer<Camera> stray(new Camera());
  outside->setActiveCamera(stray);
  g3d->render(outside);
  EXPECT_TRUE(r->calls.empty());

  // A null target keeps the bound one; releasing twice is harmless.
  g3d->bindTarget(nullptr);
  EXPECT_EQ(g3d->getTarget(), target.operator->());
  g3d->releaseTarget();
  g3d->releaseTarget();
  EXPECT_EQ(g3d->getTarget(), nullptr);
  EXPECT_TRUE(target->isBindPending()) << "release hands the GL state back to the 2D graphics";
  // Rebinding reuses the cached renderer.
  g3d->bindTarget(target);
  EXPECT_EQ(target->made, 1);
  EXPECT_EQ(r->calls, (std::vector<std::string>{"release", "bind"}));

  // A zero-sized viewport clears nothing.
  g3d->setViewport(0, 0, 0, 10);
  r->calls.clear();
  g3d->clear(nullptr);
  EXPECT_TRUE(r->calls.empty());
}

TEST_F(Graphics3DTest, QueueReserveGrowsOnceAndSteadyFramesDoNotAllocate) {
  ReferenceCountedPointer<World> world(new World());
  ReferenceCountedPointer<Camera> camera(new Camera());
  camera->setPerspective(60, 0.75f, 1, 100);
  world->addChild(camera);
  world->setActiveCamera(camera);
  ReferenceCountedPointer<Background> background(new Background());
  world->setBackground(background);
  auto vb = triangleBuffer();
  ReferenceCountedPointer<IndexBuffer> ib(new IndexBuffer(kPrimitiveTriangles, 1, 0));
  std::vector<ReferenceCountedPointer<Mesh>> meshes;
  for (int i = 0; i < 300; ++i) {
    meshes.emplace_back(new Mesh(vb, ib, appearance(i % 3, i % 2 ? 64 : 68)));
    meshes.back()->setTranslation(static_cast<float>(i), 0, -5);
    world->addChild(meshes.back());
  }
  g3d->bindTarget(target);
  g3d->setViewport(0, 0, 1024, 768);
  renderer()->recordNames = false;
  g3d->render(world);
  EXPECT_EQ(g3d->queueReserve(), 300);
  EXPECT_GE(g3d->poolSize(), 300);

  const long before = g_allocations.load();
  for (int frame = 0; frame < 3; ++frame) g3d->render(world);
  EXPECT_EQ(g_allocations.load() - before, 0) << "a steady frame allocates nothing";

  for (int i = 10; i < 300; ++i) meshes[i]->setRenderingEnable(false);
  g3d->render(world);
  EXPECT_EQ(g3d->queueReserve(), 300) << "a smaller frame keeps the reserve";
  EXPECT_GE(g3d->queueCapacity(), 300u);
}

// ---- viewport, render scale and jitter

TEST_F(Graphics3DTest, ViewportWithWideExtraAndRenderScale) {
  struct Case {
    float scale;
    int extra;
    int in[4];
    int out[4];
    int bind[2];
  };
  const Case cases[] = {
      // The whole displayable widens by the extra at both ends, then moves down the turned y axis.
      {1.0f, 100, {0, 0, 1024, 768}, {0, 0, 768, 1224}, {768, 1224}},
      // Any other viewport is not widened, only moved.
      {1.0f, 100, {10, 20, 100, 50}, {698, 110, 50, 100}, {768, 1224}},
      {1.0f, 0, {0, 0, 1024, 768}, {0, 0, 768, 1024}, {768, 1024}},
      // Scale 1.5: both ends are rounded, not the sizes.
      {1.5f, 0, {0, 0, 1024, 768}, {0, 0, 1152, 1536}, {1152, 1536}},
      {1.5f, 0, {1, 1, 1, 1}, {1149, 2, 2, 1}, {1152, 1536}},
  };
  for (Case const& c : cases) {
    g_scale = c.scale;
    g_extra = c.extra;
    g3d->bindTarget(target);
    g3d->setViewport(c.in[0], c.in[1], c.in[2], c.in[3]);
    const int* v = renderer()->viewport;
    EXPECT_EQ(std::vector<int>(v, v + 4), std::vector<int>(c.out, c.out + 4))
        << c.scale << " " << c.extra << " " << c.in[0];
    EXPECT_EQ(renderer()->bound[0], c.bind[0]);
    EXPECT_EQ(renderer()->bound[1], c.bind[1]);
    EXPECT_EQ(g3d->getViewportWidth(), c.in[2]) << "the given values are kept";
  }
  g_scale = 1.5f;
  EXPECT_EQ(ostrel_px(1), 2);
  EXPECT_EQ(ostrel_px(3), 5);
  EXPECT_EQ(ostrel_px(-1), -2);
  EXPECT_EQ(ostrel_px(0), 0);
}

TEST_F(Graphics3DTest, TaaJitterShiftsTheProjection) {
  ReferenceCountedPointer<World> world(new World());
  ReferenceCountedPointer<Camera> camera(new Camera());
  Transform p;
  const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0.5f, -1, 2, 1};
  p.set(m);
  camera->setGeneric(p);
  world->addChild(camera);
  world->setActiveCamera(camera);
  g3d->bindTarget(target);
  g3d->setViewport(0, 0, 1024, 768);
  g_jitterOn = true;
  g_jitter[0] = 0.25f;
  g_jitter[1] = -0.5f;
  renderer()->calls.clear();
  g3d->render(world);
  EXPECT_EQ(renderer()->calls, (std::vector<std::string>{"projection", "projection", "clear"}));
  std::vector<float> want(m, m + 16);
  for (int i = 0; i < 4; ++i) {
    want[i] += 0.25f * m[12 + i];
    want[4 + i] += -0.5f * m[12 + i];
  }
  EXPECT_EQ(renderer()->projection, want);

  g_jitterOn = false;
  renderer()->calls.clear();
  g3d->render(world);
  EXPECT_EQ(renderer()->calls, (std::vector<std::string>{"projection", "clear"}));
  EXPECT_EQ(renderer()->projection, std::vector<float>(m, m + 16));
}

TEST_F(Graphics3DTest, ImmediateRenderHonoursScope) {
  auto vb = triangleBuffer();
  ReferenceCountedPointer<IndexBuffer> ib(new IndexBuffer(kPrimitiveTriangles, 1, 0));
  auto look = appearance(0, 68);
  ReferenceCountedPointer<Camera> camera(new Camera());
  camera->setScope(2);
  g3d->bindTarget(target);
  g3d->setCamera(camera, nullptr);
  renderer()->calls.clear();
  g3d->render(vb, ib, look, nullptr, 1, 1.0f);
  EXPECT_TRUE(renderer()->calls.empty());
  g3d->render(vb, ib, look, nullptr, 3, 1.0f);
  EXPECT_EQ(renderer()->calls, (std::vector<std::string>{"push", "render", "pop"}));
}

}  // namespace
