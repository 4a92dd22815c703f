#include "game/QuadManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/GameStrings.h"
#include "game/ResourceManager.h"
#include "runtime/core/Class.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"
#include "runtime/stream/DataStream.h"
#include "platform/log/Print.h"

namespace {

constexpr float kFixed = 65536.0f;

int toFixed(float pixels) { return static_cast<int>(std::lround(pixels * kFixed)); }
float toPixels(int fixed) { return static_cast<float>(fixed) / kFixed; }

// Where the left (top) side lands for a reference point and the anchor's bits of that axis.
float placeAxis(float at, float size, int anchor, int startBit, int endBit) {
  if (anchor & startBit) return at;
  if (anchor & endBit) return at - size;
  return at - size / 2.0f;
}

}  // namespace

// ---- AnimPlayerQuad

void AnimPlayerQuad::setKeyframes(std::vector<Keyframe> keys) {
  Track t;
  t.keys = std::move(keys);
  setTracks({std::move(t)});
}

void AnimPlayerQuad::setTracks(std::vector<Track> tracks) {
  tracks_ = std::move(tracks);
  time_ = 0;
  current_ = -1;
  direction_ = 0;
  stopAt_ = -1;
  loop_ = false;
}

int AnimPlayerQuad::getKeyframeCount() const {
  return tracks_.empty() ? 0 : static_cast<int>(tracks_.front().keys.size());
}

int AnimPlayerQuad::keyTime(int frame) const {
  const int n = getKeyframeCount();
  if (n == 0) return 0;
  return tracks_.front().keys[std::clamp(frame, 0, n - 1)].time;
}

int AnimPlayerQuad::getDuration() const { return keyTime(getKeyframeCount() - 1); }

float AnimPlayerQuad::valueAt(Track const& t, int time) const {
  if (t.keys.empty()) return 0.0f;
  // At the end first: a player of no length stands at its last key.
  if (time >= t.keys.back().time) return t.keys.back().value;
  if (time <= t.keys.front().time) return t.keys.front().value;
  for (size_t i = 1; i < t.keys.size(); ++i) {
    Keyframe const& b = t.keys[i];
    if (time > b.time) continue;
    Keyframe const& a = t.keys[i - 1];
    // Keys read from the copy may lie the whole int range apart: the differences in double.
    const double span = static_cast<double>(b.time) - a.time;
    const float f = span > 0 ? static_cast<float>((static_cast<double>(time) - a.time) / span) : 1.0f;
    return a.value + (b.value - a.value) * f;
  }
  return t.keys.back().value;
}

float AnimPlayerQuad::getValue() const { return tracks_.empty() ? 0.0f : valueAt(tracks_.front(), time_); }

void AnimPlayerQuad::settle() {
  current_ = -1;
  for (int k = 0; k < getKeyframeCount(); ++k)
    if (keyTime(k) <= time_) current_ = k;
  if (current_ < 0 && getKeyframeCount() > 0) current_ = 0;
  refreshMeshes();
}

void AnimPlayerQuad::playAnim(int flags) {
  if (getKeyframeCount() == 0) return;
  loop_ = (flags & FLAG_LOOP) != 0;
  if (direction_ > 0 && !(flags & FLAG_RESTART) && stopAt_ < 0) return;
  time_ = keyTime(0);
  stopAt_ = -1;
  direction_ = getDuration() > time_ ? 1 : 0;
  if (direction_ == 0) time_ = getDuration();
  settle();
}

void AnimPlayerQuad::playAnimReverse(int flags) {
  if (getKeyframeCount() == 0) return;
  loop_ = (flags & FLAG_LOOP) != 0;
  if (direction_ < 0 && !(flags & FLAG_RESTART) && stopAt_ < 0) return;
  time_ = getDuration();
  stopAt_ = -1;
  direction_ = time_ > keyTime(0) ? -1 : 0;
  if (direction_ == 0) time_ = keyTime(0);
  settle();
}

