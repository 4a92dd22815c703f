#include "scene3d/ParticleEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene3d/Transform.h"
#include "scene3d/VertexArray.h"

namespace particles {

namespace {

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;

}  // namespace

// Emission mode.

void EmissionMode::setAcceleration(float const* xyz) {
  m_hasAcceleration = xyz != nullptr;
  for (int i = 0; i < 3; ++i) m_acceleration[i] = xyz ? xyz[i] : 0.0f;
}

void EmissionMode::getParticleStartPosition(util::JRandom*, float* out) const {
  out[0] = 0.0f;
  out[1] = 0.0f;
  out[2] = 0.0f;
  out[3] = 1.0f;
}

void EmissionMode::getParticleStartVelocity(util::JRandom* random, float* out) const {
  float r1 = random->nextFloat();
  float r2 = random->nextFloat();
  float r3 = random->nextFloat();
  out[0] = 0.0f;
  out[1] = m_speed + m_speedDeviation * r1;
  out[2] = 0.0f;
  out[3] = 0.0f;
  float tilt = m_spreadAngle + m_spreadAngleDeviation * (2.0f * r2 - 1.0f);
  float turn = 180.0f * (2.0f * r3 - 1.0f);
  m3g::Transform r;
  r.postRotate(turn, 0.0f, 1.0f, 0.0f);
  r.postRotate(tilt, 1.0f, 0.0f, 0.0f);
  m3g::Transform::transform4(r.data(), out, 0);
}

void colorFloatsToBytes(float const* rgba, signed char* out) {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<signed char>(static_cast<int>(255.0f * rgba[k]));
}

// Pool.

Particles::Particles(int count, ParticleMode* mode) : m_count(count < 0 ? 0 : count), m_mode(mode) {
  auto n = static_cast<size_t>(m_count);
  m_alive = new bool[n]();
  m_lifetimes = new float[n]();
  m_inverseLifetimes = new float[n]();
  m_startTimes = new float[n]();
  m_startPositions = new float[4 * n]();
  m_startVelocities = new float[4 * n]();
  // Room for any of the mode's samples, so that updates never allocate.
  size_t most = 4;
  if (mode) {
    for (m3g::KeyframeSequence* s :
         {mode->getScale(), mode->getRotation(), mode->getColor(), mode->getCrop()}) {
      if (s && static_cast<size_t>(s->getComponentCount()) > most)
        most = static_cast<size_t>(s->getComponentCount());
    }
  }
  m_scratch.assign(most, 0.0f);
}

Particles::~Particles() {
  delete[] m_alive;
  delete[] m_lifetimes;
  delete[] m_inverseLifetimes;
  delete[] m_startTimes;
  delete[] m_startPositions;
  delete[] m_startVelocities;
}

bool Particles::hasColors() const { return m_mode && m_mode->getColor(); }
bool Particles::hasTexcoords() const { return m_mode && m_mode->getCrop(); }

void Particles::killParticle(int index, int, m3g::VertexBuffer*) { m_alive[index] = false; }

void Particles::setLifetimeDuration(int i, float ms) {
  m_lifetimes[i] = ms;
  m_inverseLifetimes[i] = 1.0f / ms;
}

float Particles::generateLifetimeDuration(util::JRandom* random) const {
  float r0 = random->nextFloat();
  float mean = m_mode ? m_mode->getMeanTimeToLive() : 1000.0f;
  float deviation = m_mode ? m_mode->getTimeToLiveDeviation() : 100.0f;
  return mean + deviation * (2.0f * r0 - 1.0f);
}

float Particles::generateStartTime(float now, util::JRandom* random) const {
  float r4 = random->nextFloat();
  return (1.0f - r4) * now + r4 * m_lastUpdateTime;
}

void Particles::generateParticle(int i, Emitter* emitter, m3g::Transform const& transform) {
  util::JRandom* random = emitter->getRandomGenerator();
  setLifetimeDuration(i, generateLifetimeDuration(random));
  float position[4];
  float velocity[4];
  EmissionMode* emission = emitter->getEmissionMode();
  emission->getParticleStartPosition(random, position);
  emission->getParticleStartVelocity(random, velocity);
  m3g::Transform::transform4(transform.data(), position, 0);
  m3g::Transform::transform4(transform.data(), velocity, 0);
  std::memcpy(m_startPositions + 4 * i, position, sizeof position);
  std::memcpy(m_startVelocities + 4 * i, velocity, sizeof velocity);
  m_alive[i] = true;
}

void Particles::killAll(int firstVertex, m3g::VertexBuffer* buffer) {
  for (int i = 0; i < m_count; ++i) killParticle(i, firstVertex, buffer);
}

void Particles::update(float time, int firstVertex, m3g::VertexBuffer* buffer, m3g::Transform* t1,
                       m3g::Transform* t2, Emitter* emitter) {
  m3g::Transform placement;
  emitter->getCompositeTransform(placement);
  EmissionMode* emission = emitter->getEmissionMode();
  util::JRandom* random = emitter->getRandomGenerator();

  float budget = 0.0f;
  float interval = 1000.0f;
  float rate = emission ? emission->getRate() : 0.0f;
  if (rate > 0.0f) {
    interval = 1000.0f / rate;
    budget = std::fabs(time - m_lastEmissionTime);
    if (budget >= interval) m_lastEmissionTime = time;
  }
  float const* acceleration = emission ? emission->getAcceleration() : nullptr;

  for (int i = 0; i < m_count; ++i) {
    float age = time - m_startTimes[i];
    bool bornLater = m_alive[i] && age < 0.0f;
    if (!m_alive[i] || bornLater || age > m_lifetimes[i]) {
      if (budget < interval) {
        if (m_alive[i]) killParticle(i, firstVertex, buffer);
        continue;
      }
      generateParticle(i, emitter, placement);
      budget -= interval;
      m_startTimes[i] = generateStartTime(time, random);
      if (bornLater) m_startTimes[i] -= m_lifetimes[i];
      age = time - m_startTimes[i];
    }
    float dt = 0.001f * age;
    float position[4];
    float velocity[4];
    for (int k = 0; k < 4; ++k) {
      position[k] = m_startPositions[4 * i + k] + m_startVelocities[4 * i + k] * dt;
      velocity[k] = m_startVelocities[4 * i + k];
    }
    if (acceleration) {
      for (int k = 0; k < 3; ++k) {
        position[k] += acceleration[k] * dt * dt * 0.5f;
        velocity[k] += acceleration[k] * dt;
      }
    }
    updateParticle(i, firstVertex, buffer, position, velocity, age, t1, t2);
  }
  m_lastUpdateTime = time;
}

float const* Particles::sample(m3g::KeyframeSequence* sequence, float time) {
  std::fill(m_scratch.begin(), m_scratch.end(), 0.0f);
  if (static_cast<size_t>(sequence->getComponentCount()) <= m_scratch.size())
    sequence->sample(time, 0, m_scratch.data());
  return m_scratch.data();
}

void Particles::writeQuad(int index, int firstVertex, m3g::VertexBuffer* buffer, float const* p,
                          float const* a, float const* b, float u) {
  int v = firstVertex + 4 * index;
  float corners[16];
  for (int k = 0; k < 4; ++k) {
    corners[k] = p[k] + a[k] - b[k];
    corners[4 + k] = p[k] + a[k] + b[k];
    corners[8 + k] = p[k] - a[k] - b[k];
    corners[12 + k] = p[k] - a[k] + b[k];
  }
  if (m3g::VertexArray* positions = buffer->getPositions(nullptr)) positions->set(v, 4, corners);
  if (m3g::KeyframeSequence* color = (m_mode ? m_mode->getColor() : nullptr)) {
    signed char rgba[4];
    colorFloatsToBytes(sample(color, static_cast<float>(color->getDuration()) * u), rgba);
    signed char four[16];
    for (int k = 0; k < 16; ++k) four[k] = rgba[k % 4];
    if (m3g::VertexArray* colors = buffer->getColors()) colors->set(v, 4, four);
  }
  if (m3g::KeyframeSequence* crop = (m_mode ? m_mode->getCrop() : nullptr)) {
    float const* c = sample(crop, static_cast<float>(crop->getDuration()) * u);
    float left = c[0], top = c[1], right = c[0] + c[2], bottom = c[1] + c[3];
    float uv[8] = {left, top, right, top, left, bottom, right, bottom};
    if (m3g::VertexArray* coords = buffer->getTexCoords(0, nullptr)) coords->set(v, 4, uv);
  }
}

// Points.

m3g::IndexBuffer* PointParticles::createIndexBuffer(int firstVertex) {
  return new m3g::IndexBuffer(10, getVertexCount(), firstVertex);
}

void PointParticles::updateParticle(int index, int firstVertex, m3g::VertexBuffer* buffer, float* position,
                                    float*, float age, m3g::Transform*, m3g::Transform*) {
  int v = firstVertex + index;
  if (m3g::VertexArray* positions = buffer->getPositions(nullptr)) positions->set(v, 1, position);
  if (m3g::KeyframeSequence* color = (m_mode ? m_mode->getColor() : nullptr)) {
    signed char rgba[4];
    colorFloatsToBytes(sample(color, age), rgba);
    if (m3g::VertexArray* colors = buffer->getColors()) colors->set(v, 1, rgba);
  }
}

void PointParticles::killParticle(int index, int firstVertex, m3g::VertexBuffer* buffer) {
  Particles::killParticle(index, firstVertex, buffer);
  float zero = 0.0f;
  if (m3g::VertexArray* sizes = buffer->getPointSizes()) sizes->set(firstVertex + index, 1, &zero);
}

// Quads.

m3g::IndexBuffer* QuadParticles::createIndexBuffer(int firstVertex) {
  midp::array<int> indices(6 * m_count);
  for (int i = 0; i < m_count; ++i) {
    int b = firstVertex + 4 * i;
    int const list[6] = {b, b + 2, b + 1, b + 1, b + 2, b + 3};
    for (int k = 0; k < 6; ++k) indices[6 * i + k] = list[k];
  }
  return new m3g::IndexBuffer(m3g::kPrimitiveTriangles, 2 * m_count, indices);
}

void QuadParticles::updateParticle(int index, int firstVertex, m3g::VertexBuffer* buffer, float* position,
                                   float*, float age, m3g::Transform* t1, m3g::Transform*) {
  float u = age * m_inverseLifetimes[index];
  float h = 0.5f;
  if (m3g::KeyframeSequence* scale = (m_mode ? m_mode->getScale() : nullptr))
    h = 0.5f * sample(scale, static_cast<float>(scale->getDuration()) * u)[0];
  float theta = 0.0f;
  if (m3g::KeyframeSequence* rotation = (m_mode ? m_mode->getRotation() : nullptr))
    theta = sample(rotation, static_cast<float>(rotation->getDuration()) * u)[0] * kDegreesToRadians;
  float s = std::sin(theta);
  float c = std::cos(theta);
  float a[4] = {h * s, h * c, 0.0f, 0.0f};
  float b[4] = {h * c, -h * s, 0.0f, 0.0f};
  if (t1) {
    m3g::Transform::transform4(t1->data(), a, 0);
    m3g::Transform::transform4(t1->data(), b, 0);
  }
  writeQuad(index, firstVertex, buffer, position, a, b, u);
}

void QuadParticles::killParticle(int index, int firstVertex, m3g::VertexBuffer* buffer) {
  Particles::killParticle(index, firstVertex, buffer);
  float const corners[16] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (m3g::VertexArray* positions = buffer->getPositions(nullptr))
    positions->set(firstVertex + 4 * index, 4, corners);
}

// Cylinders.

void CylinderParticles::updateParticle(int index, int firstVertex, m3g::VertexBuffer* buffer, float* position,
                                       float* velocity, float age, m3g::Transform* t1, m3g::Transform* t2) {
  float u = age * m_inverseLifetimes[index];
  float hx = 0.5f;
  float hy = 0.5f;
  if (m3g::KeyframeSequence* scale = (m_mode ? m_mode->getScale() : nullptr)) {
    float const* s = sample(scale, static_cast<float>(scale->getDuration()) * u);
    hx = 0.5f * s[0];
    hy = 0.5f * s[1];
  }
  float v[4] = {velocity[0], velocity[1], velocity[2], velocity[3]};
  if (t2) m3g::Transform::transform4(t2->data(), v, 0);
  float a[4] = {-v[0], -v[1], v[2], 0.0f};
  float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length > 0.0f) {
    for (int k = 0; k < 3; ++k) a[k] /= length;
  }
  float b[4] = {-v[1], v[0], 0.0f, 0.0f};
  float across = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  if (across > 0.0f) {
    b[0] /= across;
    b[1] /= across;
  }
  if (t1) {
    m3g::Transform::transform4(t1->data(), a, 0);
    m3g::Transform::transform4(t1->data(), b, 0);
  }
  for (int k = 0; k < 3; ++k) {
    a[k] *= hy;
    b[k] *= hx;
  }
  writeQuad(index, firstVertex, buffer, position, a, b, u);
}

