// The skin store: the built-in looks, the scan of the skins folder and the lookups over both.
#include "platform/skins/SkinStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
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

namespace port::platform::skins {

const GameModel kGameModels[kGameModelCount] = {
    {"game:vessa-day", 7, 102, -1, "Весса — день", "Vessa — midday"},
    {"game:vessa-dusk", 8, 102, -1, "Весса — вечер", "Vessa — dusk"},
    {"game:vessa-night", 9, 102, -1, "Весса — ночь", "Vessa — night"},
    {"game:vessa-interior", 10, 102, -1, "Весса — в помещении", "Vessa — interior"},
    {"game:vessa-jail", 11, 102, -1, "Весса — тюрьма", "Vessa — jail"},
    {"game:vessa-underground", 12, 102, -1, "Весса — подземка", "Vessa — underground"},
    {"game:ghost", 13, 102, -1, "Призрак", "Ghost"},
    {"game:runner", -1, 103, 15, "Бегун", "Runner"},
    {"game:boss", -1, 104, 16, "Босс", "Boss runner"},
};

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

const GameModel* builtIn(const std::string& key) {
  for (const GameModel& row : kGameModels)
    if (key == row.key) return &row;
  return nullptr;
}

// A regular file that opens for reading (a folder of that name is none).
bool readable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ok;
}

// The first line, without trailing blanks and line ends and without leading blanks. A line is
// read up to 1 MiB: these files hold a name or a number.
std::string readLine(const std::string& path) {
  if (!readable(path)) return {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string line;
  for (int c; line.size() < (size_t(1) << 20) && (c = std::fgetc(f)) != EOF && c != '\n';) line.push_back(char(c));
  std::fclose(f);
  while (!line.empty() && std::strchr(" \t\r\n", line.back())) line.pop_back();
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return line.substr(start);
}

const GameModel* baseOf(const std::string& line) {
  if (line.empty()) return nullptr;
  if (const GameModel* row = builtIn(line)) return row;
  // A decimal integer with an optional sign and nothing after the digits.
  size_t at = line[0] == '+' || line[0] == '-' ? 1 : 0;
  if (at == line.size()) return nullptr;
  for (size_t i = at; i < line.size(); ++i)
    if (line[i] < '0' || line[i] > '9') return nullptr;
  long number = 0;
  const char* digits = line.data() + (line[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(digits, line.data() + line.size(), number);
  (void)end;
  if (ec == std::errc::result_out_of_range) number = line[0] == '-' ? LONG_MIN : LONG_MAX;
  if (number == 15 || number == -1) return builtIn("game:runner");
  if (number == 16) return builtIn("game:boss");
  for (const GameModel& row : kGameModels)
    if (row.figure >= 0 && row.figure == number) return &row;
  std::fprintf(stderr, "ostrel: скин: модель %ld не годится для героини — как в уровне\n", number);
  return nullptr;
}

void scan() {
  s_scanned = true;
  s_skins.clear();
  const std::string root = folder();
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    const std::string path = root + "/" + name;
    DIR* inner = ::opendir(path.c_str());
    if (!inner) continue;
    ::closedir(inner);
    Skin skin;
    skin.id = name;
    skin.displayName = readLine(path + "/name");
    if (skin.displayName.empty()) skin.displayName = skin.id;
    skin.base = baseOf(readLine(path + "/model"));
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

bool naturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, k = 0;
  while (true) {
    if (i == a.size()) return k != b.size();
    if (k == b.size()) return false;
    if (isDigit(a[i]) && isDigit(b[k])) {
      size_t ie = i, ke = k;
      while (ie < a.size() && isDigit(a[ie])) ++ie;
      while (ke < b.size() && isDigit(b[ke])) ++ke;
      size_t is = i, ks = k;
      while (is < ie && a[is] == '0') ++is;
      while (ks < ke && b[ks] == '0') ++ks;
      const size_t la = ie - is, lb = ke - ks;
      if (la != lb) return la < lb;
      const int order = a.compare(is, la, b, ks, lb);
      if (order != 0) return order < 0;
      i = ie;
      k = ke;
      continue;
    }
    if (a[i] != b[k]) return static_cast<signed char>(a[i]) < static_cast<signed char>(b[k]);
    ++i;
    ++k;
  }
}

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
  if (value.empty() || builtIn(value)) return value;
  return customSkin(value) ? value : std::string();
}

void select(const std::string& key) {
  settings::set("skin", key);
  if (!settings::save()) std::fprintf(stderr, "ostrel: не записать %s\n", settings::path().c_str());
}

Look lookOf(const std::string& key) {
  Look look;
  auto copyRow = [&look](const GameModel& row) {
    look.figure = row.figure;
    look.body = row.body;
    look.textureModel = row.textureModel;
  };
  if (const GameModel* row = builtIn(key)) {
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
  if (builtIn(key)) return key;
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
