#include "platform/dressing/Dressing.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "apple/files/Files.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/M3GAssets.h"
#include "gfx/png/Png.h"
#include "platform/skins/Gltf.h"
#include "platform/skins/HeroineModel.h"
#include "platform/skins/SkinImages.h"
#include "platform/textures/TexturePack.h"
#include "runtime/core/Array.h"
#include "runtime/thread/Worker.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Appearance.h"
#include "scene3d/Cast.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/Texture2D.h"
#include "platform/log/Print.h"

namespace port::platform::skins {

namespace {

using midp::ReferenceCountedPointer;

// Level 0 of each body texture as it was when dressed: an engine image may drop its pixels after
// the upload, and the shirt recolour needs them later.
std::map<m3g::Image2D*, std::vector<unsigned char>> s_texturePixels;
ShirtForGuest s_shirtForGuest = nullptr;

m3g::Node* findNode(m3g::Node* node, int id) {
  return node ? m3g::m3g_cast<m3g::Node>(node->find(id)) : nullptr;
}

int applyTexture(m3g::Node* node, m3g::Image2D* image) {
  if (!node || !image) return 0;
  if (auto* mesh = m3g::m3g_cast<m3g::Mesh>(node)) {
    int count = 0;
    for (int s = 0; s < mesh->getSubmeshCount(); ++s) {
      auto* appearance = m3g::m3g_cast<m3g::Appearance>(mesh->getAppearance(s));
      m3g::Texture2D* texture = appearance ? appearance->getTexture(0) : nullptr;
      if (!texture) continue;
      ReferenceCountedPointer<m3g::Appearance> fresh(M3GAssets::createTexturedAppearance(
          appearance, image, texture->getLevelFilter(), texture->getImageFilter(), texture->getBlending()));
      mesh->setMutable(true);
      mesh->setAppearance(s, fresh);
      ++count;
    }
    if (auto* skinned = m3g::m3g_cast<m3g::SkinnedMesh>(node))
      if (skinned->getSkeleton()) count += applyTexture(skinned->getSkeleton(), image);
    return count;
  }
  if (auto* group = m3g::m3g_cast<m3g::Group>(node)) {
    int count = 0;
    for (int i = 0; i < group->getChildCount(); ++i) count += applyTexture(group->getChild(i), image);
    return count;
  }
  return 0;
}

// A regular file of at most limit bytes, empty otherwise.
std::string fileBytes(const std::string& path, int64_t limit) {
  std::string bytes;
  if (port::files::readRegularDisk(path, limit, bytes) != port::files::BoundedRead::Read) bytes.clear();
  return bytes;
}

// The look's model, read as its source allows: an opponent's exactly as the race checked it.
bool readWornModel(const Look& look, gltf::Model* model, std::string* error) {
  if (!look.fromPeer) return gltf::read(look.modelPath, model, error);
  const std::string bytes = fileBytes(look.modelPath, gltf::peerLookLimits().fileBytes);
  if (bytes.empty()) {
    *error = "не прочитать файл вида соперника";
    return false;
  }
  return readPeerLook(bytes, model, error);
}

}  // namespace

struct PreparedLook {
  bool modelRead = false;
  heroine::PreparedModel model;
  std::string modelError;
  ReferenceCountedPointer<m3g::Image2D> texture;
};

namespace {

M3GAssets* assets() {
  AppEngine* engine = AppEngine::getCanvas();
  return engine ? engine->getM3GAssets() : nullptr;
}

}  // namespace

std::shared_ptr<const PreparedLook> prepareLook(const Look& look) {
  auto prepared = std::make_shared<PreparedLook>();
  if (!look.modelPath.empty()) {
    gltf::Model model;
    prepared->modelRead = readWornModel(look, &model, &prepared->modelError) &&
                          heroine::prepareModel(std::move(model), true, &prepared->model, &prepared->modelError);
  }
  if (!look.texturePath.empty()) {
    const std::string bytes =
        fileBytes(look.texturePath, (look.fromPeer ? gltf::peerLookLimits() : gltf::importLimits()).fileBytes);
    gfx::Image png;
    if (!bytes.empty() && decodeSkinPng(bytes, kMaxWornSide, &png) && !png.pixels.empty())
      prepared->texture = heroine::rgbaImage(png.width, png.height, png.pixels.data());
  }
  return prepared;
}

void dress(m3g::Node* node, const Look& look) {
  if (node) dress(node, look, *prepareLook(look));
}

std::function<void(m3g::Node*)> prepareDressing(const Look& look) {
  return [look, prepared = prepareLook(look)](m3g::Node* node) { dress(node, look, *prepared); };
}

void dress(m3g::Node* node, const Look& look, const PreparedLook& prepared) {
  if (!node) return;
  M3GAssets* catalogue = assets();
  int b = look.body;
  m3g::Node* body = findNode(node, b);
  if (!body) {
    body = findNode(node, 102);
    b = 102;
  }
  if (m3g::Image2D* image = firstTextureImage(body); image && !s_texturePixels.count(image)) {
    std::vector<unsigned char> pixels;
    const char* reason = nullptr;
    if (gfx::imageRGBA(image, &pixels, &reason)) s_texturePixels[image] = std::move(pixels);
  }
  m3g::Node* target = body ? body : node;

  if (look.textureModel >= 0 && catalogue && look.textureModel < catalogue->getModelCount()) {
    const int n = applyTexture(target, modelTexture(look.textureModel));
    port::log::print("ostrel: героиня — фигура %d, текстура модели %d (%d)\n", b, look.textureModel, n);
  }

  if (body && !look.modelPath.empty()) {
    const gltf::Model& model = prepared.model.model;
    std::string error = prepared.modelError;
    if (!prepared.modelRead) {
      port::log::print("ostrel: своя модель %s — %s\n", look.modelPath.c_str(), error.c_str());
    } else if (heroine::wearPrepared(body, prepared.model, nullptr, &error)) {
      heroine::hideOthers(node, body);
      port::log::print("ostrel: своя модель %s — %zu вершин, %zu треугольников, частей %zu\n",
                       look.modelPath.c_str(), model.positions.size() / 3, model.indices.size() / 3,
                       model.parts.size());
    } else {
      port::log::print("ostrel: своя модель %s — %s\n", look.modelPath.c_str(), error.c_str());
    }
  }

  if (!look.texturePath.empty()) {
    m3g::Image2D* png = prepared.texture;
    if (!png) {
      port::log::print("ostrel: не прочитать текстуру скина %s\n", look.texturePath.c_str());
    } else {
      const int n = applyTexture(target, png);
      port::log::print("ostrel: текстура скина %s (%dx%d), заменено %d\n", look.texturePath.c_str(),
                       png->getWidth(), png->getHeight(), n);
    }
  }

  for (int id : {102, 103, 104})
    if (id != b)
      if (m3g::Node* other = findNode(node, id)) M3GAssets::orphanNode(other);

  if (!findNode(node, 105) || !findNode(node, 106) || !findNode(node, 110))
    port::log::print("ostrel: героиня — в модели %d нет узлов эффектов 105, 106, 110\n", look.figure);
}

void recolorShirt(m3g::Node* node, const Look& look) {
  m3g::Node* body = findNode(node, look.body);
  m3g::Image2D* image = firstTextureImage(body);
  if (!image) return;
  std::vector<unsigned char> pixels;
  const char* reason = "";
  if (!gfx::imageRGBA(image, &pixels, &reason)) {
    auto cached = s_texturePixels.find(image);
    if (cached == s_texturePixels.end()) {
      port::log::print("ostrel: майку не перекрасить — %s\n", reason ? reason : "");
      return;
    }
    pixels = cached->second;
  }
  const int W = image->getWidth(), H = image->getHeight();
  std::vector<unsigned char> mask;
  if (pixels.size() < size_t(W) * size_t(H) * 4 || !heroine::torsoMask(body, W, H, &mask)) return;
  int count = 0;
  for (size_t j = 0; j < size_t(W) * size_t(H); ++j) {
    if (!mask[j]) continue;
    unsigned char* p = &pixels[j * 4];
    float lum = float(p[0]) * 0.299f + float(p[1]) * 0.587f;
    lum += float(p[2]) * 0.114f;
    if (lum > 90) continue;
    const float f = lum / 90 * 0.9f + 0.35f;
    p[0] = static_cast<unsigned char>(std::min(f * 40, 255.0f));
    p[1] = static_cast<unsigned char>(std::min(f * 110, 255.0f));
    p[2] = static_cast<unsigned char>(std::min(f * 215, 255.0f));
    ++count;
  }
  applyTexture(body, heroine::rgbaImage(W, H, pixels.data()));
  port::log::print("ostrel: героиня — майка гостя синяя (%d точек)\n", count);
}

void setShirtForGuest(ShirtForGuest query) { s_shirtForGuest = query; }

void registerDressing() {
  DressingHooks hooks;
  hooks.playerModel = ostrel_player_model;
  hooks.dressPlayer = ostrel_dress_player;
  hooks.playerDressed = finishDressingOwnFigure;
  registerGameHooks(hooks);
}

namespace {

// What names a file's present contents. A stored skin is replaced whole, but a file may also be
// written in place at the same size with its time put back (as cp -p, tar and rsync -t do): the
// change time, which no program sets, moves with every write.
std::string fileStamp(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
         ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

// The player's own look as last read: each level start wears it again, and only the first reads
// and decodes its files, on a worker while the loading page shows. Game thread only.
struct OwnLook {
  std::string key;
  std::shared_ptr<const PreparedLook> prepared;
  std::string readingKey;
  std::future<std::shared_ptr<const PreparedLook>> reading;
};
// Never destroyed: its engine objects would otherwise outlive the engine's GL state at exit.
OwnLook& s_ownLook = *new OwnLook;

// The heroine dressed without her files, waiting for them; held so that she outlives her scene.
struct PendingFigure {
  ReferenceCountedPointer<m3g::Node> figure;
  Look look;
};
PendingFigure& s_pending = *new PendingFigure;

std::string ownLookKey(const Look& look) {
  return look.modelPath + "\n" + fileStamp(look.modelPath) + "\n" + look.texturePath + "\n" +
         fileStamp(look.texturePath);
}

// Takes a finished read into the cache.
void collectOwnLook(bool wait) {
  if (!s_ownLook.reading.valid()) return;
  if (!wait && s_ownLook.reading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  s_ownLook.key = std::exchange(s_ownLook.readingKey, {});
  s_ownLook.prepared = s_ownLook.reading.get();
}

void dressWithShirt(m3g::Node* node, const Look& look, const PreparedLook& prepared) {
  dress(node, look, prepared);
  if (s_shirtForGuest && s_shirtForGuest(look, true)) recolorShirt(node, look);
}

}  // namespace

std::shared_ptr<const PreparedLook> preparedOwnLook(const Look& look) {
  const std::string key = ownLookKey(look);
  collectOwnLook(true);
  if (!s_ownLook.prepared || s_ownLook.key != key) {
    s_ownLook.key = key;
    s_ownLook.prepared = prepareLook(look);
  }
  return s_ownLook.prepared;
}

std::shared_ptr<const PreparedLook> ownLookIfPrepared(const Look& look) {
  const std::string key = ownLookKey(look);
  collectOwnLook(false);
  if (s_ownLook.prepared && s_ownLook.key == key) return s_ownLook.prepared;
  // A read of files since replaced finishes first: a future's end would wait for it here.
  if (!s_ownLook.reading.valid()) {
    s_ownLook.readingKey = key;
    // A read that fails in any way (out of memory too) is a look whose model did not read: the
    // figure keeps what it wore.
    s_ownLook.reading = threads::startTask<std::shared_ptr<const PreparedLook>>(
        "своя модель", [look] { return prepareLook(look); },
        [](const std::string& why) -> std::shared_ptr<const PreparedLook> {
          auto refused = std::make_shared<PreparedLook>();
          refused->modelError = why;
          return refused;
        });
  }
  return nullptr;
}

void startDressingOwnFigure(m3g::Node* node, const Look& look) {
  s_texturePixels.clear();
  s_pending = {};
  if (!node) return;
  if (look.modelPath.empty() && look.texturePath.empty()) return dressWithShirt(node, look, PreparedLook{});
  if (auto prepared = ownLookIfPrepared(look)) return dressWithShirt(node, look, *prepared);
  // What costs nothing now (the base's texture, the unworn bodies); the files when read.
  Look plain = look;
  plain.modelPath.clear();
  plain.texturePath.clear();
  dress(node, plain, PreparedLook{});
  s_pending = {ReferenceCountedPointer<m3g::Node>(node), look};
}

bool finishDressingOwnFigure() {
  if (!s_pending.figure) return true;
  const auto prepared = ownLookIfPrepared(s_pending.look);
  if (!prepared) return false;
  Look files = s_pending.look;
  files.textureModel = -1;
  const PendingFigure pending = std::exchange(s_pending, {});
  dressWithShirt(pending.figure, files, *prepared);
  return true;
}

}  // namespace port::platform::skins

extern "C" int ostrel_player_model(int figure) {
  const port::platform::skins::Look look = port::platform::skins::lookOf(port::platform::skins::selected());
  return look.figure >= 0 ? look.figure : figure;
}

extern "C" void ostrel_dress_player(m3g::Node* node) {
  using namespace port::platform::skins;
  startDressingOwnFigure(node, lookOf(selected()));
}
