#include "game/M3GAssets.h"

#include <cstdio>

#include "game/GameStrings.h"
#include "game/ResourceManager.h"
#include "runtime/core/Class.h"
#include "runtime/stream/DataStream.h"
#include "scene3d/Cast.h"
#include "scene3d/Loader.h"
#include "scene3d/Mesh.h"
#include "scene3d/Texture2D.h"
#include "platform/log/Print.h"

namespace {

// The first root of that class in an .m3g stream, counted by the caller; the loader's own
// references to the roots are given back.
template <class T>
midp::ReferenceCountedPointer<T> firstOf(midp::InputStream* in) {
  midp::ReferenceCountedPointer<T> found;
  if (in == nullptr) return found;
  midp::array<m3g::Object3D*> roots = m3g::Loader::load(in);
  for (int i = 0; i < roots.length; ++i) {
    if (!found) found = m3g::m3g_cast<T>(roots[i]);
    midp::DECREF(roots[i]);
  }
  return found;
}

}  // namespace

bool M3GAssets::loadData() {
  midp::ReferenceCountedPointer<midp::InputStream> in(midp::Class::getResourceAsStream(newGameString("assets.bin")));
  if (!in) {
    models_.clear();
    port::log::print("ostrel: нет каталога моделей assets.bin — моделей нет\n");
    return false;
  }
  return loadData(in);
}

bool M3GAssets::loadData(midp::InputStream* source) {
  midp::ReferenceCountedHardReference guard(source);
  models_.clear();
  cache_.clear();
  textures_.clear();
  if (source == nullptr) return false;
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(source));
  const int count = in->readUnsignedShort();
  std::vector<std::pair<int, int>> models;
  for (int i = 0; i < count && !in->eofExceptionThrown(); ++i) {
    const int model = in->readShort();
    const int texture = in->readShort();
    if (!in->eofExceptionThrown()) models.emplace_back(model, texture);
  }
  if (in->eofExceptionThrown()) {
    port::log::print("ostrel: каталог моделей обрывается после %zu — моделей нет\n", models.size());
    return false;
  }
  models_ = std::move(models);
  return true;
}

void M3GAssets::setModels(std::vector<std::pair<int, int>> modelAndTexture) {
  models_ = std::move(modelAndTexture);
  cache_.clear();
  textures_.clear();
}

int M3GAssets::getTextureResource(int model) const {
  return model >= 0 && model < getModelCount() ? models_[model].second : -1;
}

m3g::Node* M3GAssets::loadModel(int model, int cacheFlags) {
  if (model < 0 || model >= getModelCount()) return nullptr;
  auto key = std::make_pair(model, cacheFlags);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  midp::ReferenceCountedPointer<midp::InputStream> in(ResourceManager::loadBinaryFile(models_[model].first));
  midp::ReferenceCountedPointer<m3g::Node> root(firstOf<m3g::Node>(in));
  if (!root) port::log::print("ostrel: модель %d (ресурс %d) не читается\n", model, models_[model].first);
  cache_[key] = root;
  return root;
}

m3g::Appearance* M3GAssets::loadTexture(int model, int cacheFlags) {
  const int res = getTextureResource(model);
  if (res < 0) return nullptr;
  auto key = std::make_pair(model, cacheFlags);
  auto it = textures_.find(key);
  if (it != textures_.end()) return it->second;
  midp::ReferenceCountedPointer<midp::InputStream> in(ResourceManager::loadBinaryFile(res));
  midp::ReferenceCountedPointer<m3g::Appearance> found(firstOf<m3g::Appearance>(in));
  textures_[key] = found;
  return found;
}

void M3GAssets::addNode(m3g::Group* group, m3g::Node* node) {
  if (group == nullptr || node == nullptr) return;
  midp::ReferenceCountedPointer<m3g::Node> hold(node);
  orphanNode(node);
  group->addChild(node);
}

void M3GAssets::orphanNode(m3g::Node* node) {
  if (node == nullptr) return;
  if (auto* parent = m3g::m3g_cast<m3g::Group>(node->getParent())) parent->removeChild(node);
}

void M3GAssets::applyAlphaFactor(m3g::Node* node, float factor) {
  if (node == nullptr) return;
  node->setAlphaFactor(factor < 0.0f ? 0.0f : factor > 1.0f ? 1.0f : factor);
  if (auto* group = m3g::m3g_cast<m3g::Group>(node))
    for (int i = 0; i < group->getChildCount(); ++i) applyAlphaFactor(group->getChild(i), factor);
}

m3g::CompositingMode* M3GAssets::createCompositingMode(int flags, float alphaThreshold, int blending) {
  auto* c = new m3g::CompositingMode();
  c->setDepthTestEnable((flags & 1) != 0);
  c->setDepthWriteEnable((flags & 2) != 0);
  c->setColorWriteEnable((flags & 4) != 0);
  c->setAlphaWriteEnable((flags & 8) != 0);
  c->setAlphaThreshold(alphaThreshold);
  c->setBlending(blending);
  return c;
}

m3g::Appearance* M3GAssets::createTexturedAppearance(m3g::Appearance* appearance, m3g::Image2D* image,
                                                     int levelFilter, int imageFilter, int blending) {
  if (appearance == nullptr || image == nullptr) return nullptr;
  auto* copy = m3g::m3g_cast<m3g::Appearance>(appearance->duplicate());
  if (copy == nullptr) return nullptr;
  auto* texture = new m3g::Texture2D(image);
  texture->setFiltering(levelFilter, imageFilter);
  texture->setBlending(blending);
  copy->setTexture(0, texture);
  return copy;
}