void AnimPlayerQuad::playAnimTo(int frame) {
  if (frame < 0 || frame >= getKeyframeCount()) return;
  const int target = keyTime(frame);
  loop_ = false;
  if (current_ < 0) time_ = keyTime(0);
  if (target == time_) {
    direction_ = 0;
    stopAt_ = -1;
  } else {
    direction_ = target > time_ ? 1 : -1;
    stopAt_ = target;
  }
  settle();
}

void AnimPlayerQuad::setAnimFrame(int frame) {
  if (frame < 0 || frame >= getKeyframeCount()) return;
  setAnimTime(keyTime(frame));
}

void AnimPlayerQuad::setAnimTime(int t) {
  if (getKeyframeCount() == 0) return;
  time_ = std::clamp(t, keyTime(0), getDuration());
  direction_ = 0;
  stopAt_ = -1;
  settle();
}

void AnimPlayerQuad::update(int dt) {
  if (direction_ == 0 || dt <= 0) return;
  const int first = keyTime(0), last = getDuration();
  time_ += direction_ * dt;
  if (stopAt_ >= 0 && (direction_ > 0 ? time_ >= stopAt_ : time_ <= stopAt_)) {
    time_ = stopAt_;
    direction_ = 0;
    stopAt_ = -1;
  } else if (direction_ > 0 && time_ >= last) {
    if (loop_ && last > first) {
      time_ = first + (time_ - first) % (last - first);
    } else {
      time_ = last;
      direction_ = 0;
    }
  } else if (direction_ < 0 && time_ <= first) {
    if (loop_ && last > first) {
      time_ = last - (first - time_) % (last - first);
    } else {
      time_ = first;
      direction_ = 0;
    }
  }
  settle();
}

void AnimPlayerQuad::refreshMeshes() {
  if (owner_ == nullptr) return;
  for (Track const& t : tracks_) {
    if (t.mesh < 0 || t.mesh >= static_cast<int>(owner_->meshes_.size())) continue;
    QuadMesh& m = owner_->meshes_[t.mesh];
    const float v = valueAt(t, time_);
    switch (t.property) {
      case PROP_X:
        m.x = v;
        break;
      case PROP_Y:
        m.y = v;
        break;
      case PROP_WIDTH:
        m.width = toFixed(std::max(0.0f, v));
        break;
      case PROP_HEIGHT:
        m.height = toFixed(std::max(0.0f, v));
        break;
      case PROP_ALPHA:
        m.alpha = std::clamp(v, 0.0f, 1.0f);
        break;
      case PROP_ROTATION:
        m.rotation = v;
        break;
      default:
        break;
    }
  }
}

// ---- QuadManager

QuadManager::QuadManager() : players_(MIN_PLAYERS) {
  for (auto& p : players_) p.owner_ = this;
}

bool QuadManager::fail(char const* what) {
  port::log::print("ostrel: данные квадов (quads.bin): %s — без квадов\n", what);
  reset();
  return false;
}

void QuadManager::reset() {
  meshes_.clear();
  groups_.clear();
  textureIds_.clear();
  textures_.clear();
  players_.assign(MIN_PLAYERS, AnimPlayerQuad());
  for (auto& p : players_) p.owner_ = this;
  fixtureMeshes_ = fixturePlayers_ = 0;
}

