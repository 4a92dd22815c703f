// The piece-preview run: once the menu is up, the chapter's palette is built and every requested
// piece is drawn over ten frames (a three-quarter view on black and white, both sides and the top
// on magenta, the front and the whole piece seen flat from in front), each frame captured by the
// presenter's frame shot and read back on the next.
#include "platform/levelpreview/LevelPreview.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apple/files/Files.h"
#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/GameObject.h"
#include "game/GameScreen.h"
#include "game/MathTypes.h"
#include "game/Scene.h"
#include "game/MapTables.h"
#include "game/SkyrendMap.h"
#include "gfx/png/Png.h"
#include "platform/overlay/Overlay.h"
#include "platform/pieces/PieceSurface.h"
#include "platform/screenshot/Screenshot.h"
#include "platform/skins/PreviewMatte.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/GLES20Engine.h"
#include "runtime/display/Graphics.h"
#include "scene3d/Background.h"
#include "scene3d/Camera.h"
#include "scene3d/Cast.h"
#include "scene3d/Graphics3D.h"
#include "scene3d/Group.h"
#include "scene3d/Mesh.h"
#include "scene3d/Transform.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace port::platform {
namespace {

constexpr float kTan15 = 0.2679492f;
constexpr int kBlack = static_cast<int>(0xFF000000u), kWhite = static_cast<int>(0xFFFFFFFFu),
              kMagenta = static_cast<int>(0xFFFF00FFu);

void exitNow(int status) { ::_exit(status); }
PreviewFinish s_finish = exitNow;

void finish(int status) {
  std::fflush(stderr);
  s_finish(status);
}

int s_phase = 0;
int s_settle = 0;
std::string s_dir;
std::vector<int> s_ids;
size_t s_index = 0;
std::unique_ptr<MapPalette> s_palette;
midp::ReferenceCountedPointer<m3g::World> s_world;
midp::ReferenceCountedPointer<m3g::Group> s_holder;
midp::ReferenceCountedPointer<m3g::Camera> s_camera;
midp::ReferenceCountedPointer<m3g::Background> s_background;
// The four tables, written whole at the end of the run.
std::ostringstream s_bounds, s_sides, s_surface, s_views;
bool s_unwritable = false;
float s_lo[3], s_hi[3];
PieceSurface s_planes;
float s_left = -1, s_right = -1;
float s_fov = 30, s_aspect = 0.75f;

std::string path(const char* name) { return s_dir + "/" + name; }
std::string idName(int id, const char* suffix) { return s_dir + "/" + std::to_string(id) + suffix; }

bool readImage(const std::string& file, port::gfx::Image* image) { return skins::readShot(file, image); }

// Grows lo and hi by every mesh vertex under node, in root's space.
void bounds(m3g::Node* node, m3g::Node* root, float lo[3], float hi[3]) {
  if (m3g::Mesh* mesh = m3g::m3g_cast<m3g::Mesh>(node)) {
    m3g::VertexBuffer* vb = mesh->getVertexBuffer();
    float sb[4];
    m3g::VertexArray* positions = vb ? vb->getPositions(sb) : nullptr;
    m3g::Transform t;
    if (positions && positions->getComponentCount() == 3 && node->getTransformTo(root, t)) {
      const int n = positions->getVertexCount();
      std::vector<float> p(static_cast<size_t>(n > 0 ? n : 0) * 3);
      if (n > 0) positions->get(0, n, p.data());
      const float* m = t.data();
      for (int v = 0; v < n; ++v) {
        float local[3];
        for (int a = 0; a < 3; ++a) local[a] = p[3 * static_cast<size_t>(v) + static_cast<size_t>(a)] * sb[0] + sb[1 + a];
        for (int r = 0; r < 3; ++r) {
          const float w = m[4 * r] * local[0] + m[4 * r + 1] * local[1] + m[4 * r + 2] * local[2] + m[4 * r + 3];
          lo[r] = std::min(lo[r], w);
          hi[r] = std::max(hi[r], w);
        }
      }
    }
  }
  if (m3g::Group* group = m3g::m3g_cast<m3g::Group>(node))
    for (int i = 0; i < group->getChildCount(); ++i) bounds(group->getChild(i), root, lo, hi);
}

void render(midp::Graphics* graphics, int color) {
  s_background->setColor(color);
  m3g::Graphics3D* g3 = m3g::Graphics3D::getInstance();
  g3->bindTarget(graphics);
  AppEngine* engine = AppEngine::getCanvas();
  g3->setViewport(0, 0, engine->getWidth(), engine->getHeight());
  g3->render(s_world);
  g3->releaseTarget();
}

void shot(const char* name) { requestFrameShot(path(name)); }

void placeCamera(const m3g::Transform& t) { s_camera->setTransform(&t); }

void threeQuarterCamera() {
  float c[3], extent = 0;
  for (int a = 0; a < 3; ++a) {
    c[a] = (s_lo[a] + s_hi[a]) / 2;
    extent += (s_hi[a] - s_lo[a]) * (s_hi[a] - s_lo[a]);
  }
  const float r = std::max(std::sqrt(extent) / 2, 1.0f);
  m3g::Transform t;
  t.postTranslate(c[0], c[1], c[2]);
  t.postRotate(-25, 0, 1, 0);
  t.postRotate(-15, 1, 0, 0);
  t.postTranslate(0, 0, r / kTan15 * 1.15f);
  t.postRotate(90, 0, 0, 1);
  placeCamera(t);
  s_camera->setPerspective(s_fov, s_aspect, 0.1f, 500);
}

void sideCamera(bool left) {
  m3g::Transform t;
  t.postTranslate(left ? s_lo[0] - 1 : s_hi[0] + 1, (s_lo[1] + s_hi[1]) / 2, (s_lo[2] + s_hi[2]) / 2);
  t.postRotate(left ? -90.0f : 90.0f, 0, 1, 0);
  placeCamera(t);
  const float height = std::max(s_hi[1] - s_lo[1], 0.01f);
  s_camera->setParallel(height, std::max(s_hi[2] - s_lo[2], 0.01f) / height, 0.5f, 3);
}

void topCamera() {
  m3g::Transform t;
  t.postTranslate((s_lo[0] + s_hi[0]) / 2, s_hi[1] + 1, (s_lo[2] + s_hi[2]) / 2);
  t.postRotate(-90, 1, 0, 0);
  placeCamera(t);
  const float height = std::max(s_hi[2] - s_lo[2], 0.01f);
  s_camera->setParallel(height, std::max(s_hi[0] - s_lo[0], 0.01f) / height, 0.5f, 2);
}

void frontCamera() {
  const float* fr = s_planes.frontRect;
  const float w = std::max(fr[2] - fr[0], 0.01f), h = std::max(fr[3] - fr[1], 0.01f);
  m3g::Transform t;
  t.postTranslate((fr[0] + fr[2]) / 2, (fr[1] + fr[3]) / 2, s_hi[2] + 1);
  t.postRotate(90, 0, 0, 1);
  placeCamera(t);
  s_camera->setParallel(w, h / w, 0.5f, (s_hi[2] + 1) - (s_planes.frontZ - 1.5f));
}

void viewCamera() {
  const float w = std::max(s_hi[0] - s_lo[0], 0.01f), h = std::max(s_hi[1] - s_lo[1], 0.01f);
  m3g::Transform t;
  t.postTranslate((s_lo[0] + s_hi[0]) / 2, (s_lo[1] + s_hi[1]) / 2, s_hi[2] + 1);
  t.postRotate(90, 0, 0, 1);
  placeCamera(t);
  s_camera->setParallel(w, h / w, 0.5f, s_hi[2] + 1.5f - s_lo[2]);
}

// Every file of the cache goes through a new file renamed over its name: whatever was planted
// there (a link, a FIFO) is replaced, never opened.
bool writeText(const std::string& file, const std::string& text) {
  return port::files::writeAtomically(file, text.data(), text.size(), 0644);
}

void writeProgress() {
  if (!writeText(path("progress"), std::to_string(s_index) + ' ' + std::to_string(s_ids.size()) + '\n'))
    s_unwritable = true;
}

void matte(int id, const char* suffix, bool logFailure) {
  const std::string out = idName(id, suffix);
  if (skins::combinePreview(path(".black.png"), path(".white.png"), out)) {
    shrink(out);
  } else if (logFailure) {
    port::log::print("ostrel: превью куска %d не вышло\n", id);
  }
  port::files::removeFile(path(".black.png"));
  port::files::removeFile(path(".white.png"));
}

bool setup() {
  AppEngine* engine = AppEngine::getCanvas();
  if (engine == nullptr || engine->getSceneId() != 2 || engine->getM3GAssets() == nullptr) return false;
  if (++s_settle < 30) return false;
  SkyrendMap::loadTables();  // no map has been loaded yet on the menu
  int palette = -1, chapter = -1;
  const char* pair = std::getenv("OSTREL_PIECE_PALETTE");
  // The indices reach the game's tables: each must name an entry.
  if (pair == nullptr || std::sscanf(pair, "%d,%d", &palette, &chapter) != 2 || palette < 0 || chapter < 0 ||
      palette >= std::min(ostrel_map_table_size(0), SkyrendMap::RES_LOOKUP_ARRAY.length) ||
      chapter >= std::min(ostrel_map_table_size(1), SkyrendMap::LEVEL_DATA_LOOKUP_ARRAY.length)) {
    port::log::text("ostrel: превью кусков — нет OSTREL_PIECE_PALETTE\n");
    finish(1);
    return false;
  }
  const char* ids = std::getenv("OSTREL_PIECE_IDS");
  s_ids = pieceIds(ids ? ids : "");
  const int modelSet = AppEngine::getLevelData()->getModelSet(SkyrendMap::LEVEL_DATA_LOOKUP_ARRAY[chapter]);
  const int resource = SkyrendMap::RES_LOOKUP_ARRAY[palette];
  port::threads::startWorker("палитра превью", [resource, modelSet] {
    s_palette = std::make_unique<MapPalette>(resource, modelSet);
  }).join();

  s_world = new m3g::World();
  s_camera = new m3g::Camera();
  const int e = ostrel_wide_extra();
  s_fov = e > 0 ? 2 * std::atan((1024.0f + 2 * e) * kTan15 / 1024.0f) * 180.0f / static_cast<float>(M_PI) : 30.0f;
  s_aspect = static_cast<float>(engine->getHeight()) / (1024.0f + 2 * e);
  s_camera->setPerspective(s_fov, s_aspect, 0.1f, 500);
  s_world->addChild(s_camera);
  s_world->setActiveCamera(s_camera);
  s_background = new m3g::Background();
  s_background->setColorClearEnable(true);
  s_background->setDepthClearEnable(true);
  s_world->setBackground(s_background);
  s_holder = new m3g::Group();
  s_world->addChild(s_holder);

  s_phase = 1;
  return true;
}

void endRun() {
  const std::pair<const char*, std::ostringstream*> tables[] = {{"bounds.txt", &s_bounds},
                                                                {"sides.txt", &s_sides},
                                                                {"surface.txt", &s_surface},
                                                                {"views.txt", &s_views}};
  for (auto const& [name, table] : tables)
    if (!writeText(path(name), table->str())) s_unwritable = true;
  const char* stamp = std::getenv("OSTREL_PIECE_STAMP");
  if (!writeText(path("stamp"), stamp ? stamp : port::files::gameSource())) s_unwritable = true;
  if (!s_unwritable && !writeText(path("done"), std::to_string(s_ids.size()) + "\n")) s_unwritable = true;
  port::log::print("ostrel: превью кусков: %zu -> %s\n", s_ids.size(), s_dir.c_str());
  s_phase = 11;
  // A folder that could not take every file is a failed run: the editor must not trust it.
  if (s_unwritable) port::log::print("ostrel: превью кусков не записаны в %s\n", s_dir.c_str());
  finish(s_unwritable ? 1 : 0);
}

// The editor's picture job ends with the editor, however that ends.
void followParent() {
  const char* parent = std::getenv("OSTREL_PIECE_PARENT");
  if (parent == nullptr) return;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The editor may have ended before the line above.
  if (std::to_string(::getppid()) != parent) std::_Exit(1);
}

bool piecePreviews(midp::Graphics* graphics, const std::string& folder) {
  if (s_phase == 0) {
    s_dir = folder;
    if (!setup()) return false;
  }
  if (s_phase == 1) {
    // Pieces without a node or without vertices take one frame each.
    while (s_phase == 1) {
      if (s_index >= s_ids.size()) {
        endRun();
        return true;
      }
      const int id = s_ids[s_index];
      writeProgress();
      while (s_holder->getChildCount() > 0) s_holder->removeChild(s_holder->getChild(0));
      midp::ReferenceCountedPointer<m3g::Node> node(s_palette->createUniqueNode(id));
      if (!node) {
        ++s_index;
        return false;
      }
      s_holder->addChild(node);
      float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
      bounds(node, s_holder, lo, hi);
      if (lo[0] > hi[0]) {
        ++s_index;
        return false;
      }
      s_bounds << id << ' ' << lo[0] << ' ' << lo[1] << ' ' << lo[2] << ' ' << hi[0] << ' ' << hi[1] << ' ' << hi[2]
               << '\n';
      for (int a = 0; a < 3; ++a) s_lo[a] = lo[a], s_hi[a] = hi[a];
      readPieceSurface(node, &s_planes);
      threeQuarterCamera();
      render(graphics, kBlack);
      shot(".black.png");
      s_phase = 2;
      return true;
    }
  }
  const int id = s_ids[s_index];
  switch (s_phase) {
    case 2:
      render(graphics, kWhite);
      shot(".white.png");
      s_phase = 3;
      break;
    case 3:
      matte(id, ".png", true);
      sideCamera(true);
      render(graphics, kMagenta);
      shot(".side.png");
      s_phase = 4;
      break;
    case 4:
      s_left = sideCover(path(".side.png"));
      sideCamera(false);
      render(graphics, kMagenta);
      shot(".side.png");
      s_phase = 5;
      break;
    case 5:
      s_right = sideCover(path(".side.png"));
      topCamera();
      render(graphics, kMagenta);
      shot(".side.png");
      s_phase = 6;
      break;
    case 6:
      s_sides << id << ' ' << s_left << ' ' << s_right << ' ' << sideCover(path(".side.png")) << '\n';
      port::files::removeFile(path(".side.png"));
      frontCamera();
      render(graphics, kBlack);
      shot(".black.png");
      s_phase = 7;
      break;
    case 7:
      render(graphics, kWhite);
      shot(".white.png");
      s_phase = 8;
      break;
    case 8: {
      matte(id, ".front.png", false);
      const PieceSurface& p = s_planes;
      s_surface << id << ' ' << p.frontZ << ' ' << p.topY << ' ' << p.leftX << ' ' << p.rightX << ' ' << p.hasFront
                << ' ' << p.hasTop << ' ' << p.hasLeft << ' ' << p.hasRight << ' ' << p.frontRect[0] << ' '
                << p.frontRect[1] << ' ' << p.frontRect[2] << ' ' << p.frontRect[3] << '\n';
      viewCamera();
      render(graphics, kBlack);
      shot(".black.png");
      s_phase = 9;
      break;
    }
    case 9:
      render(graphics, kWhite);
      shot(".white.png");
      s_phase = 10;
      break;
    case 10: {
      const std::string view = idName(id, ".view.png");
      const bool made = skins::combinePreview(path(".black.png"), path(".white.png"), view);
      if (made) {
        shrink(view);
        s_views << id << ' ' << viewCoverage(view) << '\n';
      }
      port::files::removeFile(path(".black.png"));
      port::files::removeFile(path(".white.png"));
      render(graphics, kMagenta);
      ++s_index;
      s_phase = 1;
      break;
    }
    default:
      break;
  }
  return true;
}

bool mapPreview(midp::Graphics* graphics, const std::string& file) {
  static int settle = 0;
  static bool shot = false;
  // The frame drawn on the previous call has been presented and written.
  if (shot) {
    finish(0);
    return false;
  }
  AppEngine* engine = AppEngine::getCanvas();
  if (engine == nullptr || engine->getSceneId() != 3) return false;
  auto* scene = dynamic_cast<SceneGame*>(engine->getScene());
  if (scene == nullptr || scene->getLoadingStep() <= SceneGame::LOADING_STEPS || scene->getGameScreen(0) == nullptr)
    return false;
  if (++settle < 30) return false;
  float x0, y0, x1, y1;
  const char* region = std::getenv("OSTREL_MAP_REGION");
  if (region == nullptr || std::sscanf(region, "%f,%f,%f,%f", &x0, &y0, &x1, &y1) != 4) {
    port::log::text("ostrel: превью карты — нет OSTREL_MAP_REGION\n");
    finish(1);
    return false;
  }
  GameScreen* screen = scene->getGameScreen(0);
  m3g::World* world = screen->getWorld();
  m3g::Camera* view = screen->getM3GCamera();
  GameObjectPlayer* player = screen->getPlayerObject();
  if (world == nullptr || view == nullptr || player == nullptr) return false;
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const float hx = std::fabs(x1 - x0) / 2, hy = std::fabs(y1 - y0) / 2;
  float projection[4] = {30, 0.75f, 1, 500};
  view->getProjection(projection);
  // Before the level has started (a level still on its loading screen) the view's camera has no
  // projection yet: the game camera's field of view stands in.
  if (!(projection[0] > 0)) projection[0] = screen->getGameCamera() ? screen->getGameCamera()->getFOV() : 30.0f;
  const float fovy = projection[0], aspect = projection[1] > 0 ? projection[1] : 0.75f;
  const float t = std::tan(fovy / 2 * static_cast<float>(M_PI) / 180.0f);
  const float d = (t > 0 ? std::max(hx / t, hy / (aspect * t)) : 0.0f) * 1.1f + 2;
  const float playerZ = player->getPosition().z;
  const float z = playerZ + d;

  midp::ReferenceCountedPointer<m3g::Camera> camera(new m3g::Camera());
  camera->setPerspective(fovy, aspect, 1, d + 400);
  m3g::Transform transform;
  transform.postTranslate(cx, cy, z);
  transform.postRotate(90, 0, 0, 1);
  camera->setTransform(&transform);
  world->addChild(camera);
  world->setActiveCamera(camera);

  // What the map draws follows the overview, not the runner's view.
  const int e = ostrel_wide_extra();
  float fov = screen->getGameCamera() ? screen->getGameCamera()->getFOV() : 30.0f;
  if (e > 0)
    fov = 2 * std::atan(std::tan(fov / 2 * static_cast<float>(M_PI) / 180.0f) * (1024.0f + 2 * e) / 1024.0f) * 180.0f /
          static_cast<float>(M_PI);
  MathFrustum& frustum = screen->getCameraFrustum();
  frustum.set(MathVector(cx, cy, z), MathVector(cx, cy, playerZ), 1, d + 400, 1.2f * fov,
              static_cast<float>(engine->getWidth()), static_cast<float>(engine->getHeight()));
  if (SkyrendMap* map = scene->getMap()) {
    map->cullView(frustum);
    map->updateObjectCulling(0);
    if (m3g::Node* dome = map->getSkyDomeNode()) dome->setTranslation(cx, cy, z);
  }
  if (m3g::Node* body = player->getObjectNode()) body->setRenderingEnable(false);

  m3g::Graphics3D* g3 = m3g::Graphics3D::getInstance();
  g3->bindTarget(graphics);
  g3->setViewport(0, 0, engine->getWidth(), engine->getHeight());
  g3->clear(nullptr);
  g3->render(world);
  g3->releaseTarget();
  requestFrameShot(file);
  port::log::print("ostrel: превью карты (%.1f, %.1f)–(%.1f, %.1f) -> %s\n", x0, y0, x1, y1, file.c_str());
  shot = true;
  return true;
}

}  // namespace

