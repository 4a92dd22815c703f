#pragma once
// The game's particle effects: a mesh whose vertex buffer is rewritten on the CPU at every update
// from a fixed pool of particles (points, quads in the x-y plane, or quads stretched along the
// velocity), started by an emitter at a rate with a spread of directions.
#include <cstdint>
#include <vector>

#include "runtime/core/Array.h"
#include "runtime/core/JRandom.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/AnimationController.h"
#include "scene3d/Appearance.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/KeyframeSequence.h"
#include "scene3d/Mesh.h"
#include "scene3d/Transformable.h"
#include "scene3d/VertexBuffer.h"

namespace particles {

class Emitter;

// How particles start: rate per second, speed, spread about +y and an optional acceleration. Its
// own transform is not used.
class EmissionMode : public m3g::Transformable {
 public:
  EmissionMode() = default;

  int getM3GUniqueClassID() const override { return 0; }

  void setRate(float rate) { m_rate = rate; }
  float getRate() const { return m_rate; }
  void setSpeed(float speed, float deviation) {
    m_speed = speed;
    m_speedDeviation = deviation;
  }
  float getSpeed() const { return m_speed; }
  float getSpeedDeviation() const { return m_speedDeviation; }
  void setSpreadAngle(float angle, float deviation) {
    m_spreadAngle = angle;
    m_spreadAngleDeviation = deviation;
  }
  float getSpreadAngle() const { return m_spreadAngle; }
  float getSpreadAngleDeviation() const { return m_spreadAngleDeviation; }
  // Copies three floats; null removes the acceleration.
  void setAcceleration(float const* xyz);
  float const* getAcceleration() const { return m_hasAcceleration ? m_acceleration : nullptr; }

  void getParticleStartPosition(util::JRandom* random, float* out) const;
  // Draws speed, tilt and turn, in that order.
  void getParticleStartVelocity(util::JRandom* random, float* out) const;

 private:
  float m_rate = 1.0f;
  float m_speed = 1.0f;
  float m_speedDeviation = 0.1f;
  bool m_hasAcceleration = false;
  float m_acceleration[3] = {0.0f, 0.0f, 0.0f};
  float m_spreadAngle = 10.0f;
  float m_spreadAngleDeviation = 10.0f;
};

// The look of a particle over its life.
class ParticleMode : public midp::Object {
 public:
  explicit ParticleMode(m3g::AppearanceBase* appearance) : m_appearance(appearance) {}

  virtual midp::Class* getClass() const { return nullptr; }

  void setMeanTimeToLive(float mean, float deviation) {
    m_meanTimeToLive = mean;
    m_timeToLiveDeviation = deviation;
  }
  float getMeanTimeToLive() const { return m_meanTimeToLive; }
  float getTimeToLiveDeviation() const { return m_timeToLiveDeviation; }
  void setAppearance(m3g::AppearanceBase* appearance) { m_appearance = appearance; }
  m3g::AppearanceBase* getAppearance() const { return m_appearance; }
  void setScale(m3g::KeyframeSequence* s) { m_scale = s; }
  m3g::KeyframeSequence* getScale() const { return m_scale; }
  void setRotation(m3g::KeyframeSequence* s) { m_rotation = s; }
  m3g::KeyframeSequence* getRotation() const { return m_rotation; }
  void setColor(m3g::KeyframeSequence* s) { m_color = s; }
  m3g::KeyframeSequence* getColor() const { return m_color; }
  void setCrop(m3g::KeyframeSequence* s) { m_crop = s; }
  m3g::KeyframeSequence* getCrop() const { return m_crop; }

 private:
  midp::ReferenceCountedPointer<m3g::AppearanceBase> m_appearance;
  float m_meanTimeToLive = 1000.0f;
  float m_timeToLiveDeviation = 100.0f;
  midp::ReferenceCountedPointer<m3g::KeyframeSequence> m_scale;
  midp::ReferenceCountedPointer<m3g::KeyframeSequence> m_rotation;
  midp::ReferenceCountedPointer<m3g::KeyframeSequence> m_color;
  midp::ReferenceCountedPointer<m3g::KeyframeSequence> m_crop;
};

// out[k] = the integer part of 255 x rgba[k], k = 0..3.
void colorFloatsToBytes(float const* rgba, signed char* out);

// The fixed pool of one emitter; its shape decides the vertices of each particle.
class Particles : public midp::ReferenceCounted {
 public:
  Particles(int count, ParticleMode* mode);
  ~Particles() override;
  Particles(Particles const&) = delete;
  Particles& operator=(Particles const&) = delete;

  virtual int getVertexCount() const = 0;
  // A new index buffer (count 0) over this pool's vertices from firstVertex.
  virtual m3g::IndexBuffer* createIndexBuffer(int firstVertex) = 0;
  virtual bool hasColors() const;
  virtual bool hasNormals() const { return false; }
  virtual bool hasTexcoords() const;
  virtual bool hasPointSizes() const { return false; }
  virtual void updateParticle(int index, int firstVertex, m3g::VertexBuffer* buffer, float* position,
                              float* velocity, float age, m3g::Transform* t1, m3g::Transform* t2) = 0;
  virtual void killParticle(int index, int firstVertex, m3g::VertexBuffer* buffer);

