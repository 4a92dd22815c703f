// Particle effects: the emission budget, slot reuse, the vertices of quads and cylinders, colour
// bytes, and the random draws against java.util.Random.
#include "scene3d/ParticleEffect.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"

namespace {

using midp::ReferenceCountedPointer;

struct EffectSpec {
  int shape = particles::Emitter::kQuads;
  int count = 4;
  float rate = 10.0f;
  float speed = 1.0f;
  float speedDeviation = 0.1f;
  float spread = 10.0f;
  float spreadDeviation = 10.0f;
  float mean = 1000.0f;
  float deviation = 100.0f;
  m3g::KeyframeSequence* scale = nullptr;
  m3g::KeyframeSequence* color = nullptr;
  m3g::KeyframeSequence* crop = nullptr;
  long long seed = 0;
};

ReferenceCountedPointer<particles::ParticleEffect> makeEffect(EffectSpec const& s) {
  auto* mode = new particles::ParticleMode(new m3g::Appearance());
  mode->setMeanTimeToLive(s.mean, s.deviation);
  mode->setScale(s.scale);
  mode->setColor(s.color);
  mode->setCrop(s.crop);
  auto* emission = new particles::EmissionMode();
  emission->setRate(s.rate);
  emission->setSpeed(s.speed, s.speedDeviation);
  emission->setSpreadAngle(s.spread, s.spreadDeviation);
  particles::Emitter* emitter = particles::Emitter::createEmitter(s.shape, s.count, mode, emission);
  emitter->getRandomGenerator()->setSeed(s.seed);
  return new particles::ParticleEffect(emitter);
}

std::vector<float> positions(particles::ParticleEffect* effect) {
  m3g::VertexArray* array = effect->getVertexBuffer()->getPositions(nullptr);
  std::vector<float> out(static_cast<size_t>(array->getVertexCount()) * 4);
  array->get(0, array->getVertexCount(), out.data());
  return out;
}

int aliveCount(particles::ParticleEffect* effect) {
  particles::Particles* p = effect->getEmitter(0)->getParticles();
  int n = 0;
  for (int i = 0; i < p->getMaxParticleCount(); ++i) n += p->isParticleAlive(i) ? 1 : 0;
  return n;
}

// A one-keyframe sequence holding `values` at every time.
m3g::KeyframeSequence* constant(std::vector<float> const& values) {
  auto* s = new m3g::KeyframeSequence(1, static_cast<int>(values.size()), m3g::KeyframeSequence::kLinear);
  s->setKeyframe(0, 0, values.data());
  s->setDuration(1000);
  s->setValidRange(0, 0);
  return s;
}

TEST(ParticleEffectTest, EmissionBudgetStartsParticlesByRateAndElapsedTime) {
  struct Step {
    int at;
    int alive;
  };
  struct Case {
    char const* what;
    float rate;
    std::vector<Step> steps;
  };
  std::vector<Case> cases = {
      // 250 ms at 10 per second starts two; 50 ms later the budget is 50 < 100; 100 ms after the
      // emission one more.
      {"rate 10", 10.0f, {{250, 2}, {300, 2}, {350, 3}}},
      // The budget left over by an emission is dropped: 190 ms give one, 190 more give one.
      {"leftover dropped", 10.0f, {{190, 1}, {380, 2}, {470, 2}, {480, 3}}},
      {"rate 0 never emits", 0.0f, {{1000, 0}, {5000, 0}}},
      {"rate 2", 2.0f, {{400, 0}, {500, 1}, {1600, 3}}},
  };
  for (Case const& c : cases) {
    EffectSpec s;
    s.count = 10;
    s.rate = c.rate;
    s.mean = 100000.0f;
    s.deviation = 0.0f;
    ReferenceCountedPointer<particles::ParticleEffect> effect = makeEffect(s);
    int last = 0;
    for (Step const& step : c.steps) {
      effect->updateStep(step.at - last, nullptr, nullptr);
      last = step.at;
      EXPECT_EQ(aliveCount(effect), step.alive) << c.what << " at " << step.at;
    }
  }
}

TEST(ParticleEffectTest, LowSlotsAreFilledFirstAndExpiredOnesAreKilledWithoutBudget) {
  EffectSpec s;
  s.count = 6;
  s.deviation = 0.0f;
  ReferenceCountedPointer<particles::ParticleEffect> effect = makeEffect(s);
  effect->updateStep(300, nullptr, nullptr);
  particles::Particles* p = effect->getEmitter(0)->getParticles();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p->isParticleAlive(i), i < 3) << i;

  // With the rate at 0 they live out their life of 1000 ms and are then killed.
  effect->getEmitter(0)->getEmissionMode()->setRate(0.0f);
  effect->update(900, nullptr, nullptr);
  EXPECT_EQ(aliveCount(effect), 3);
  effect->update(1301, nullptr, nullptr);
  EXPECT_EQ(aliveCount(effect), 0);
  std::vector<float> v = positions(effect);
  for (size_t k = 0; k < v.size(); ++k) EXPECT_EQ(v[k], k % 4 == 3 ? 1.0f : 0.0f) << k;

