// The Heroine tab's actions on the skins folder: new skins from a model's texture, a picked PNG or
// a picked model (taken as it is when rigged on the template, else fitted), deletion and the
// template for hand rigging. Files are written beside their place and renamed, and a skin that
// cannot be completed is removed again, so no broken skin is listed or sent to the cloud.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "online/Cloud.h"
#include "apple/files/Files.h"
#include "platform/launcher/HeroineTab.h"
#include "runtime/thread/Worker.h"
#include "platform/process/OpenURL.h"
#include "platform/skins/AutoRig.h"
#include "platform/skins/SkinImages.h"
#include "platform/skins/StopPoint.h"
#include "platform/log/Print.h"

namespace port::platform::heroine {

namespace {

const skins::Choice* choiceOf(const std::string& key) {
  for (const skins::Choice& c : s_choices)
    if (c.key == key) return &c;
  return nullptr;
}

bool customChoice(const std::string& key) {
  const skins::Choice* c = choiceOf(key);
  return c != nullptr && c->custom;
}

// Every entry of the folder (hidden ones too) and the folder itself; false when the folder stays.
bool removeFolder(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      port::files::removeFile(dir + "/" + name);
    }
    ::closedir(d);
  }
  return ::rmdir(dir.c_str()) == 0;
}

struct Word {
  const char* bone;
  const char* russian;
  const char* english;
};
const Word kWords[] = {
    {"pelvis", "таз", "pelvis"},
    {"head", "голова", "head"},
    {"upperarm_l", "левое плечо", "left upper arm"},
    {"upperarm_r", "правое плечо", "right upper arm"},
    {"forearm_l", "левое предплечье", "left forearm"},
    {"forearm_r", "правое предплечье", "right forearm"},
    {"thigh_l", "левое бедро", "left thigh"},
    {"thigh_r", "правое бедро", "right thigh"},
    {"calf_l", "левая голень", "left calf"},
    {"calf_r", "правая голень", "right calf"},
    {"?", "скелет не понят", "the skeleton is not understood"},
};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

void importFailed(const std::string& path) {
  port::log::print("ostrel: импорт модели %s — %s\n", path.c_str(), s_error.c_str());
}

}  // namespace

std::string fileStem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

std::string baseOfSelected() {
  std::string key = skins::selected();
  if (customChoice(key)) key = trimmed(readFile(skins::folder() + "/" + key + "/model"));
  if (key.size() >= 5 && key.compare(0, 5, "game:") == 0) return key;
  return "game:vessa-day";
}

std::string newSkin(const std::string& base, const std::string& name, std::string* id, const SkinFill& fill) {
  const std::string newId = online::cloud::newSkinId();
  const std::string folder = skins::folder() + "/" + newId;
  // Hidden, so that the store and the cloud pass it by until it is whole.
  const std::string staging = skins::folder() + "/." + newId + ".part";
  // Held while it is built: the store removes a staging folder no one holds, one a killed import
  // left. Another process's store may remove it between its making and its lock: made again then.
  int held = -1;
  for (int attempt = 0; attempt < 3 && held < 0; ++attempt) {
    makeDirs(staging);
    held = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (held >= 0 && (::flock(held, LOCK_EX) != 0 || ::fstat(held, &st) != 0 || st.st_nlink == 0)) {
      ::close(held);
      held = -1;
    }
  }
  struct Release {
    int fd;
    ~Release() {
      if (fd >= 0) ::close(fd);
    }
  } release{held};
  auto fail = [&] {
    removeFolder(staging);
    if (id != nullptr) id->clear();
    return std::string();
  };
  std::string display = name;
  if (display.empty()) {
    const skins::Choice* c = choiceOf(base);
    int custom = 0;
    for (const skins::Choice& choice : s_choices) custom += choice.custom ? 1 : 0;
    display = (c != nullptr ? (s_russian ? c->nameRu : c->nameEn) : std::string()) + " — " + tr("свой", "custom") + " " +
              std::to_string(custom + 1);
  }
  for (const auto& [file, text] : {std::pair<const char*, std::string>{"/name", display + "\n"}, {"/model", base + "\n"}}) {
    if (!writeFile(staging + file, text)) {
      s_error = tr("не записать ", "cannot write ") + folder + file;
      return fail();
    }
  }
  if (fill && !fill(staging, folder)) return fail();
  if (std::rename(staging.c_str(), folder.c_str()) != 0) {
    s_error = tr("не записать ", "cannot write ") + folder;
    return fail();
  }
  if (id != nullptr) *id = newId;
  s_cloudNote.clear();
  if (online::cloud::placeNewSkin(newId))
    s_cloudNote = s_russian ? std::string("В облаке уже ") + "10" +
                                  " скинов — новый только здесь. «В облако» — когда освободится место («Убрать из облака» у другого)."
                            : std::string("The cloud already holds ") + "10" +
                                  " skins — the new one stays here only. Send to cloud once there is room (Remove from cloud on another one).";
  s_placesDirty = false;
  return folder;
}