std::vector<int> pieceIds(const std::string& text) {
  std::vector<int> ids;
  if (text.empty()) return ids;
  size_t at = 0;
  while (true) {
    ids.push_back(static_cast<int>(std::strtol(text.c_str() + at, nullptr, 10)));
    const size_t comma = text.find(',', at);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return ids;
}

void shrink(const std::string& file) {
  port::gfx::Image src;
  if (!readImage(file, &src)) return;
  const int w = src.width, h = src.height, m = std::max(w, h);
  if (m <= 512) return;
  const int nw = std::max(w * 512 / m, 1), nh = std::max(h * 512 / m, 1);
  std::vector<unsigned char> out(static_cast<size_t>(nw) * static_cast<size_t>(nh) * 4);
  for (int y = 0; y < nh; ++y) {
    const int y0 = static_cast<int>(static_cast<int64_t>(h) * y / nh);
    const int y1 = std::max(static_cast<int>(static_cast<int64_t>(h) * (y + 1) / nh), y0 + 1);
    for (int x = 0; x < nw; ++x) {
      const int x0 = static_cast<int>(static_cast<int64_t>(w) * x / nw);
      const int x1 = std::max(static_cast<int>(static_cast<int64_t>(w) * (x + 1) / nw), x0 + 1);
      double a = 0, c[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const unsigned char* p = &src.pixels[(static_cast<size_t>(sy) * static_cast<size_t>(w) + static_cast<size_t>(sx)) * 4];
          const double pa = p[3] / 255.0;
          a += pa;
          for (int k = 0; k < 3; ++k) c[k] += pa * p[k];
        }
      unsigned char* o = &out[(static_cast<size_t>(y) * static_cast<size_t>(nw) + static_cast<size_t>(x)) * 4];
      for (int k = 0; k < 3; ++k) o[k] = a > 0 ? static_cast<unsigned char>(std::min(c[k] / a + 0.5, 255.0)) : 0;
      o[3] = static_cast<unsigned char>(a / ((x1 - x0) * (y1 - y0)) * 255 + 0.5);
    }
  }
  port::gfx::writePNG(file, nw, nh, out.data());
}

float sideCover(const std::string& file) {
  port::gfx::Image image;
  if (!readImage(file, &image) || image.width <= 0 || image.height <= 0) return -1;
  const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char* p = &image.pixels[4 * i];
    if ((255 - p[0]) + p[1] + (255 - p[2]) > 24) ++count;
  }
  return static_cast<float>(count) / static_cast<float>(n);
}