  // Back on with a budget of one particle (1101 ms since the last emission, one per 600 ms): slot
  // 0 again.
  effect->getEmitter(0)->getEmissionMode()->setRate(1000.0f / 600.0f);
  effect->update(1401, nullptr, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p->isParticleAlive(i), i == 0) << i;
}

TEST(ParticleEffectTest, QuadCornersAroundThePositionAndTheEmitterPlacement) {
  EffectSpec s;
  s.count = 2;
  s.speed = 0.0f;
  s.speedDeviation = 0.0f;
  ReferenceCountedPointer<particles::ParticleEffect> effect = makeEffect(s);
  effect->getEmitter(0)->setTranslation(1.0f, 2.0f, 3.0f);
  effect->updateStep(100, nullptr, nullptr);
  std::vector<float> v = positions(effect);
  float const expected[16] = {0.5f, 2.5f, 3, 1, 1.5f, 2.5f, 3, 1, 0.5f, 1.5f, 3, 1, 1.5f, 1.5f, 3, 1};
  for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(v[static_cast<size_t>(k)], expected[k]) << k;
  // The second slot is still dead: a degenerate quad at the origin.
  for (int k = 16; k < 32; ++k) EXPECT_EQ(v[static_cast<size_t>(k)], k % 4 == 3 ? 1.0f : 0.0f) << k;

  // Two triangles per quad over its four vertices.
  m3g::IndexBuffer* ib = effect->getIndexBuffer(0);
  ASSERT_EQ(ib->getPrimitiveCount(), 4);
  midp::array<int> indices(12);
  ib->getIndices(indices);
  int const list[12] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(indices[k], list[k]) << k;
  EXPECT_EQ(effect->getAppearance(0),
            effect->getEmitter(0)->getParticles()->getParticleMode()->getAppearance());
}

TEST(ParticleEffectTest, CylinderStretchesAlongTheVelocity) {
  struct Case {
    char const* what;
    float speed;
    float corners[8];  // x, y of the four corners relative to the position
  };
  std::vector<Case> cases = {
      {"zero velocity: no length", 0.0f, {0, 0, 0, 0, 0, 0, 0, 0}},
      // Along +y: 1 long, 1 wide.
      {"straight up", 2.0f, {0.5f, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f}},
  };
  for (Case const& c : cases) {
    EffectSpec s;
    s.shape = particles::Emitter::kCylinders;
    s.count = 1;
    s.speed = c.speed;
    s.speedDeviation = 0.0f;
    s.spread = 0.0f;
    s.spreadDeviation = 0.0f;
    ReferenceCountedPointer<particles::ParticleEffect> effect = makeEffect(s);
    effect->updateStep(100, nullptr, nullptr);
    particles::Particles* p = effect->getEmitter(0)->getParticles();
    float dt = 0.001f * (100.0f - p->getStartTime(0));
    float py = c.speed * dt;
    std::vector<float> v = positions(effect);
    for (int corner = 0; corner < 4; ++corner) {
      auto at = static_cast<size_t>(4 * corner);
      EXPECT_NEAR(v[at], c.corners[2 * corner], 1e-6f) << c.what << " " << corner;
      EXPECT_NEAR(v[at + 1], py + c.corners[2 * corner + 1], 1e-6f) << c.what << " " << corner;
      EXPECT_NEAR(v[at + 2], 0.0f, 1e-6f);
      EXPECT_EQ(v[at + 3], 1.0f);
    }
  }
}

TEST(ParticleEffectTest, ColourAndCropSamplesGoToAllFourVertices) {
  struct Case {
    float value;
    signed char byte;
  };
  for (Case c : std::vector<Case>{{1.0f, -1}, {0.5f, 127}, {0.0f, 0}, {0.999f, -2}}) {
    float rgba[4] = {c.value, c.value, c.value, c.value};
    signed char out[4];
    particles::colorFloatsToBytes(rgba, out);
    EXPECT_EQ(out[0], c.byte) << c.value;
  }

  EffectSpec s;
  s.count = 1;
  s.color = constant({1.0f, 0.5f, 0.0f, 0.5f});
  s.crop = constant({0.25f, 0.5f, 0.5f, 0.25f});
  ReferenceCountedPointer<particles::ParticleEffect> effect = makeEffect(s);
  effect->updateStep(100, nullptr, nullptr);
  m3g::VertexBuffer* vb = effect->getVertexBuffer();
  ASSERT_TRUE(vb->getColors());
  signed char colors[16];
  vb->getColors()->get(0, 4, colors);
  for (int corner = 0; corner < 4; ++corner) {
    EXPECT_EQ(static_cast<unsigned char>(colors[4 * corner]), 255);
    EXPECT_EQ(colors[4 * corner + 1], 127);
    EXPECT_EQ(colors[4 * corner + 2], 0);
    EXPECT_EQ(colors[4 * corner + 3], 127);
  }
  m3g::VertexArray* uv = vb->getTexCoords(0, nullptr);
  ASSERT_TRUE(uv);
  float coords[8];
  uv->get(0, 4, coords);
  float const expected[8] = {0.25f, 0.5f, 0.75f, 0.5f, 0.25f, 0.75f, 0.75f, 0.75f};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(coords[k], expected[k]) << k;
}

