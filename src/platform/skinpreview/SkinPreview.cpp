// The skin-preview run: after the menu has settled for 30 paints, each skin takes three paints
// (posed on black, on white, then the two shots matted), the presenter writing each frame shot
// before the next paint.
#include "platform/skinpreview/SkinPreview.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "game/AnimationBlender.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/M3GAssets.h"
#include "gfx/png/Png.h"
#include "platform/dressing/Dressing.h"
#include "platform/screenshot/Screenshot.h"
#include "platform/skins/Gltf.h"
#include "platform/skins/HeroineModel.h"
#include "platform/skins/PreviewMatte.h"
#include "platform/skins/SkinStore.h"
#include "platform/textures/TexturePack.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/GLES20Engine.h"
#include "runtime/display/Graphics.h"
#include "scene3d/Background.h"
#include "scene3d/Camera.h"
#include "scene3d/Cast.h"
#include "scene3d/Graphics3D.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/Transform.h"
#include "platform/log/Print.h"

namespace port::platform::skins {
namespace {

using midp::ReferenceCountedPointer;

constexpr float kTan15 = 0.2679492f;
constexpr int kBlack = static_cast<int>(0xFF000000u), kWhite = static_cast<int>(0xFFFFFFFFu);
constexpr int kSettlePaints = 30;
constexpr int kDefaultFigure = 7;
constexpr int64_t kMaxTemplatePngBytes = int64_t(64) << 20;

std::string s_dir;
std::vector<Choice> s_choices;
size_t s_index = 0;
int s_phase = 0;  // 0 waiting, 1 pose and black shot, 2 white shot, 3 combine, 4 finished
int s_settle = 0;
ReferenceCountedPointer<m3g::World> s_world;
ReferenceCountedPointer<m3g::Group> s_holder;
ReferenceCountedPointer<m3g::Background> s_background;
std::vector<AnimationBlender*> s_blenders;  // kept for the run, which ends with the process
std::vector<ReferenceCountedPointer<m3g::Group>> s_kept;

M3GAssets* assets() {
  AppEngine* engine = AppEngine::getCanvas();
  return engine ? engine->getM3GAssets() : nullptr;
}

bool writeText(const std::string& path, const std::string& text) {
  return port::files::writeAtomically(path, text.data(), text.size(), 0644);
}

void exportTexture(const char* value) {
  const std::string text = value;
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return;
  const std::string key = text.substr(0, bar), path = text.substr(bar + 1);
  const Look look = lookOf(key);
  m3g::Image2D* image = nullptr;
  if (look.textureModel >= 0) {
    image = modelTexture(look.textureModel);
  } else {
    M3GAssets* catalogue = assets();
    m3g::Node* model = catalogue ? catalogue->loadModel(look.figure < 0 ? kDefaultFigure : look.figure, M3GAssets::CACHE_KEEP)
                                 : nullptr;
    if (!model) {
      port::log::print("ostrel: текстура «%s» — %s\n", key.c_str(), "нет текстуры");
      return;
    }
    image = firstTextureImage(m3g::m3g_cast<m3g::Node>(model->find(look.body)));
  }
  if (!image) {
    port::log::print("ostrel: текстура «%s» — %s\n", key.c_str(), "нет текстуры");
    return;
  }
  std::vector<unsigned char> pixels;
  const char* reason = "";
  if (!gfx::imageRGBA(image, &pixels, &reason)) {
    port::log::print("ostrel: текстура «%s» — %s\n", key.c_str(), reason ? reason : "");
    return;
  }
  const int w = image->getMipMapWidth(0), h = image->getMipMapHeight(0);
  const bool written = gfx::writePNG(path, w, h, pixels.data());
  port::log::print("ostrel: текстура «%s» %dx%d -> %s%s\n", key.c_str(), w, h, path.c_str(),
                   written ? "" : " — не записать");
}

void exportTemplate(const char* path) {
  M3GAssets* catalogue = assets();
  m3g::Node* model = catalogue ? catalogue->loadModel(kDefaultFigure, M3GAssets::CACHE_KEEP) : nullptr;
  if (!model) return;
  ReferenceCountedPointer<m3g::Group> group(new m3g::Group());
  group->addChild(m3g::m3g_cast<m3g::Node>(model->duplicate()));
  s_kept.push_back(group);
  dress(group, lookOf("game:vessa-day"));
  m3g::Node* body = m3g::m3g_cast<m3g::Node>(group->find(102));
  m3g::Image2D* image = firstTextureImage(body);
  std::string texture;
  std::vector<unsigned char> pixels;
  const char* reason = "";
  const std::string pngPath = std::string(path) + ".png";
  if (image && gfx::imageRGBA(image, &pixels, &reason) &&
      gfx::writePNG(pngPath, image->getMipMapWidth(0), image->getMipMapHeight(0), pixels.data())) {
    // The body texture just written: a PNG of the game's own picture, far below the cap.
    if (port::files::readRegularDisk(pngPath, kMaxTemplatePngBytes, texture) != port::files::BoundedRead::Read) texture.clear();
    port::files::removeFile(pngPath);
  }
  gltf::Model out;
  std::string error;
  if (!heroine::vessaTemplate(body, texture, &out, &error) || !gltf::write(path, out, &error)) {
    port::log::print("ostrel: шаблон — %s\n", error.c_str());
    return;
  }
  port::log::print("ostrel: шаблон %s — %zu вершин, %zu костей\n", path, out.positions.size() / 3,
                   out.bones.size());
  if (std::getenv("OSTREL_SKIN_BONES"))
    for (size_t j = 0; j < out.bones.size(); ++j) {
      const float* m = &out.inverseBind[16 * j];
      const float x = -(m[0] * m[12] + m[1] * m[13] + m[2] * m[14]);
      const float y = -(m[4] * m[12] + m[5] * m[13] + m[6] * m[14]);
      const float z = -(m[8] * m[12] + m[9] * m[13] + m[10] * m[14]);
      port::log::print("ostrel: кость %2zu %-12s родитель %2d  (%.3f, %.3f, %.3f)\n", j,
                       out.bones[j].name.c_str(), out.bones[j].parent, double(x), double(y), double(z));
    }
}

void setupWorld() {
  AppEngine* engine = AppEngine::getCanvas();
  s_world = new m3g::World();
  ReferenceCountedPointer<m3g::Camera> camera(new m3g::Camera());
  const int w = ostrel_wide_extra();
  const float fov = w == 0 ? 30.0f : 2 * std::atan((2.0f * float(w) + 1024) * kTan15 / 1024) * 180.0f / float(M_PI);
  camera->setPerspective(fov, float(engine->getHeight()) / (2.0f * float(w) + 1024), 0.1f, 50);
  m3g::Transform t;
  t.postTranslate(0, 0.95f, 5);
  t.postRotate(90, 0, 0, 1);
  camera->setTransform(&t);
  s_world->addChild(camera);
  s_world->setActiveCamera(camera);
  s_background = new m3g::Background();
  s_background->setColorClearEnable(true);
  s_background->setDepthClearEnable(true);
  s_world->setBackground(s_background);
  s_holder = new m3g::Group();
  s_holder->setOrientation(-35, 0, 1, 0);
  s_world->addChild(s_holder);
}

void render(midp::Graphics* g, int color) {
  s_background->setColor(color);
  m3g::Graphics3D* g3 = m3g::Graphics3D::getInstance();
  AppEngine* engine = AppEngine::getCanvas();
  g3->bindTarget(g);
  g3->setViewport(0, 0, engine->getWidth(), engine->getHeight());
  g3->render(s_world);
  g3->releaseTarget();
}

void pose(const Choice& choice) {
  while (s_holder->getChildCount() > 0) s_holder->removeChild(s_holder->getChild(0));
  const Look look = lookOf(choice.key);
  M3GAssets* catalogue = assets();
  if (!catalogue) return;
  m3g::Node* model = catalogue->loadModel(look.figure < 0 ? kDefaultFigure : look.figure, M3GAssets::CACHE_KEEP);
  if (!model) return;
  ReferenceCountedPointer<m3g::Group> group(new m3g::Group());
  group->addChild(m3g::m3g_cast<m3g::Node>(model->duplicate()));
  s_holder->addChild(group);
  dress(group, look);
  AppEngine* engine = AppEngine::getCanvas();
  GameObjectRunnerData* runners = engine ? engine->getGameObjectRunnerData() : nullptr;
  if (!runners) return;
  const midp::array<int> anim = runners->getSoloAnim(0);
  auto* blender = new AnimationBlender(0, engine->getAnimationBlenderData());
  blender->setNode(group);
  blender->setAllChannelWeightsToZero(true);
  if (anim.length >= 4)
    blender->setChannelWeight(anim[1], 1, anim[3] | AnimationBlender::FLAG_RESTART | AnimationBlender::FLAG_ZERO_OTHERS);
  blender->update(2000, true);
  s_blenders.push_back(blender);
}

void finishRun() {
  writeText(s_dir + "/stamp", previewStamp(port::files::gameSource()));
  writeText(s_dir + "/done", std::to_string(s_choices.size()) + "\n");
  port::log::print("ostrel: превью героини: %zu -> %s\n", s_choices.size(), s_dir.c_str());
  s_phase = 4;
  std::fflush(stderr);
  ::_exit(0);
}

}  // namespace

void registerSkinPreview() {
  SkinPreviewHooks hooks;
  hooks.skinPreview = ostrel_skin_preview;
  registerGameHooks(hooks);
}

}  // namespace port::platform::skins