bool QuadManager::loadData(midp::InputStream* source) {
  midp::ReferenceCountedHardReference guard(source);
  std::lock_guard<std::recursive_mutex> lock(mu_);
  reset();
  if (source == nullptr) return false;
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(source));
  auto cut = [&] { return in->eofExceptionThrown(); };
  const int textures = in->readUnsignedShort();
  for (int i = 0; i < textures && !cut(); ++i) textureIds_.push_back(in->readShort());
  textures_.resize(textureIds_.size());
  const int groups = in->readUnsignedShort();
  for (int i = 0; i < groups && !cut(); ++i) {
    Group g;
    g.x = in->readFloat();
    g.y = in->readFloat();
    g.visible = in->readUnsignedByte() != 0;
    groups_.push_back(g);
  }
  const int meshes = in->readUnsignedShort();
  for (int i = 0; i < meshes && !cut(); ++i) {
    QuadMesh m;
    m.group = in->readShort();
    m.layer = in->readUnsignedByte();
    m.scope = in->readInt();
    const float x = toPixels(in->readInt()), y = toPixels(in->readInt());
    m.width = in->readInt();
    m.height = in->readInt();
    const unsigned argb = static_cast<unsigned>(in->readInt());
    m.texture = in->readShort();
    const int anchor = in->readUnsignedByte();
    m.visible = in->readUnsignedByte() != 0;
    if (cut()) break;
    if (m.group >= static_cast<int>(groups_.size()) || m.layer >= LAYER_COUNT ||
        m.texture >= static_cast<int>(textureIds_.size()) || m.width < 0 || m.height < 0)
      return fail("сетка с номером вне таблиц");
    m.color = static_cast<int>(argb & 0xFFFFFF);
    m.alpha = static_cast<float>(argb >> 24) / 255.0f;
    m.x = placeAxis(x, toPixels(m.width), anchor, 1, 4);
    m.y = placeAxis(y, toPixels(m.height), anchor, 8, 32);
    meshes_.push_back(m);
  }
  const int anims = in->readUnsignedShort();
  std::vector<AnimPlayerQuad> players;
  for (int i = 0; i < anims && !cut(); ++i) {
    std::vector<AnimPlayerQuad::Track> tracks;
    const int trackCount = in->readUnsignedShort();
    for (int t = 0; t < trackCount && !cut(); ++t) {
      AnimPlayerQuad::Track track;
      track.mesh = in->readShort();
      track.property = in->readUnsignedByte();
      const int keys = in->readUnsignedShort();
      int lastTime = INT32_MIN;
      for (int k = 0; k < keys && !cut(); ++k) {
        AnimPlayerQuad::Keyframe key{in->readInt(), in->readFloat()};
        if (key.time < lastTime) return fail("ключи анимации не по порядку");
        lastTime = key.time;
        track.keys.push_back(key);
      }
      if (track.mesh >= static_cast<int>(meshes_.size())) return fail("анимация несуществующей сетки");
      tracks.push_back(std::move(track));
    }
    AnimPlayerQuad p;
    p.setTracks(std::move(tracks));
    players.push_back(std::move(p));
  }
  if (cut()) return fail("данные обрываются");
  if (players.size() > static_cast<size_t>(FADE_PLAYER)) {
    // Player 11 is the fade's: the table's twelfth animation and later move up by one.
    players.insert(players.begin() + FADE_PLAYER, AnimPlayerQuad());
  }
  while (players.size() < static_cast<size_t>(MIN_PLAYERS)) players.emplace_back();
  players_ = std::move(players);
  for (auto& p : players_) p.owner_ = this;
  fixtureMeshes_ = static_cast<int>(meshes_.size());
  fixturePlayers_ = static_cast<int>(players_.size());
  return true;
}

bool QuadManager::loadData() {
  midp::ReferenceCountedPointer<midp::String> name(newGameString("quads.bin"));
  midp::ReferenceCountedPointer<midp::InputStream> in(midp::Class::getResourceAsStream(name));
  if (!in) {
    port::log::print("ostrel: нет данных квадов quads.bin — без квадов\n");
    std::lock_guard<std::recursive_mutex> lock(mu_);
    reset();
    return false;
  }
  return loadData(in);
}

int QuadManager::getFixtureMeshCount() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return fixtureMeshes_;
}