float viewCoverage(const std::string& file) {
  port::gfx::Image image;
  if (!readImage(file, &image) || image.width <= 0 || image.height <= 0) return -1;
  const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  size_t count = 0;
  for (size_t i = 0; i < n; ++i)
    if (image.pixels[4 * i + 3] > 128) ++count;
  return static_cast<float>(count) / static_cast<float>(n);
}

void setPreviewFinish(PreviewFinish f) { s_finish = f ? f : exitNow; }

void registerLevelPreview() {
  LevelPreviewHooks hooks;
  hooks.levelPreview = ostrel_level_preview;
  registerGameHooks(hooks);
}

}  // namespace port::platform

extern "C" bool ostrel_level_preview(midp::Graphics* graphics) {
  using namespace port::platform;
  static const std::string pieces = [] {
    const char* v = std::getenv("OSTREL_PIECE_PREVIEWS");
    if (v != nullptr) followParent();
    return std::string(v ? v : "");
  }();
  static const std::string map = [] {
    const char* v = std::getenv("OSTREL_MAP_PREVIEW");
    return std::string(v ? v : "");
  }();
  if (!pieces.empty() && s_phase != 11) return piecePreviews(graphics, pieces);
  if (!map.empty()) return mapPreview(graphics, map);
  return false;
}

extern "C" void ostrel_level_preview_progress(int* index, int* count) {
  if (index) *index = static_cast<int>(port::platform::s_index);
  if (count) *count = static_cast<int>(port::platform::s_ids.size());
}