// Emitter.

Emitter::Emitter(Particles* particles, EmissionMode* emission)
    : m_particles(particles),
      m_controller(new m3g::AnimationController()),
      m_emission(emission),
      m_random(new util::JRandom()) {}

Emitter* Emitter::createEmitter(int shape, int count, ParticleMode* mode, EmissionMode* emission) {
  Particles* particles = nullptr;
  switch (shape) {
    case kPoints:
      particles = new PointParticles(count, mode);
      break;
    case kQuads:
      particles = new QuadParticles(count, mode);
      break;
    case kCylinders:
      particles = new CylinderParticles(count, mode);
      break;
    default:
      return nullptr;
  }
  return new Emitter(particles, emission);
}

void Emitter::update(int worldTime, int firstVertex, m3g::VertexBuffer* buffer, m3g::Transform* t1,
                     m3g::Transform* t2) {
  float effectTime = m_controller ? m_controller->getPosition(worldTime) : static_cast<float>(worldTime);
  m_particles->update(effectTime, firstVertex, buffer, t1, t2, this);
}

void Emitter::killAllParticles(int firstVertex, m3g::VertexBuffer* buffer) {
  m_particles->killAll(firstVertex, buffer);
}

// Effect.

ParticleEffect::ParticleEffect(Emitter* emitter) : m3g::Mesh(1, 0), m_emitters(1), m_firstVertices(1) {
  midp::INCREF(emitter);
  m_emitters[0] = emitter;
  createVertexBuffer();
  createIndexBuffers();
  updateAppearances();
}