int QuadManager::addMesh(int x, int y, int width, int height, int color) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh m;
  m.x = static_cast<float>(x);
  m.y = static_cast<float>(y);
  m.width = std::max(0, width) << 16;
  m.height = std::max(0, height) << 16;
  m.color = color & 0xFFFFFF;
  meshes_.push_back(m);
  return static_cast<int>(meshes_.size()) - 1;
}

void QuadManager::clearMeshes() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  meshes_.resize(fixtureMeshes_);
}

QuadMesh const* QuadManager::meshOf(int id) const {
  return id >= 0 && id < static_cast<int>(meshes_.size()) ? &meshes_[id] : nullptr;
}

QuadMesh* QuadManager::getMesh(int id) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return const_cast<QuadMesh*>(meshOf(id));
}

void QuadManager::updateMesh(QuadMesh* mesh) {
  // Drawing reads the mesh's fields directly; nothing is built ahead of it. Taking the lock orders
  // the caller's changes before the next draw.
  std::lock_guard<std::recursive_mutex> lock(mu_);
  (void)mesh;
}

int QuadManager::getMeshCount() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return static_cast<int>(meshes_.size());
}

float QuadManager::groupX(QuadMesh const& m) const {
  return m.group >= 0 && m.group < static_cast<int>(groups_.size()) ? groups_[m.group].x : 0.0f;
}

float QuadManager::groupY(QuadMesh const& m) const {
  return m.group >= 0 && m.group < static_cast<int>(groups_.size()) ? groups_[m.group].y : 0.0f;
}

bool QuadManager::shown(QuadMesh const& m) const {
  if (!m.visible || m.alpha <= 0.0f) return false;
  return m.group < 0 || m.group >= static_cast<int>(groups_.size()) || groups_[m.group].visible;
}

float QuadManager::getMeshX(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh const* m = meshOf(id);
  return m ? m->x + groupX(*m) : 0.0f;
}

float QuadManager::getMeshY(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh const* m = meshOf(id);
  return m ? m->y + groupY(*m) : 0.0f;
}

int QuadManager::getMeshTop(int id) const { return static_cast<int>(std::lround(getMeshY(id))); }

int QuadManager::getMeshBottom(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh const* m = meshOf(id);
  return m ? static_cast<int>(std::lround(m->y + groupY(*m) + toPixels(m->height))) : 0;
}

int QuadManager::getMeshRight(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh const* m = meshOf(id);
  return m ? static_cast<int>(std::lround(m->x + groupX(*m) + toPixels(m->width))) : 0;
}

int QuadManager::getMeshWidth(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh const* m = meshOf(id);
  return m ? static_cast<int>(std::lround(toPixels(m->width))) : 0;
}

int QuadManager::getMeshHeight(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh const* m = meshOf(id);
  return m ? static_cast<int>(std::lround(toPixels(m->height))) : 0;
}

bool QuadManager::getMeshVisible(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh const* m = meshOf(id);
  return m && m->visible;
}

void QuadManager::setMeshVisible(int id, bool visible) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (QuadMesh* m = const_cast<QuadMesh*>(meshOf(id))) m->visible = visible;
}

void QuadManager::setGroupVisible(int group, bool visible) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (group >= 0 && group < static_cast<int>(groups_.size())) groups_[group].visible = visible;
}

bool QuadManager::isGroupVisible(int group) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return group >= 0 && group < static_cast<int>(groups_.size()) && groups_[group].visible;
}

void QuadManager::setGroupPosition(int group, float x, float y) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (group < 0 || group >= static_cast<int>(groups_.size())) return;
  groups_[group].x = x;
  groups_[group].y = y;
}

int QuadManager::getGroupCount() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return static_cast<int>(groups_.size());
}

void QuadManager::setMeshPosition(int id, float x, float y, int anchor) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh* m = const_cast<QuadMesh*>(meshOf(id));
  if (m == nullptr) return;
  // The position is the screen's; the group's offset is taken back out.
  m->x = placeAxis(x, toPixels(m->width), anchor, 1, 4) - groupX(*m);
  m->y = placeAxis(y, toPixels(m->height), anchor, 8, 32) - groupY(*m);
}

