// The Heroine tab's state and its preview runner: the preview folder, the start of the child that
// renders the pictures (the program itself), its non-blocking wait once per frame with one retry
// without the off-screen driver, and the pictures loaded as textures.
#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "apple/files/Files.h"
#include "gfx/png/Png.h"
#include "online/Cloud.h"
#include "platform/launcher/HeroineTab.h"
#include "platform/process/OpenURL.h"
#include "platform/process/Process.h"

namespace port::platform::heroine {

std::vector<skins::Choice> s_choices;
std::map<std::string, int32_t> s_places;
bool s_placesDirty = false;
bool s_placesActive = false;
uint32_t s_placesAt = 0;
int32_t s_forCloud = 0;
std::map<std::string, SDL_Texture*> s_textures;
std::map<std::string, ImVec2> s_sizes;
std::string s_game;
std::string s_export;
std::string s_pendingSelect, s_pendingFolder;
std::string s_error, s_note, s_cloudNote;
bool s_reload = false;
pid_t s_child = 0;
bool s_offscreenFailed = false;
bool s_russian = false;
bool s_tabShown = false;

const char* const kChildLeftOut[6] = {"OSTREL_SCRIPT",   "OSTREL_SHOT",   "OSTREL_SHOT_AT",
                                      "OSTREL_SHOT_DIR", "OSTREL_RECORD", "OSTREL_REPLAY"};

namespace {

std::string s_program;      // the child's program
bool s_programSet = false;  // start-up (or a test) has named it

void loadTextures(SDL_Renderer* renderer) {
  // The old pictures go only once the new ones exist, so no new one takes an old one's address:
  // the window tells a changed picture from the same one by it.
  auto old = std::move(s_textures);
  s_textures.clear();
  s_sizes.clear();
  struct Release {
    decltype(s_textures)& textures;
    ~Release() {
      for (auto& [key, texture] : textures)
        if (texture != nullptr) SDL_DestroyTexture(texture);
    }
  } release{old};
  if (renderer == nullptr) return;
  const std::string dir = cacheDir();
  for (const skins::Choice& choice : s_choices) {
    const std::string bytes = readFile(dir + "/" + skins::previewFile(choice));
    if (bytes.empty()) continue;
    gfx::Image image;
    if (!gfx::decodePNG(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), image, false)) continue;
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
    if (texture == nullptr) continue;
    SDL_UpdateTexture(texture, nullptr, image.pixels.data(), image.width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    s_textures[choice.key] = texture;
    s_sizes[choice.key] = ImVec2(static_cast<float>(image.width), static_cast<float>(image.height));
  }
}

}  // namespace

std::string cacheDir() { return port::files::dataDir() + "/cache/skins"; }

std::string readFile(const std::string& path) {
  // A picked file may be anything: a FIFO or a device is refused at once, and nothing larger
  // than a model the import takes is read.
  std::string out;
  if (port::files::readRegularDisk(path, gltf::importLimits().fileBytes, out) != port::files::BoundedRead::Read) out.clear();
  return out;
}

void makeDirs(const std::string& path) { port::files::makeFolders(path, 0755); }

bool writeFile(const std::string& path, const std::string& bytes) {
  return port::files::writeAtomically(path, bytes.data(), bytes.size(), 0644);
}

std::vector<std::string> previewEnvironment(const std::string& exportRequest) {
  const std::string dir = cacheDir();
  std::vector<std::string> env{"OSTREL_SKIN_PREVIEWS=" + dir, "OSTREL_WINDOW_SIZE=1024x768",
                               "OSTREL_SKIN_TEMPLATE=" + dir + "/vessa-template.glb", "ALSOFT_DRIVERS=null"};
  if (!s_offscreenFailed) env.push_back("SDL_VIDEODRIVER=offscreen");
  if (!exportRequest.empty()) env.push_back("OSTREL_SKIN_EXPORT=" + exportRequest);
  return env;
}

void setPreviewProgram(const std::string& path) {
  s_program = path;
  s_programSet = true;
}

void start(const std::string& exportRequest) {
  if (s_child != 0 || s_game.empty() || !s_programSet) return;
  const std::string& self = s_program;
  if (self.empty()) {
    s_error = tr("не найти свой исполняемый файл", "cannot find own executable");
    return;
  }
  makeDirs(cacheDir());
  port::files::removeFile(cacheDir() + "/done");
  std::vector<std::string> env = previewEnvironment(exportRequest);
  // A bare name keeps the parent's entry of that name from the child.
  for (const char* name : kChildLeftOut) env.push_back(name);
  s_export = exportRequest;
  s_child = process::spawn({self, s_game}, env);
  if (s_child == 0) s_error = tr("не запустить игру для превью", "cannot start the game for previews");
}

bool previewsCurrent() {
  if (readFile(cacheDir() + "/stamp") != skins::previewStamp(port::files::gameSource())) return false;
  struct stat st {};
  return ::stat((cacheDir() + "/done").c_str(), &st) == 0 && st.st_mtime != 0;
}

void update(SDL_Renderer* renderer, const std::string& game) {
  static bool imported = false;
  importFrame();
  if (game != s_game) {
    s_game = game;
    s_reload = false;
  }
  if (s_child != 0) {
    const int status = process::poll(s_child);
    if (status < 0) return;
    s_child = 0;
    if (status != 0 && !s_offscreenFailed) {
      s_offscreenFailed = true;
      start(s_export);
      return;
    }
    if (status != 0) {
      s_error = tr("превью не вышли — журнал игры в папке игрока", "previews failed — see the game log");
      loadTextures(renderer);
      return;
    }
    if (!s_pendingSelect.empty()) {
      skins::rescan();
      s_choices = skins::list();
      skins::select(s_pendingSelect);
      openURL(("file://" + s_pendingFolder).c_str());
      s_pendingSelect.clear();
      s_pendingFolder.clear();
      s_placesDirty = false;
      online::cloud::syncSkins(s_russian);
    }
    loadTextures(renderer);
    return;
  }
  if (s_reload) return;
  s_reload = true;
  s_choices = skins::list();
  s_placesDirty = false;
  if (s_game.empty()) return;
  const char* request = std::getenv("OSTREL_HEROINE_IMPORT");
  if (request != nullptr && *request != 0 && !imported && s_tabShown) {
    imported = true;
    const std::string path = request;
    const bool texture = path.size() >= 5 && path.compare(path.size() - 4, 4, ".png") == 0;
    picked(texture, path);
    if (!s_reload) {
      update(renderer, game);
      return;
    }
  }
  const bool current = previewsCurrent();
  loadTextures(renderer);
  if (!current) start("");
}

void reloadSkins() {
  skins::rescan();
  s_choices = skins::list();
  s_reload = false;
}

void shutdown() {
  endImport();
  for (auto& [key, texture] : s_textures)
    if (texture != nullptr) SDL_DestroyTexture(texture);
  s_textures.clear();
}

}  // namespace port::platform::heroine