void createSkin() {
  const std::string base = baseOfSelected();
  std::string id;
  const std::string folder = newSkin(base, "", &id);
  if (folder.empty()) return;
  skins::rescan();
  s_choices = skins::list();
  s_pendingSelect = id;
  s_pendingFolder = folder;
  start(base + "|" + folder + "/texture.png");
}

void deleteSkin(const std::string& id) {
  const std::string dir = skins::folder() + "/" + id;
  // Only a listed custom skin: an empty or dotted id, or one with a separator, would name the
  // skins folder itself or something outside it.
  if (id.empty() || id.find('/') != std::string::npos || id[0] == '.' || !customChoice(id)) {
    s_error = tr("не удалить ", "cannot delete ") + dir;
    port::log::print("ostrel: скин «%s» не удалён: это не свой скин из списка\n", id.c_str());
    return;
  }
  if (!removeFolder(dir)) {
    s_error = tr("не удалить ", "cannot delete ") + dir;
    return;
  }
  s_error.clear();
  s_note.clear();
  skins::select("");
  port::files::removeFile(cacheDir() + "/stamp");
  reloadSkins();
  s_cloudNote.clear();
  online::cloud::syncSkins(s_russian);
}

void exportTemplate() {
  const std::string bytes = readFile(cacheDir() + "/vessa-template.glb");
  if (bytes.empty()) {
    s_error = tr("шаблона ещё нет — дождитесь превью", "no template yet — wait for the previews");
    return;
  }
  makeDirs(skins::folder());
  const std::string target = skins::folder() + "/vessa-template.glb";
  if (!writeFile(target, bytes)) {
    s_error = tr("не записать ", "cannot write ") + target;
    return;
  }
  s_note = tr("vessa-template.glb — в папке скинов: привяжите свою модель к этому скелету (кости и позу не менять) и "
              "выгрузите в glTF 2.0 (.glb) с текстурой; затем «Импорт модели…».",
              "vessa-template.glb is in the skins folder: bind your model to this skeleton (keep the bones and the pose) "
              "and export glTF 2.0 (.glb) with a texture; then Import model….");
  openURL(("file://" + skins::folder()).c_str());
}

void picked(bool texture, const std::string& path) {
  if (!texture) {
    startImport(path);
    return;
  }
  const std::string picked = readFile(path);
  gfx::Image image;
  int width = 0, height = 0;
  // Only the picture's pixels are stored (and sent to opponents), at most as large as a figure
  // wears them: none of the file's text chunks or bytes after its end.
  std::string bytes;
  if (picked.empty() || !skins::pictureSize(picked, &width, &height) ||
      !skins::decodeSkinPng(picked, skins::kMaxWornSide, &image) ||
      !gfx::encodePNG(image.width, image.height, image.pixels.data(), &bytes)) {
    s_error = tr("не PNG или не прочитать: ", "not a PNG or unreadable: ") + path;
    return;
  }
  std::string target;
  std::string key = skins::selected();
  if (customChoice(key)) target = skins::folder() + "/" + key;
  auto writeTexture = [&bytes](const std::string& into, const std::string& named) {
    if (writeFile(into + "/texture.png", bytes)) return true;
    s_error = tr("не записать ", "cannot write ") + named + "/texture.png";
    return false;
  };
  if (target.empty()) {
    target = newSkin(baseOfSelected(), fileStem(path), &key, writeTexture);
    if (target.empty()) return;
  } else if (!writeTexture(target, target)) {
    return;
  }
  s_error.clear();
  if (width == 512 && height == 512) {
    s_note.clear();
  } else {
    const std::string size = std::to_string(width) + "×" + std::to_string(height);
    s_note = s_russian ? "Картинка " + size + ": у модели — 512×512. Ляжет, если раскладка та же, что у оригинала (растягивается)."
                       : "The image is " + size + ": the model's is 512×512. It fits if the layout is the original's (it gets scaled).";
  }
  reloadSkins();
  skins::select(key);
  online::cloud::syncSkins(s_russian);
}

std::string boneWords(const std::string& name) {
  for (const Word& w : kWords)
    if (name == w.bone) return s_russian ? w.russian : w.english;
  return name;
}