void QuadManager::setMeshBounds(int id, float x, float y, float w, float h, int anchor) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh* m = const_cast<QuadMesh*>(meshOf(id));
  if (m == nullptr) return;
  m->width = toFixed(std::max(0.0f, w));
  m->height = toFixed(std::max(0.0f, h));
  setMeshPosition(id, x, y, anchor);
}

void QuadManager::setMeshColor(int id, unsigned argb) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh* m = const_cast<QuadMesh*>(meshOf(id));
  if (m == nullptr) return;
  m->color = static_cast<int>(argb & 0xFFFFFF);
  m->alpha = static_cast<float>(argb >> 24) / 255.0f;
}

void QuadManager::setMeshAlpha(int id, float alpha) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (QuadMesh* m = const_cast<QuadMesh*>(meshOf(id))) m->alpha = std::clamp(alpha, 0.0f, 1.0f);
}

float QuadManager::getMeshAlpha(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh const* m = meshOf(id);
  return m ? m->alpha : 0.0f;
}

void QuadManager::setMeshRotation(int id, float degrees) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (QuadMesh* m = const_cast<QuadMesh*>(meshOf(id))) m->rotation = degrees;
}

bool QuadManager::isPointWithinMesh(int id, int x, int y) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  QuadMesh const* m = meshOf(id);
  if (m == nullptr) return false;
  const float left = m->x + groupX(*m), top = m->y + groupY(*m);
  return x >= left && x < left + toPixels(m->width) && y >= top && y < top + toPixels(m->height);
}

midp::Image* QuadManager::getTexture(int index) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (index < 0 || index >= static_cast<int>(textureIds_.size())) return nullptr;
  if (!textures_[index]) textures_[index] = ResourceManager::loadImage(textureIds_[index]);
  return textures_[index];
}

AnimPlayerQuad* QuadManager::getAnimPlayer(int index) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return index >= 0 && index < static_cast<int>(players_.size()) ? &players_[index] : nullptr;
}

int QuadManager::getAnimCount() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return static_cast<int>(players_.size());
}

void QuadManager::playAnim(int anim, int flags) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (AnimPlayerQuad* p = getAnimPlayer(anim)) p->playAnim(flags);
}

void QuadManager::playAnimReverse(int anim, int flags) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (AnimPlayerQuad* p = getAnimPlayer(anim)) p->playAnimReverse(flags);
}

void QuadManager::playAnimTo(int anim, int frame) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (AnimPlayerQuad* p = getAnimPlayer(anim)) p->playAnimTo(frame);
}

void QuadManager::setAnimFrame(int anim, int frame) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (AnimPlayerQuad* p = getAnimPlayer(anim)) p->setAnimFrame(frame);
}

void QuadManager::setAnimTime(int anim, int t) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (AnimPlayerQuad* p = getAnimPlayer(anim)) p->setAnimTime(t);
}

void QuadManager::updateAnim(int anim, int dt) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (AnimPlayerQuad* p = getAnimPlayer(anim)) p->update(dt);
}

bool QuadManager::isAnimating(int anim) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return anim >= 0 && anim < static_cast<int>(players_.size()) && players_[anim].isAnimating();
}

void QuadManager::fadeOut(int ms) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  AnimPlayerQuad& p = players_[FADE_PLAYER];
  p.setKeyframes({{0, p.getValue()}, {std::max(ms, 0), 1.0f}});
  p.start();
}

void QuadManager::fadeIn(int ms) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  AnimPlayerQuad& p = players_[FADE_PLAYER];
  p.setKeyframes({{0, p.getValue()}, {std::max(ms, 0), 0.0f}});
  p.start();
}

void QuadManager::setFadeColor(int rgb) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  fadeColor_ = rgb & 0xFFFFFF;
}

float QuadManager::getFade() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return players_[FADE_PLAYER].getValue();
}

