#include "game/QuadManager.h"

#include <algorithm>

#include "runtime/display/Graphics.h"

void AnimPlayerQuad::setKeyframes(std::vector<Keyframe> keys) {
  keys_ = std::move(keys);
  time_ = 0;
  current_ = -1;
  running_ = false;
  if (!keys_.empty()) value_ = keys_.front().value;
}

void AnimPlayerQuad::start() {
  time_ = 0;
  current_ = keys_.empty() ? -1 : 0;
  running_ = keys_.size() > 1;
  if (!keys_.empty()) value_ = keys_.front().value;
}

void AnimPlayerQuad::update(int dt) {
  if (!running_) return;
  time_ += std::max(dt, 0);
  while (current_ + 1 < static_cast<int>(keys_.size()) && time_ >= keys_[current_ + 1].time) ++current_;
  if (current_ + 1 >= static_cast<int>(keys_.size())) {
    value_ = keys_.back().value;
    running_ = false;
    return;
  }
  Keyframe const& a = keys_[current_];
  Keyframe const& b = keys_[current_ + 1];
  const float f =
      b.time > a.time ? static_cast<float>(time_ - a.time) / static_cast<float>(b.time - a.time) : 1.0f;
  value_ = a.value + (b.value - a.value) * f;
}

int QuadManager::addMesh(int x, int y, int width, int height, int color) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  meshes_.push_back(Mesh{x, y, width, height, color, 1.0f, true});
  return static_cast<int>(meshes_.size()) - 1;
}

QuadManager::Mesh const* QuadManager::getMesh(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return id >= 0 && id < static_cast<int>(meshes_.size()) ? &meshes_[id] : nullptr;
}

void QuadManager::setMeshVisible(int id, bool visible) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (getMesh(id)) meshes_[id].visible = visible;
}

void QuadManager::setMeshAlpha(int id, float alpha) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (getMesh(id)) meshes_[id].alpha = std::clamp(alpha, 0.0f, 1.0f);
}

float QuadManager::getMeshAlpha(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Mesh const* m = getMesh(id);
  return m ? m->alpha : 0.0f;
}

int QuadManager::getMeshWidth(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Mesh const* m = getMesh(id);
  return m ? m->width : 0;
}

int QuadManager::getMeshRight(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Mesh const* m = getMesh(id);
  return m ? m->x + m->width : 0;
}

int QuadManager::getMeshTop(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Mesh const* m = getMesh(id);
  return m ? m->y : 0;
}

int QuadManager::getMeshBottom(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Mesh const* m = getMesh(id);
  return m ? m->y + m->height : 0;
}

AnimPlayerQuad* QuadManager::getAnimPlayer(int index) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return index >= 0 && index < PLAYER_COUNT ? &players_[index] : nullptr;
}

void QuadManager::fadeOut(int ms) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  players_[FADE_PLAYER].setKeyframes({{0, getFade()}, {ms, 1.0f}});
  players_[FADE_PLAYER].start();
}

void QuadManager::fadeIn(int ms) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  players_[FADE_PLAYER].setKeyframes({{0, getFade()}, {ms, 0.0f}});
  players_[FADE_PLAYER].start();
}

void QuadManager::update(int dt) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (auto& p : players_) p.update(dt);
}

void QuadManager::render(midp::Graphics* g) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (g == nullptr) return;
  for (Mesh const& m : meshes_) {
    if (!m.visible || m.alpha <= 0.0f) continue;
    g->setColor((m.color >> 16) & 255, (m.color >> 8) & 255, m.color & 255,
                static_cast<int>(m.alpha * 255.0f + 0.5f));
    g->fillRect(m.x, m.y, m.width, m.height);
  }
  const float fade = getFade();
  if (fade > 0.0f) {
    g->setColor(0, 0, 0, static_cast<int>(fade * 255.0f + 0.5f));
    g->fillRect(0, 0, 1024, 768);
  }
}