namespace {
ImportResult prepareImportSteps(const std::string& path, bool russian, autorig::Progress* progress,
                                const std::string& templatePath) {
  const auto say = [russian](const char* ru, const char* en) { return std::string(russian ? ru : en); };
  ImportResult r;
  gltf::setRussian(russian);
  gltf::Scene scene;
  std::string error;
  const std::string doesNotFit = say("модель не подходит: ", "the model does not fit: ");
  if (!gltf::readScene(path, &scene, &error)) {
    r.error = doesNotFit + error;
    return r;
  }
  r.files = scene.files;
  r.unreadImages = scene.unreadImages;
  r.hadSkeleton = !scene.skins.empty();
  // A cancel is taken between the steps of every road, and the bar moves on every road.
  const auto cancelled = [&] {
    if (!progress || !progress->cancelled()) return false;
    r.error = say("импорт отменён", "the import was cancelled");
    r.logged = false;
    return true;
  };
  if (progress) progress->reach(100);
  if (cancelled()) return r;
  gltf::Model tmpl;
  if (!gltf::read(templatePath.empty() ? cacheDir() + "/vessa-template.glb" : templatePath, &tmpl, &error)) {
    r.error = say("шаблона Весса ещё нет — дождитесь превью", "no Vessa template yet — wait for the previews");
    r.logged = false;
    return r;
  }
  r.unchanged = onTemplate(scene, tmpl, &r.model);
  if (cancelled()) return r;
  if (progress && r.unchanged) progress->reach(300);
  if (!r.unchanged) {
    r.model = gltf::Model();
    if (!autorig::fit(scene, tmpl, &r.model, &r.report, &error, progress)) {
      if (cancelled()) return r;
      r.error = doesNotFit + error;
      return r;
    }
  }
  // What is stored is the model as read and nothing else: numbers a reader takes and pictures that
  // decode, within what wearing them may cost.
  const int32_t from = progress ? progress->permille.load(std::memory_order_relaxed) : 0;
  const auto going = [progress, from](size_t done, size_t total) {
    if (!progress) return true;
    progress->reach(from +
                    int32_t(int64_t(1000 - from) * int64_t(done) / int64_t(std::max<size_t>(total, 1))));
    return !progress->cancelled();
  };
  if (!gltf::checkFinite(r.model, &error) || !skins::storablePictures(&r.model, &error, going)) {
    if (cancelled()) return r;
    r.error = doesNotFit + error;
    return r;
  }
  if (cancelled()) return r;
  if (progress) progress->reach(1000);
  r.ok = true;
  return r;
}
}  // namespace

ImportResult prepareImport(const std::string& path, bool russian, autorig::Progress* progress,
                           const std::string& templatePath) {
  // A cancel is taken inside the long steps as well (reading the model, rigging it): each ends at
  // its next stop point.
  const skins::StopScope scope(progress ? &progress->cancel : nullptr);
  try {
    return prepareImportSteps(path, russian, progress, templatePath);
  } catch (const skins::Stopped&) {
    ImportResult r;
    r.error = russian ? "импорт отменён" : "the import was cancelled";
    r.logged = false;
    return r;
  }
}

void importModel(const std::string& path) { finishImport(path, prepareImport(path, s_russian, nullptr)); }