bool QuadManager::isFadeFinished() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return !players_[FADE_PLAYER].isRunning();
}

void QuadManager::update(int dt) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (auto& p : players_) p.update(dt);
}

void QuadManager::setViewport(int x, int y, int w, int h, int orientation) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  (void)orientation;  // the desktop's frame is always upright
  viewport_ = true;
  viewX_ = x;
  viewY_ = y;
  viewW_ = w;
  viewH_ = h;
}

void QuadManager::clearViewport() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  viewport_ = false;
  viewX_ = viewY_ = 0;
  viewW_ = SCREEN_W;
  viewH_ = SCREEN_H;
}

void QuadManager::drawMesh(midp::Graphics* g, QuadMesh const& m) {
  const float left = m.x + groupX(m) + viewX_, top = m.y + groupY(m) + viewY_;
  const float w = toPixels(m.width), h = toPixels(m.height);
  if (w <= 0.0f || h <= 0.0f) return;
  g->setColor((m.color >> 16) & 255, (m.color >> 8) & 255, m.color & 255, static_cast<int>(m.alpha * 255.0f + 0.5f));
  if (midp::Image* image = m.texture >= 0 ? getTexture(m.texture) : nullptr) {
    if (m.rotation == 0.0f && image->getWidth() > 0) {
      g->drawRegion(image, 0, 0, std::min(image->getWidth(), static_cast<int>(w)),
                    std::min(image->getHeight(), static_cast<int>(h)), 0, static_cast<int>(std::lround(left)),
                    static_cast<int>(std::lround(top)), midp::Graphics::LEFT | midp::Graphics::TOP);
      return;
    }
  }
  if (m.rotation == 0.0f) {
    g->fillRect(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)), static_cast<int>(std::lround(w)),
                static_cast<int>(std::lround(h)));
    return;
  }
  // About the centre; y runs down the screen, so a positive angle turns clockwise.
  const float cx = left + w / 2.0f, cy = top + h / 2.0f;
  const float a = m.rotation * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
  int px[4], py[4];
  const float dx[4] = {-w / 2, w / 2, w / 2, -w / 2}, dy[4] = {-h / 2, -h / 2, h / 2, h / 2};
  for (int i = 0; i < 4; ++i) {
    px[i] = static_cast<int>(std::lround(cx + dx[i] * c - dy[i] * s));
    py[i] = static_cast<int>(std::lround(cy + dx[i] * s + dy[i] * c));
  }
  g->fillTriangle(px[0], py[0], px[1], py[1], px[2], py[2]);
  g->fillTriangle(px[0], py[0], px[2], py[2], px[3], py[3]);
}

void QuadManager::drawFade(midp::Graphics* g) {
  const float fade = players_[FADE_PLAYER].getValue();
  if (fade <= 0.0f) return;
  g->setColor((fadeColor_ >> 16) & 255, (fadeColor_ >> 8) & 255, fadeColor_ & 255,
              static_cast<int>(std::min(fade, 1.0f) * 255.0f + 0.5f));
  g->fillRect(0, 0, SCREEN_W, SCREEN_H);
}

void QuadManager::render(midp::Graphics* g, int layer) {
  if (g == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (QuadMesh const& m : meshes_)
    if (m.layer == layer && shown(m)) drawMesh(g, m);
  if (layer == TOP_LAYER) drawFade(g);
}

void QuadManager::renderLayers(midp::Graphics* g, int lo, int hi) {
  for (int layer = std::max(lo, 0); layer <= std::min(hi, TOP_LAYER); ++layer) render(g, layer);
}

void QuadManager::renderScope(midp::Graphics* g, int scope) {
  if (g == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (int layer = 0; layer < LAYER_COUNT; ++layer)
    for (QuadMesh const& m : meshes_)
      if (m.layer == layer && (m.scope & scope) != 0 && shown(m)) drawMesh(g, m);
}
