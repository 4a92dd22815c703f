#include "game/GameCamera.h"

#include <cmath>

#include "runtime/display/GLES20Engine.h"
#include "scene3d/Transform.h"

GameCamera::GameCamera(bool split) : split_(split) {}

void GameCamera::setM3GCamera(m3g::Camera* camera) { camera_ = camera; }

void GameCamera::startSmoothTracking(GameObject* object, bool smooth) {
  tracked_ = object;
  if (smooth)
    smooth_.start(0.0f, 1.0f, SMOOTH_TRACKING_MS, InterpolationTimed::QUADRATIC_OUT);
  else
    smooth_.start(1.0f, 1.0f, 0, InterpolationTimed::LINEAR);
  place(smooth ? 0.0f : 1.0f);
}

void GameCamera::startShake(float strength, int ms) {
  shakeStrength_ = strength;
  shakeMs_ = shakeTotal_ = ms > 0 ? ms : 0;
  shakeTime_ = 0;
}

float GameCamera::wideFov(float fov, int extra) {
  if (extra == 0) return fov;
  const float half = MathTrig::degToRad(fov) / 2.0f;
  return MathTrig::radToDeg(2.0f * std::atan(std::tan(half) * (2.0f * extra + 1024.0f) / 1024.0f));
}

float GameCamera::wideFov(float fov) { return wideFov(fov, midp::wideExtra()); }

extern "C" float ostrel_wide_fov(float fov) { return GameCamera::wideFov(fov); }
extern "C" float ostrel_hor_fov(float fov, float w, float h) { return GameCamera::horFov(fov, w, h); }

float GameCamera::horFov(float fov, float w, float h) {
  if (!(h > 0.0f)) return fov;
  return MathTrig::radToDeg(2.0f * std::atan(std::tan(MathTrig::degToRad(fov) / 2.0f) * w / h));
}

// Moves toward where the target wants the camera, the fraction k of the way.
void GameCamera::place(float k) {
  if (tracked_ == nullptr) return;
  float const* offset = split_ ? CAMERA_OFFSET_SPLIT : CAMERA_OFFSET;
  float const* targetOffset = split_ ? CAMERA_TARGET_OFFSET_SPLIT : CAMERA_TARGET_OFFSET;
  MathVector const& p = tracked_->getPosition();
  const MathVector wantFrom(p.x + offset[0], p.y + offset[1], p.z + offset[2]);
  const MathVector wantAt(p.x + targetOffset[0], p.y + targetOffset[1], p.z + targetOffset[2]);
  const MathVector oldFrom = from;
  from = MathVector::lerp(from, wantFrom, k);
  at = MathVector::lerp(at, wantAt, k);
  target = wantAt;
  vel = from - oldFrom;
  lookAt[0] = at.x, lookAt[1] = at.y, lookAt[2] = at.z;
}

void GameCamera::update(int dt, float aspect) {
  if (dt < 0) dt = 0;
  smooth_.update(dt);
  place(smooth_.isFinished() ? 1.0f : smooth_.getCurrentValue());
  blend = smooth_.isFinished() ? 1.0f : smooth_.getCurrentValue();
  // The shake fades out over its time.
  shakeOffset_ = 0.0f;
  if (shakeMs_ > 0) {
    shakeTime_ += dt;
    shakeMs_ = shakeMs_ > dt ? shakeMs_ - dt : 0;
    const float left = shakeTotal_ > 0 ? static_cast<float>(shakeMs_) / static_cast<float>(shakeTotal_) : 0.0f;
    shakeOffset_ = shakeStrength_ * left * std::sin(static_cast<float>(shakeTime_) * 0.09f);
  }
  // The transform: looking from `from` toward `at`, up +y, as rows.
  MathVector f = at - from;
  const float len = f.length();
  if (len > 1e-5f) {
    f = f * (1.0f / len);
    MathVector r(-f.z, 0.0f, f.x);
    const float rl = r.length();
    r = rl > 1e-5f ? r * (1.0f / rl) : MathVector(1, 0, 0);
    // Up = back × right, back being −forward: the three axes of a right-handed camera.
    const MathVector b = f * -1.0f;
    const MathVector u(b.y * r.z - b.z * r.y, b.z * r.x - b.x * r.z, b.x * r.y - b.y * r.x);
    const float m[16] = {r.x, u.x, -f.x, from.x, r.y, u.y, -f.y, from.y + shakeOffset_,
                         r.z, u.z, -f.z, from.z, 0,   0,                          0,    1};
    for (int i = 0; i < 16; ++i) transform[i] = m[i];
  }
  if (camera_) {
    const float vertical = aspect > 0.0f ? MathTrig::radToDeg(2.0f * std::atan(std::tan(MathTrig::degToRad(fov) / 2.0f) / aspect)) : fov;
    camera_->setPerspective(vertical, aspect > 0.0f ? aspect : 1.0f, NEAR_CLIP, FAR_CLIP);
    m3g::Transform t;
    t.set(transform);
    camera_->setTransform(&t);
  }
}