void finishImport(const std::string& path, ImportResult r) {
  if (!r.ok) {
    s_error = r.error;
    if (r.logged) importFailed(path);
    return;
  }
  gltf::Model& out = r.model;
  const autorig::Report& report = r.report;
  const bool unchanged = r.unchanged;
  std::string error;
  std::string id;
  const std::string folder =
      newSkin("game:vessa-day", fileStem(path), &id, [&out, &error](const std::string& into, const std::string& named) {
        if (gltf::write(into + "/model.glb", out, &error)) return true;
        s_error = error.empty() ? tr("не записать ", "cannot write ") + named + "/model.glb" : error;
        return false;
      });
  if (folder.empty()) return;
  s_error.clear();
  s_note.clear();
  if (unchanged) {
    bool textured = false;
    for (const gltf::Part& p : out.parts) textured = textured || !p.image.empty();
    if (!textured)
      s_note = tr("В модели нет текстуры: положите texture.png в папку скина или «Импорт текстуры…».",
                  "The model has no texture: put texture.png into the skin folder or use Import texture….");
  } else {
    if (report.skeleton) {
      s_note = tr("Автопривязка: скелет", "Auto-rig: skeleton");
      if (!report.rig.empty()) s_note += " " + report.rig;
      s_note += tr(", костей сопоставлено: ", ", bones matched: ") + std::to_string(report.matched) +
                tr(", слито в ближайшие (пальцы, волосы, одежда): ", ", merged into the nearest (fingers, hair, clothes): ") +
                std::to_string(report.merged) + ".";
      if (report.unboned != 0)
        s_note += std::string(" ") +
                  tr("Вершин без костей Весса (веса — с тела Весса): ", "Vertices without Vessa's bones (weights from Vessa's body): ") +
                  std::to_string(report.unboned) + ".";
    } else {
      s_note = tr("Автопривязка: ", "Auto-rig: ");
      if (!r.hadSkeleton) {
        s_note += tr("скелета нет", "no skeleton");
      } else {
        s_note += tr("в скелете нет: ", "the skeleton lacks: ");
        for (size_t i = 0; i < report.missing.size(); ++i) s_note += (i ? ", " : "") + boneWords(report.missing[i]);
      }
      s_note += tr(" — суставы найдены по форме тела, веса взяты с тела Весса.",
                   " — joints found by the body shape, weights taken from Vessa's body.");
    }
    if (report.turned) s_note += std::string(" ") + tr("Модель повёрнута, как стоит Весса.", "The model was turned to stand like Vessa.");
    if (report.downscaled)
      s_note += std::string(" ") + tr("Картинки уменьшены: скин уходит сопернику по сети (до 8 МБ).",
                                      "Images were downscaled: the skin is sent to the online rival (up to 8 MB).");
    s_note += std::string(" ") +
              tr("Модель встала в позу Весса и двигается её анимациями; длинная одежда (юбка, плащ, длинные волосы) может "
                 "тянуться за ногами. Не понравилось — «Удалить скин».",
                 "The model now has Vessa's pose and moves with her animations; long clothes (a skirt, a cloak, long hair) may "
                 "stretch with the legs. Not happy — Delete skin.");
  }
  // What was read besides the model, so the player sees which files went into the skin.
  if (!r.unreadImages.empty()) {
    std::string names;
    for (const std::string& name : r.unreadImages) names += (names.empty() ? "" : "; ") + name;
    s_note += std::string(s_note.empty() ? "" : " ") + tr("Не прочитаны: ", "Not read: ") + names + ".";
  }
  if (!r.files.empty()) {
    std::string names;
    for (const std::string& name : r.files) names += (names.empty() ? "" : ", ") + name;
    s_note += std::string(s_note.empty() ? "" : " ") + tr("Прочитаны файлы рядом с моделью: ", "Files read beside the model: ") + names + ".";
  }
  port::log::print("ostrel: импорт модели %s — скин %s, %zu вершин, частей %zu. %s\n", path.c_str(),
                   id.c_str(), out.positions.size() / 3, out.parts.size(), s_note.c_str());
  reloadSkins();
  skins::select(id);
  online::cloud::syncSkins(s_russian);
}

namespace {

// The one import on its worker: the result is written by the worker before done is set, and
// read by the launcher's thread only after it has seen done. The worker holds the record too, so
// a launcher that closes cancels the import and goes without waiting for it: the worker stores
// nothing and touches nothing but the record.
struct RunningImport {
  std::string path, templatePath;
  autorig::Progress progress;
  ImportResult result;
  std::atomic<bool> done{false};
  threads::Worker worker;
};
std::shared_ptr<RunningImport> s_import;

}  // namespace

void startImport(const std::string& path) {
  if (s_import) return;
  s_error.clear();
  auto run = std::make_shared<RunningImport>();
  run->path = path;
  run->templatePath = cacheDir() + "/vessa-template.glb";
  const bool russian = s_russian;
  // An import that fails in any way (out of memory too) is refused with its line; nothing is stored.
  run->worker = threads::startWorker(
      "импорт модели",
      [run, russian] {
        run->result = prepareImport(run->path, russian, &run->progress, run->templatePath);
        run->done.store(true, std::memory_order_release);
      },
      [run, russian](const std::string& why) {
        run->result = ImportResult();
        const bool memory = why == "не хватило памяти";
        run->result.error =
            std::string(russian ? "модель не импортирована: " : "the model was not imported: ") +
            (memory && !russian ? std::string("out of memory") : why);
        run->done.store(true, std::memory_order_release);
      });
  s_import = std::move(run);
}

bool importRunning() { return s_import != nullptr; }

float importProgress() { return s_import ? float(s_import->progress.permille.load(std::memory_order_relaxed)) / 1000.0f : 0.0f; }

void cancelImport() {
  if (s_import) s_import->progress.cancel.store(true, std::memory_order_relaxed);
}

void importFrame() {
  if (!s_import || !s_import->done.load(std::memory_order_acquire)) return;
  s_import->worker.join();
  std::shared_ptr<RunningImport> run = std::move(s_import);
  // Cancelled: nothing is stored, whichever road the import took and however far it came.
  if (run->progress.cancelled()) {
    s_error.clear();
    s_note = tr("Импорт модели отменён.", "The model import was cancelled.");
    return;
  }
  finishImport(run->path, std::move(run->result));
}

void endImport() {
  if (!s_import) return;
  s_import->progress.cancel.store(true, std::memory_order_relaxed);
  // A worker still at work (a long read or decode) ends by itself; the launcher does not wait.
  if (s_import->done.load(std::memory_order_acquire))
    s_import->worker.join();
  else
    s_import->worker.detach();
  s_import.reset();
}

}  // namespace port::platform::heroine