extern "C" bool ostrel_skin_preview(midp::Graphics* g) {
  using namespace port::platform::skins;
  static const std::string dir = [] {
    const char* v = std::getenv("OSTREL_SKIN_PREVIEWS");
    return std::string(v ? v : "");
  }();
  if (dir.empty() || s_phase == 4) return false;
  if (s_phase == 0) {
    AppEngine* engine = AppEngine::getCanvas();
    if (!engine || engine->getSceneId() != 2 || !engine->getM3GAssets()) return false;
    if (++s_settle < kSettlePaints) return false;
    s_dir = dir;
    s_choices = list();
    if (const char* value = std::getenv("OSTREL_SKIN_EXPORT")) exportTexture(value);
    if (const char* path = std::getenv("OSTREL_SKIN_TEMPLATE")) exportTemplate(path);
    setupWorld();
    s_phase = 1;
  }
  if (s_index >= s_choices.size()) {
    finishRun();
    return false;
  }
  const std::string black = s_dir + "/.black.png", white = s_dir + "/.white.png";
  const Choice& choice = s_choices[s_index];
  if (s_phase == 1) {
    pose(choice);
    render(g, kBlack);
    port::platform::requestFrameShot(black);
    s_phase = 2;
  } else if (s_phase == 2) {
    render(g, kWhite);
    port::platform::requestFrameShot(white);
    s_phase = 3;
  } else {
    render(g, kWhite);
    const std::string out = s_dir + "/" + previewFile(choice);
    if (!combinePreview(black, white, out))
      port::log::print("ostrel: превью «%s» не вышло\n", choice.key.c_str());
    port::files::removeFile(black);
    port::files::removeFile(white);
    ++s_index;
    s_phase = 1;
  }
  return true;
}

extern "C" void ostrel_skin_preview_progress(int* done, int* total) {
  using namespace port::platform::skins;
  if (done) *done = static_cast<int>(s_index);
  if (total) *total = static_cast<int>(s_choices.size());
}