ParticleEffect::~ParticleEffect() {
  for (int i = 0; i < m_emitterCount; ++i) midp::DECREF(m_emitters[i]);
}

void ParticleEffect::createVertexBuffer() {
  int total = 0;
  bool colors = false, normals = false, texcoords = false, pointSizes = false;
  for (int i = 0; i < m_emitterCount; ++i) {
    m_firstVertices[i] = total;
    Particles* p = m_emitters[i] ? m_emitters[i]->getParticles() : nullptr;
    if (!p) continue;
    total += p->getVertexCount();
    colors |= p->hasColors();
    normals |= p->hasNormals();
    texcoords |= p->hasTexcoords();
    pointSizes |= p->hasPointSizes();
  }
  // Fresh arrays hold whatever the heap had; dead particles never write their colours or
  // coordinates, so those start at zero.
  auto zeroed = [](m3g::VertexArray* array) {
    if (array->getData())
      std::memset(
          array->getData(), 0,
          static_cast<size_t>(array->getVertexCount()) * static_cast<size_t>(array->getVertexDataSize()));
    return array;
  };
  auto* buffer = new m3g::VertexBuffer();
  midp::ReferenceCountedPointer<m3g::VertexBuffer> hold(buffer);
  buffer->setPositions(new m3g::VertexArray(total, 4, m3g::kComponentFloat), 1.0f, nullptr);
  if (colors) buffer->setColors(zeroed(new m3g::VertexArray(total, 4, m3g::kComponentByte)));
  if (normals) buffer->setNormals(zeroed(new m3g::VertexArray(total, 3, m3g::kComponentFloat)));
  if (texcoords)
    buffer->setTexCoords(0, zeroed(new m3g::VertexArray(total, 2, m3g::kComponentFloat)), 1.0f, nullptr);
  if (pointSizes) buffer->setPointSizes(zeroed(new m3g::VertexArray(total, 1, m3g::kComponentFloat)));
  setVertexBuffer(buffer);
  killAllParticles();
}

void ParticleEffect::createIndexBuffers() {
  for (int j = 0; j < m_emitterCount; ++j) {
    Particles* p = m_emitters[j] ? m_emitters[j]->getParticles() : nullptr;
    if (p) setIndexBuffer(j, p->createIndexBuffer(m_firstVertices[j]));
  }
}

void ParticleEffect::updateAppearances() {
  for (int j = 0; j < m_emitterCount; ++j) {
    Particles* p = m_emitters[j] ? m_emitters[j]->getParticles() : nullptr;
    if (p && p->getParticleMode()) setAppearanceBase(j, p->getParticleMode()->getAppearance());
  }
}

void ParticleEffect::update(int worldTime, m3g::Transform* t1, m3g::Transform* t2) {
  for (int i = 0; i < m_emitterCount; ++i) {
    if (m_emitters[i]) m_emitters[i]->update(worldTime, m_firstVertices[i], getVertexBuffer(), t1, t2);
  }
  m_lastUpdateTime = worldTime;
}

void ParticleEffect::killAllParticles() {
  for (int i = 0; i < m_emitterCount; ++i) {
    if (m_emitters[i]) m_emitters[i]->killAllParticles(m_firstVertices[i], getVertexBuffer());
  }
}

}  // namespace particles