TEST(ParticleEffectTest, RandomDrawsFollowJavaRandomAndEqualSeedsGiveEqualVertices) {
  struct Expected {
    long long seed;
    int slot;
    int32_t life;
    int32_t start;
    double vx, vy, vz;
  };
  std::vector<Expected> const table = {
#define PARTICLE(seed, slot, life, start, vx, vy, vz) {seed, slot, life, start, vx, vy, vz},
#include "data/particle_random_table.inc"
#undef PARTICLE
  };
  ASSERT_EQ(table.size(), 12u);
  for (Expected const& e : table) {
    EffectSpec s;
    s.seed = e.seed;
    ReferenceCountedPointer<particles::ParticleEffect> effect = makeEffect(s);
    effect->updateStep(300, nullptr, nullptr);
    particles::Particles* p = effect->getEmitter(0)->getParticles();
    ASSERT_TRUE(p->isParticleAlive(e.slot));
    EXPECT_EQ(std::bit_cast<int32_t>(p->getLifetimeDuration(e.slot)), e.life) << e.seed << " " << e.slot;
    EXPECT_EQ(std::bit_cast<int32_t>(p->getStartTime(e.slot)), e.start) << e.seed << " " << e.slot;
    // The quad's centre moved along the start velocity for the particle's age.
    double dt = 0.001 * (300.0 - static_cast<double>(p->getStartTime(e.slot)));
    std::vector<float> v = positions(effect);
    auto base = static_cast<size_t>(16 * e.slot);
    double cx = (v[base] + v[base + 12]) / 2, cy = (v[base + 1] + v[base + 13]) / 2,
           cz = (v[base + 2] + v[base + 14]) / 2;
    EXPECT_NEAR(cx, e.vx * dt, 1e-5) << e.seed << " " << e.slot;
    EXPECT_NEAR(cy, e.vy * dt, 1e-5) << e.seed << " " << e.slot;
    EXPECT_NEAR(cz, e.vz * dt, 1e-5) << e.seed << " " << e.slot;

    // Another effect with the same seed and the same updates writes the same vertices; another
    // seed does not.
    ReferenceCountedPointer<particles::ParticleEffect> twin = makeEffect(s);
    s.seed = e.seed + 1;
    ReferenceCountedPointer<particles::ParticleEffect> other = makeEffect(s);
    for (int step : {300, 170, 40, 900}) {
      if (step != 300) effect->updateStep(step, nullptr, nullptr);
      twin->updateStep(step, nullptr, nullptr);
      other->updateStep(step, nullptr, nullptr);
      EXPECT_EQ(positions(twin), positions(effect)) << e.seed << " after " << step;
      EXPECT_NE(positions(other), positions(effect)) << e.seed << " after " << step;
    }
  }
}

TEST(ParticleEffectTest, ShapesAndTheirBuffers) {
  auto* mode = new particles::ParticleMode(nullptr);
  ReferenceCountedPointer<particles::ParticleMode> hold(mode);
  EXPECT_EQ(particles::Emitter::createEmitter(3, 4, mode, nullptr), nullptr);
  EXPECT_EQ(particles::Emitter::createEmitter(-1, 4, mode, nullptr), nullptr);

  EffectSpec s;
  s.shape = particles::Emitter::kPoints;
  s.count = 5;
  s.color = constant({0.5f, 0.5f, 0.5f, 1.0f});
  ReferenceCountedPointer<particles::ParticleEffect> points = makeEffect(s);
  m3g::VertexBuffer* vb = points->getVertexBuffer();
  EXPECT_EQ(vb->getVertexCount(), 5);
  EXPECT_TRUE(vb->getPointSizes());
  EXPECT_TRUE(vb->getColors());
  EXPECT_EQ(vb->getTexCoords(0, nullptr), nullptr);
  m3g::IndexBuffer* ib = points->getIndexBuffer(0);
  EXPECT_EQ(ib->getPrimitiveType(), 10);
  EXPECT_TRUE(ib->isImplicit());

  s.shape = particles::Emitter::kQuads;
  s.color = nullptr;
  ReferenceCountedPointer<particles::ParticleEffect> quads = makeEffect(s);
  vb = quads->getVertexBuffer();
  EXPECT_EQ(vb->getVertexCount(), 20);
  EXPECT_EQ(vb->getColors(), nullptr);
  EXPECT_EQ(vb->getPointSizes(), nullptr);
  EXPECT_EQ(quads->getM3GUniqueClassID(), m3g::kMeshID);
}

}  // namespace