  ParticleMode* getParticleMode() const { return m_mode; }
  int getMaxParticleCount() const { return m_count; }
  bool isParticleAlive(int i) const { return m_alive[i]; }
  float getLifetimeDuration(int i) const { return m_lifetimes[i]; }
  float getInverseLifetimeDuration(int i) const { return m_inverseLifetimes[i]; }
  float getStartTime(int i) const { return m_startTimes[i]; }
  void setLifetimeDuration(int i, float ms);
  float generateLifetimeDuration(util::JRandom* random) const;
  // A random moment between the last update and now.
  float generateStartTime(float now, util::JRandom* random) const;
  void generateParticle(int i, Emitter* emitter, m3g::Transform const& transform);
  void killAll(int firstVertex, m3g::VertexBuffer* buffer);
  void update(float time, int firstVertex, m3g::VertexBuffer* buffer, m3g::Transform* t1, m3g::Transform* t2,
              Emitter* emitter);

 protected:
  // The sample of a sequence at `time` in the pool's scratch, at least four values (zeros past the
  // sequence's components).
  float const* sample(m3g::KeyframeSequence* sequence, float time);
  void writeQuad(int index, int firstVertex, m3g::VertexBuffer* buffer, float const* position, float const* a,
                 float const* b, float u);

  int m_count;
  midp::ReferenceCountedPointer<ParticleMode> m_mode;
  bool* m_alive;
  float* m_lifetimes;
  float* m_inverseLifetimes;
  float* m_startTimes;
  float m_lastEmissionTime = 0.0f;
  float m_lastUpdateTime = 0.0f;
  float* m_startPositions;
  float* m_startVelocities;
  std::vector<float> m_scratch;
};

class PointParticles : public Particles {
 public:
  using Particles::Particles;
  int getVertexCount() const override { return m_count; }
  m3g::IndexBuffer* createIndexBuffer(int firstVertex) override;
  bool hasTexcoords() const override { return false; }
  bool hasPointSizes() const override { return true; }
  void updateParticle(int index, int firstVertex, m3g::VertexBuffer* buffer, float* position, float* velocity,
                      float age, m3g::Transform* t1, m3g::Transform* t2) override;
  void killParticle(int index, int firstVertex, m3g::VertexBuffer* buffer) override;
};

class QuadParticles : public Particles {
 public:
  using Particles::Particles;
  int getVertexCount() const override { return 4 * m_count; }
  m3g::IndexBuffer* createIndexBuffer(int firstVertex) override;
  void updateParticle(int index, int firstVertex, m3g::VertexBuffer* buffer, float* position, float* velocity,
                      float age, m3g::Transform* t1, m3g::Transform* t2) override;
  void killParticle(int index, int firstVertex, m3g::VertexBuffer* buffer) override;
};

class CylinderParticles : public QuadParticles {
 public:
  using QuadParticles::QuadParticles;
  void updateParticle(int index, int firstVertex, m3g::VertexBuffer* buffer, float* position, float* velocity,
                      float age, m3g::Transform* t1, m3g::Transform* t2) override;
};

// Places new particles through its composite transform; its controller turns world time into
// effect time.
class Emitter : public m3g::Transformable {
 public:
  enum Shape : int { kPoints = 0, kQuads = 1, kCylinders = 2 };

  Emitter(Particles* particles, EmissionMode* emission);

  int getM3GUniqueClassID() const override { return 127; }

  // Null for a shape other than 0, 1 and 2.
  static Emitter* createEmitter(int shape, int count, ParticleMode* mode, EmissionMode* emission);

  Particles* getParticles() const { return m_particles; }
  EmissionMode* getEmissionMode() const { return m_emission; }
  void setEmissionMode(EmissionMode* emission) { m_emission = emission; }
  util::JRandom* getRandomGenerator() const { return m_random; }
  void setRandomGenerator(util::JRandom* random) { m_random = random; }
  m3g::AnimationController* getAnimationController() const { return m_controller; }
  void setAnimationController(m3g::AnimationController* controller) { m_controller = controller; }

  void update(int worldTime, int firstVertex, m3g::VertexBuffer* buffer, m3g::Transform* t1,
              m3g::Transform* t2);
  void killAllParticles(int firstVertex, m3g::VertexBuffer* buffer);

 private:
  midp::ReferenceCountedPointer<Particles> m_particles;
  midp::ReferenceCountedPointer<m3g::AnimationController> m_controller;
  midp::ReferenceCountedPointer<EmissionMode> m_emission;
  midp::ReferenceCountedPointer<util::JRandom> m_random;
};

// A mesh drawing one emitter's particles; the render queue takes it for a plain mesh.
class ParticleEffect : public m3g::Mesh {
 public:
  explicit ParticleEffect(Emitter* emitter);
  ~ParticleEffect() override;

  void update(int worldTime, m3g::Transform* t1, m3g::Transform* t2);
  void updateStep(int elapsed, m3g::Transform* t1, m3g::Transform* t2) {
    update(m_lastUpdateTime + elapsed, t1, t2);
  }
  void killAllParticles();
  int getEmitterCount() const { return m_emitterCount; }
  Emitter* getEmitter(int i) const { return i >= 0 && i < m_emitterCount ? m_emitters[i] : nullptr; }
  int getFirstVertex(int i) const { return m_firstVertices[i]; }

  void createVertexBuffer();
  void createIndexBuffers();
  void updateAppearances();

 private:
  int m_emitterCount = 1;
  midp::array<Emitter*> m_emitters;
  midp::array<int> m_firstVertices;
  int m_lastUpdateTime = 0;
};

}  // namespace particles
