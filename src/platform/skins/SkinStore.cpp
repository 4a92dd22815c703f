// The skin store: the built-in looks, the scan of the skins folder and the lookups over both.
#include "platform/skins/SkinStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "apple/files/Files.h"
#include "game/AppEngine.h"
#include "game/M3GAssets.h"
#include "platform/settings/Settings.h"
#include "scene3d/Appearance.h"
#include "scene3d/Cast.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/Mesh.h"
#include "scene3d/Texture2D.h"
#include "platform/log/Print.h"

namespace port::platform::skins {


namespace {

// One scanned custom skin folder.
struct Skin {
  std::string id;
  std::string displayName;
  const GameModel* base = nullptr;
  std::string texturePath;
  std::string modelPath;
};

std::vector<Skin> s_skins;
bool s_scanned = false;

// A regular file that opens for reading (a folder, a FIFO or a device of that name is none, and a
// FIFO is never waited on).
bool readable(const std::string& path) {
  FILE* f = port::files::openRegularDisk(path);
  if (f != nullptr) std::fclose(f);
  return f != nullptr;
}

// The first line of a file, as firstLine gives it. A line is read up to 1 MiB: these files hold
// a name or a number.
std::string readLine(const std::string& path) {
  FILE* f = port::files::openRegularDisk(path);
  if (!f) return {};
  std::string line;
  for (int c; line.size() < (size_t(1) << 20) && (c = std::fgetc(f)) != EOF && c != '\n';) line.push_back(char(c));
  std::fclose(f);
  return firstLine(line);
}

// A new skin is built hidden as ".<id>.part" and renamed in: one left by a killed import.
bool leftoverName(const std::string& name) {
  return name.size() > 11 && name.compare(0, 6, ".skin-") == 0 && name.compare(name.size() - 5, 5, ".part") == 0 &&
         name.find('/') == std::string::npos;
}

// Every entry under the folder open at fd, never through a link: a link is removed, not followed.
void removeInside(int fd) {
  DIR* dir = ::fdopendir(::dup(fd));
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
    const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) continue;
    removeInside(inner);
    ::close(inner);
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(dir);
}

// A leftover folder goes; one an import still builds (it holds a lock on it) stays.
void removeLeftover(int rootFd, const std::string& name) {
  const int fd = ::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    removeInside(fd);
    ::unlinkat(rootFd, name.c_str(), AT_REMOVEDIR);
  }
  ::close(fd);
}

void scan() {
  s_scanned = true;
  s_skins.clear();
  const std::string root = folder();
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (leftoverName(name)) removeLeftover(::dirfd(dir), name);
    if (name.empty() || name[0] == '.') continue;
    const std::string path = root + "/" + name;
    DIR* inner = ::opendir(path.c_str());
    if (!inner) continue;
    ::closedir(inner);
    Skin skin;
    skin.id = name;
    skin.displayName = readLine(path + "/name");
    if (skin.displayName.empty()) skin.displayName = skin.id;
    skin.base = modelBase(readLine(path + "/model"));
    if (readable(path + "/texture.png")) skin.texturePath = path + "/texture.png";
    if (readable(path + "/model.glb")) skin.modelPath = path + "/model.glb";
    else if (readable(path + "/model.gltf")) skin.modelPath = path + "/model.gltf";
    s_skins.push_back(std::move(skin));
  }
  ::closedir(dir);
  std::stable_sort(s_skins.begin(), s_skins.end(), [](const Skin& a, const Skin& b) { return naturalLess(a.id, b.id); });
}

void scanIfNeeded() {
  if (!s_scanned) scan();
}

const Skin* customSkin(const std::string& key) {
  if (key.empty()) return nullptr;
  scanIfNeeded();
  for (const Skin& skin : s_skins)
    if (skin.id == key) return &skin;
  return nullptr;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string folder() { return port::files::dataDir() + "/skins"; }

void rescan() { s_scanned = false; }

std::vector<Choice> list() {
  scanIfNeeded();
  std::vector<Choice> out;
  out.push_back({"", "Как в уровне", "Level default", false});
  for (const GameModel& row : kGameModels) out.push_back({row.key, row.nameRu, row.nameEn, false});
  for (const Skin& skin : s_skins) out.push_back({skin.id, skin.displayName, skin.displayName, true});
  return out;
}

std::string selected() {
  const std::string value = settings::get("skin", "");
  if (value.empty() || gameModel(value)) return value;
  return customSkin(value) ? value : std::string();
}

void select(const std::string& key) {
  settings::set("skin", key);
  if (!settings::save()) port::log::print("ostrel: не записать %s\n", settings::path().c_str());
}

Look lookOf(const std::string& key) {
  Look look;
  auto copyRow = [&look](const GameModel& row) {
    look.figure = row.figure;
    look.body = row.body;
    look.textureModel = row.textureModel;
  };
  if (const GameModel* row = gameModel(key)) {
    copyRow(*row);
    return look;
  }
  if (const Skin* skin = customSkin(key)) {
    if (skin->base) copyRow(*skin->base);
    look.texturePath = skin->texturePath;
    look.modelPath = skin->modelPath;
  }
  return look;
}

std::string baseKeyOf(const std::string& key) {
  if (gameModel(key)) return key;
  const Skin* skin = customSkin(key);
  return skin && skin->base ? skin->base->key : std::string();
}

bool plainVessa(const Look& look) {
  return look.body == 102 && look.texturePath.empty() && look.modelPath.empty() && look.figure != 13;
}

std::string previewFile(const Choice& choice) {
  std::string stem = choice.key.empty() ? std::string("level") : choice.custom ? std::string("skin-").append(choice.key) : choice.key;
  for (char& c : stem)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' || c == '_')) c = '-';
  return stem + ".png";
}

std::string previewStamp(const std::string& firstLine) {
  std::string text = firstLine + "\n";
  const std::string root = folder();
  for (const Choice& choice : list()) {
    text += choice.key;
    struct stat st;
    if (choice.custom && ::stat((root + "/" + choice.key + "/texture.png").c_str(), &st) == 0)
      text.append(" ").append(std::to_string(static_cast<long long>(st.st_mtime)));
    text += "\n";
  }
  return text;
}

m3g::Image2D* firstTextureImage(m3g::Node* node) {
  if (!node) return nullptr;
  if (auto* mesh = m3g::m3g_cast<m3g::Mesh>(node)) {
    for (int s = 0; s < mesh->getSubmeshCount(); ++s) {
      auto* appearance = m3g::m3g_cast<m3g::Appearance>(mesh->getAppearance(s));
      m3g::Texture2D* texture = appearance ? appearance->getTexture(0) : nullptr;
      if (texture && texture->getImage()) return texture->getImage();
    }
    return nullptr;
  }
  if (auto* group = m3g::m3g_cast<m3g::Group>(node))
    for (int i = 0; i < group->getChildCount(); ++i)
      if (m3g::Image2D* image = firstTextureImage(group->getChild(i))) return image;
  return nullptr;
}

m3g::Image2D* modelTexture(int32_t number) {
  AppEngine* engine = AppEngine::getCanvas();
  M3GAssets* assets = engine ? engine->getM3GAssets() : nullptr;
  if (!assets || number < 0 || number >= assets->getModelCount()) return nullptr;
  if (m3g::Appearance* appearance = assets->loadTexture(number, M3GAssets::CACHE_KEEP)) {
    m3g::Texture2D* texture = appearance->getTexture(0);
    if (texture && texture->getImage()) return texture->getImage();
  }
  return firstTextureImage(assets->loadModel(number, M3GAssets::CACHE_KEEP));
}

}  // namespace port::platform::skins
