// The Levels tab: the player's levels with their standing against the online catalogue, the
// actions on each (edit, upload, take, unpublish, export, delete), one confirmation for the lossy
// ones, and the launcher's automation of them. The rows are read from disk again only when a
// level's files, the account, the language or a running check or operation change.
#include <imgui.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "apple/files/Files.h"
#include "online/Cloud.h"
#include "online/Json.h"
#include "online/levels/OnlineLevels.h"
#include "orvo/Account.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/LauncherTabs.h"
#include "platform/launcher/LevelOperations.h"
#include "platform/levels/LevelFile.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"

namespace port::platform {

bool s_cloudChecked = false;
int s_ask = 0;
std::string s_askId;
std::string s_openMenu;
std::string s_editorMessage;

namespace {

const char* tr(bool russian, const char* ru, const char* en) { return russian ? ru : en; }

int (*s_editorStarter)(const std::vector<std::string>&) = nullptr;

std::string levelJsonPath(const std::string& id) { return levelsDir() + "/" + id + "/level.json"; }

constexpr uint32_t kGrey = 0xffb9b3af, kAmber = 0xff51c4ff, kAccent = 0xffee5169, kGreen = 0xff92c200;
constexpr uint32_t kSubtle = 0xffbcb2b0, kRowFill = 0xff312721, kMoreHover = 0xff514137, kRed = 0xff2927d0;

ImU32 withAlpha(uint32_t colour, float alpha) {
  return (colour & 0x00ffffffu) | (static_cast<uint32_t>(alpha * 255.0f + 0.5f) << 24);
}

}  // namespace

LevelChip levelChip(const LevelTabRow& r, bool ru) {
  if (r.damaged)
    return {tr(ru, "повреждён", "damaged"), kRed,
            tr(ru, "его файлы не читаются: почему — в строке под названием",
               "its files cannot be read: the line under the name says why")};
  const bool online = !r.onlineId.empty();
  if (r.state == 4 && online)
    return {tr(ru, "другой аккаунт", "other account"), kGrey,
            tr(ru, "выложен другим аккаунтом: обновить и снять — после входа им",
               "uploaded from another account: sign in with it to update or unpublish")};
  if (r.state == 3 && online)
    return {tr(ru, "снят или скрыт", "removed or hidden"), kAmber,
            tr(ru, "на сервере его нет: сняли с другого устройства или скрыли по жалобам",
               "not on the server: unpublished elsewhere or hidden after reports")};
  if (online && r.hidden)
    return {tr(ru, "скрыт по жалобам", "hidden after reports"), kAmber,
            tr(ru, "на сервере, но скрыт, пока его не посмотрит модератор", "online, but hidden until a moderator looks at it")};
  if (r.state == 2 && online && r.newer)
    return {tr(ru, "на сервере новее", "newer online"), kAccent,
            tr(ru, "на сервере версия новее этой: «Взять с сервера» в меню ⋯",
               "the online version is newer: Take from server in the ⋯ menu")};
  if (r.state == 2 && online)
    return {tr(ru, "изменён здесь", "changed here"), kAccent,
            tr(ru, "правки ещё не на сервере: «Обновить на сервере»", "the edits are not online yet: Update online")};
  if (online) return {tr(ru, "на сервере", "online"), kGreen, nullptr};
  if (r.origin == "peer")
    return {tr(ru, "от напарника", "from a partner"), kAmber,
            tr(ru, "пришёл по сети — не выкладывается", "came over the network — can't be uploaded")};
  if (r.origin == "chapter") {
    const bool arena = r.palette.rfind("multiplayer_", 0) == 0;
    return {arena ? tr(ru, "копия арены", "arena copy") : tr(ru, "копия главы", "chapter copy"), kAmber,
            tr(ru, "несёт разметку Orvo — остаётся на этом устройстве, не выкладывается",
               "carries Orvo's layout — stays on this device, can't be uploaded")};
  }
  if (r.origin == "online") return {tr(ru, "скачан", "downloaded"), kAccent, tr(ru, "чужой уровень с сервера", "someone's level from the server")};
  return {tr(ru, "не выложен", "not uploaded"), kGrey, nullptr};
}

std::vector<std::string> levelIds() {
  const std::string dir = levelsDir();
  std::vector<std::string> ids;
  for (const std::string& name : files::list(dir))
    if (files::stat(dir + "/" + name + "/level.json").exists) ids.push_back(name);
  std::sort(ids.begin(), ids.end());
  return ids;
}

LevelTabRow levelRow(const std::string& id, bool russian) {
  LevelTabRow r;
  r.id = id;
  online::Json json;
  const std::string path = levelJsonPath(id);
  // Listing a level settles a save of it that was cut short, but never waits on a level another
  // program holds: that one is listed as busy.
  const LevelLock settled(id, LevelLock::Shared, LevelLock::Try);
  if (settled.busy()) {
    r.name = id;
    r.damaged = true;
    r.subtitle = levelBusyProblem(id, !russian);
    return r;
  }
  const LevelRead jsonRead = readLevelJson(path, &json);
  const bool read = jsonRead == LevelRead::Read;
  r.name = read ? json["name"].str(id) : id;
  const bool bags = read && json["mode"].type() == online::Json::String && json["mode"].text() == "bags";
  r.subtitle = id + " · " + (bags ? tr(russian, "сбор сумок", "bags") : tr(russian, "гонка", "race"));
  // A level whose files are there but cannot be read stays listed, saying which file and why.
  const std::string binPath = levelsDir() + "/" + id + "/level.bin";
  const LevelRead mapRead = read ? checkLevelFile(binPath) : jsonRead;
  if (mapRead != LevelRead::Read && mapRead != LevelRead::Missing) {
    r.damaged = true;
    r.subtitle = levelReadProblem(id, read ? binPath : path, mapRead, !russian);
  }
  if (read) {
    r.origin = json["origin"].str();
    r.palette = json["palette"].str();
  }
  r.onlineId = online::uploadedId(id);
  const online::OnlineState state = online::onlineState(id);
  r.state = state.code;
  r.newer = state.newer;
  r.hidden = state.hidden;
  r.uploadable = !r.damaged && online::uploadable(id);
  r.exportable = !r.damaged && levelExportable(id);
  const LevelChip chip = levelChip(r, russian);
  r.chipLabel = chip.label;
  r.chipColour = chip.colour;
  r.chipTooltip = chip.tooltip;
  return r;
}

LevelActions levelActions(const LevelTabRow& r, bool signedIn, bool busy, bool russian) {
  LevelActions a;
  const bool online = !r.onlineId.empty();
  a.uploadShown = r.uploadable;
  a.update = online;
  a.uploadEnabled = signedIn && !busy;
  if (!r.uploadable)
    a.placeholder = r.origin == "peer" || r.origin == "chapter" ? tr(russian, "только здесь", "local only") : "—";
  a.takeShown = r.state == 2;
  a.takeEnabled = !busy;
  a.unpublishShown = online && r.state != 4;
  a.unpublishEnabled = signedIn && !busy;
  a.exportShown = r.exportable;
  return a;
}

std::string levelShownName(const std::string& id) {
  online::Json json;
  if (readLevelJson(levelJsonPath(id), &json) != LevelRead::Read) return id;
  return json["name"].str(id);
}

LevelQuestion levelQuestion(int ask, const std::string& name, bool online, bool ru) {
  LevelQuestion q;
  if (ask == 1) {
    q.title = ru ? "Снять «" + name + "» с сервера?" : "Unpublish \"" + name + "\"?";
    q.body = tr(ru, "Его таблица и оценки на сервере пропадут, копия на этом устройстве останется.",
                "Its leaderboard and ratings online go away; the copy on this device stays.");
    q.confirm = tr(ru, "Снять с сервера", "Unpublish");
  } else if (ask == 2) {
    q.title = ru ? "Взять «" + name + "» с сервера?" : "Take \"" + name + "\" from the server?";
    q.body = tr(ru, "Карта и описание этой копии заменятся тем, что на сервере.",
                "This copy's map and details are replaced with the online version.");
    q.confirm = tr(ru, "Заменить", "Replace");
  } else if (ask == 3) {
    q.title = ru ? "Удалить «" + name + "»?" : "Delete \"" + name + "\"?";
    q.body = tr(ru, "Уровень удалится с этого устройства и из аккаунта — на других устройствах тоже.",
                "The level is deleted from this device and the account — from your other devices too.");
    if (online)
      q.body += tr(ru, " На сервере он останется: чтобы убрать и его, сначала «Снять с сервера».",
                   " It stays online: to remove it there too, Unpublish it first.");
    q.confirm = tr(ru, "Удалить", "Delete");
  }
  return q;
}

void levelCommand(const std::string& value) {
  const size_t colon = value.find(':');
  const std::string argument = colon == std::string::npos ? value : value.substr(colon + 1);
  auto starts = [&](const char* prefix) { return value.rfind(prefix, 0) == 0; };
  if (starts("upload:")) {
    publishLevel(argument, "", !online::uploadedId(argument).empty());
  } else if (starts("unpublish:")) {
    publishLevel(argument, online::uploadedId(argument), false);
  } else if (starts("confirm:")) {
    s_ask = 1;
    s_askId = argument;
  } else if (starts("take:")) {
    takeFromServer(argument);
  } else if (starts("export:")) {
    exportLevel(argument);
  } else if (starts("import:")) {
    importLevel(argument);
  } else if (starts("delete:")) {
    removeLevel(argument);
  } else if (starts("deleteconfirm:")) {
    s_ask = 3;
    s_askId = argument;
  } else if (starts("takeconfirm:")) {
    s_ask = 2;
    s_askId = argument;
  } else if (starts("menu:")) {
    s_openMenu = argument;
  }
}

std::vector<std::string> editorArguments(const std::string& id, const std::string& gamePath) {
  std::vector<std::string> args{"--editor"};
  if (!id.empty()) args.push_back(id);
  if (!gamePath.empty()) {
    args.push_back("--game");
    args.push_back(gamePath);
  }
  return args;
}

void setEditorStarter(int (*starter)(const std::vector<std::string>&)) { s_editorStarter = starter; }

void launchEditor(const std::string& id, const std::string& gamePath) {
  const std::vector<std::string> args = editorArguments(id, gamePath);
  const int pid = s_editorStarter != nullptr ? s_editorStarter(args) : -1;
  s_editorMessage = pid < 0 ? tr(s_russian.load(), "редактор не запустился", "the editor did not start") : "";
}

namespace {

void drawRow(const LevelTabRow& r, const LevelActions& a, float chipColumn, bool signedIn, const char* gamePath, bool ru) {
  const float s = qmui::Scale();
  const ImGuiStyle& style = ImGui::GetStyle();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x, h = 54 * s;
  list->AddRectFilled(o, ImVec2(o.x + w, o.y + h), kRowFill, 12 * s);

  const char* edit = tr(ru, "Изменить", "Edit");
  const char* upload = tr(ru, "Выложить", "Upload");
  const char* update = tr(ru, "Обновить на сервере", "Update online");
  const char* local = tr(ru, "только здесь", "local only");
  const float editW = ImGui::CalcTextSize(edit).x + 2 * style.FramePadding.x;
  const float uploadW = std::max({ImGui::CalcTextSize(upload).x, ImGui::CalcTextSize(update).x, ImGui::CalcTextSize(local).x}) +
                        2 * style.FramePadding.x;
  const float moreW = 34 * s;
  const float block = editW + 8 * s + uploadW + 8 * s + moreW + 10 * s;
  const float textW = std::max(40 * s, w - block - chipColumn - 50 * s);

  const qmui::Fonts& fonts = qmui::GetFonts();
  ImFont* medium = fonts.medium ? fonts.medium : ImGui::GetFont();
  const ImVec2 textAt(o.x + 18 * s, o.y);
  list->PushClipRect(ImVec2(textAt.x, o.y), ImVec2(textAt.x + textW, o.y + h), true);
  list->AddText(medium, ImGui::GetFontSize(), ImVec2(textAt.x, o.y + 9 * s), 0xffffffff, r.name.c_str());
  list->AddText(ImGui::GetFont(), 13 * s, ImVec2(textAt.x, o.y + 30 * s), kSubtle, r.subtitle.c_str());
  list->PopClipRect();

  const float labelW = ImGui::GetFont()->CalcTextSizeA(13 * s, FLT_MAX, 0, r.chipLabel).x;
  const ImVec2 chip(textAt.x + textW + 16 * s, o.y + 15 * s);
  const ImVec2 chipEnd(chip.x + labelW + 20 * s, chip.y + 24 * s);
  list->AddRectFilled(chip, chipEnd, withAlpha(r.chipColour, 0.14f), 12 * s);
  list->AddText(ImGui::GetFont(), 13 * s, ImVec2(chip.x + 10 * s, chip.y + (24 * s - 13 * s) / 2), r.chipColour, r.chipLabel);
  if (r.chipTooltip != nullptr) {
    ImGui::SetCursorScreenPos(chip);
    ImGui::InvisibleButton("##chip", ImVec2(chipEnd.x - chip.x, chipEnd.y - chip.y));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.chipTooltip);
  }

  float x = o.x + w - block;
  const float y = o.y + 10 * s;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (qmui::Button(edit, qmui::ButtonKind::Secondary, ImVec2(editW, 34 * s))) launchEditor(r.id, gamePath);
  x += editW + 8 * s;
  if (a.uploadShown) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::BeginDisabled(!a.uploadEnabled);
    if (qmui::Button(a.update ? update : upload, qmui::ButtonKind::Secondary, ImVec2(uploadW, 34 * s)))
      publishLevel(r.id, "", a.update);
    ImGui::EndDisabled();
    if (!signedIn && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", tr(ru, "выкладывать — после входа во вкладке «Аккаунт»", "sign in on the Account tab to upload"));
  } else if (a.placeholder != nullptr) {
    const ImVec2 size = ImGui::CalcTextSize(a.placeholder);
    list->AddText(ImVec2(x + (uploadW - size.x) / 2, o.y + (h - size.y) / 2), kSubtle, a.placeholder);
  }
  x += uploadW + 8 * s;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  const bool open = ImGui::InvisibleButton("##more", ImVec2(moreW, moreW));
  const ImVec2 m0 = ImGui::GetItemRectMin(), m1 = ImGui::GetItemRectMax();
  if (ImGui::IsItemHovered()) {
    list->AddRectFilled(m0, m1, kMoreHover, 17 * s);
    ImGui::SetTooltip("%s", tr(ru, "ещё: снять с сервера, взять с сервера, экспорт, удалить",
                               "more: unpublish, take from server, export, delete"));
  }
  const ImVec2 c((m0.x + m1.x) / 2, (m0.y + m1.y) / 2);
  for (float dx : {-6 * s, 0.0f, 6 * s}) list->AddCircleFilled(ImVec2(c.x + dx, c.y), 1.8f * s, kSubtle);
  if (open || s_openMenu == r.id) {
    if (s_openMenu == r.id) s_openMenu.clear();
    ImGui::OpenPopup("##levelmenu");
    ImGui::SetNextWindowPos(ImVec2(m1.x, m1.y + 4 * s), ImGuiCond_Always, ImVec2(1, 0));
  }
  if (ImGui::BeginPopup("##levelmenu")) {
    if (a.takeShown && ImGui::MenuItem(tr(ru, "Взять с сервера…", "Take from server…"), nullptr, false, a.takeEnabled)) {
      s_ask = 2;
      s_askId = r.id;
    }
    if (a.unpublishShown && ImGui::MenuItem(tr(ru, "Снять с сервера…", "Unpublish…"), nullptr, false, a.unpublishEnabled)) {
      s_ask = 1;
      s_askId = r.id;
    }
    if (a.exportShown && ImGui::MenuItem(tr(ru, "Экспорт в файл", "Export to a file"))) exportLevel(r.id);
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, kRed);
    if (ImGui::MenuItem(tr(ru, "Удалить…", "Delete…"))) {
      s_ask = 3;
      s_askId = r.id;
    }
    ImGui::PopStyleColor();
    ImGui::EndPopup();
  }
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(w, h));
}

// The rows as last read, and what they were read from.
struct LevelRowsView {
  uint64_t stamp = 0;
  bool read = false;
  std::vector<LevelTabRow> rows;
  float widestChip = 0;
};

LevelRowsView s_rows;

void mix(uint64_t* h, uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    *h ^= (v >> (8 * i)) & 0xff;
    *h *= 1099511628211ull;
  }
}

void mixStat(uint64_t* h, const struct stat& st) {
  mix(h, static_cast<uint64_t>(st.st_ino));
  mix(h, static_cast<uint64_t>(st.st_size));
  mix(h, static_cast<uint64_t>(st.st_mtim.tv_sec));
  mix(h, static_cast<uint64_t>(st.st_mtim.tv_nsec));
}

// The level folders (those with a level.json), sorted, and a stamp of everything a row shows: each
// level's level.json and level.bin (both replaced whole on every write, so a change moves their
// inode or time), the known online records (which change only while a check, an operation or a
// sync runs), the account and the language. One directory walk and two stats a level.
std::vector<std::string> listLevels(uint64_t* stamp) {
  std::vector<std::pair<std::string, uint64_t>> found;
  if (DIR* d = ::opendir(levelsDir().c_str())) {
    const int fd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (::fstatat(fd, (name + "/level.json").c_str(), &st, 0) != 0) continue;
      uint64_t h = 1469598103934665603ull;
      mixStat(&h, st);
      if (::fstatat(fd, (name + "/level.bin").c_str(), &st, 0) == 0) mixStat(&h, st);
      found.emplace_back(name, h);
    }
    ::closedir(d);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> ids;
  ids.reserve(found.size());
  uint64_t h = 1469598103934665603ull;
  for (const auto& [name, fileStamp] : found) {
    for (const char c : name) mix(&h, static_cast<unsigned char>(c));
    mix(&h, fileStamp);
    ids.push_back(name);
  }
  *stamp = h;
  return ids;
}

const LevelRowsView& levelRows(const std::vector<std::string>& ids, uint64_t filesStamp, const std::string& account,
                               bool ru, bool running) {
  uint64_t stamp = filesStamp;
  for (const char c : account) mix(&stamp, static_cast<unsigned char>(c));
  mix(&stamp, (ru ? 1u : 0u) | (running ? 2u : 0u) | (online::cloud::busy() ? 4u : 0u));
  if (s_rows.read && s_rows.stamp == stamp) return s_rows;
  const float s = qmui::Scale();
  s_rows.rows.clear();
  s_rows.rows.reserve(ids.size());
  s_rows.widestChip = 0;
  for (const std::string& id : ids) {
    s_rows.rows.push_back(levelRow(id, ru));
    s_rows.widestChip =
        std::max(s_rows.widestChip, ImGui::GetFont()->CalcTextSizeA(13 * s, FLT_MAX, 0, s_rows.rows.back().chipLabel).x);
  }
  s_rows.stamp = stamp;
  s_rows.read = true;
  return s_rows;
}

void confirmation(bool ru) {
  if (s_ask != 0 && !ImGui::IsPopupOpen("##levelask")) ImGui::OpenPopup("##levelask");
  if (!ImGui::BeginPopupModal("##levelask", nullptr,
                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
    return;
  const float s = qmui::Scale();
  const std::string id = s_askId;
  const LevelQuestion q = levelQuestion(s_ask, levelShownName(id), !online::uploadedId(id).empty(), ru);
  const qmui::Fonts& fonts = qmui::GetFonts();
  if (fonts.bold) ImGui::PushFont(fonts.bold);
  ImGui::TextUnformatted(q.title.c_str());
  if (fonts.bold) ImGui::PopFont();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420 * s);
  ImGui::TextDisabled("%s", q.body.c_str());
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  const int ask = s_ask;
  const bool confirmed =
      qmui::Button(q.confirm, ask == 3 ? qmui::ButtonKind::Danger : qmui::ButtonKind::Primary);
  ImGui::SameLine();
  const bool cancelled = qmui::Button(tr(ru, "Отмена", "Cancel")) || ImGui::IsKeyPressed(ImGuiKey_Escape);
  if (confirmed || cancelled || ask == 0) {
    s_ask = 0;
    s_askId.clear();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  if (!confirmed) return;
  if (ask == 1) publishLevel(id, online::uploadedId(id), false);
  if (ask == 2) takeFromServer(id);
  if (ask == 3) removeLevel(id);
}

}  // namespace

void levelsTab(const char* gamePath) {
  const bool ru = s_russian.load();
  const float s = qmui::Scale();
  uint64_t filesStamp = 0;
  const std::vector<std::string> ids = listLevels(&filesStamp);
  const bool signedIn = !online::token().empty();

  std::string help = tr(ru, "Редактор открывается отдельным окном; играть — в игре: EXTRAS, PLAYER LEVELS. Уровень одним файлом (.cvlevel) — «Экспорт в файл» в меню ⋯, «Импорт уровня…» или перетащите файл на окно.",
                        "The editor opens in its own window; play in the game: EXTRAS, PLAYER LEVELS. A level as one file (.cvlevel): Export to a file in the ⋯ menu, Import level… or drop the file on this window.");
  if (!signedIn)
    help += std::string("\n\n") + tr(ru, "Выкладывать и снимать с сервера — после входа во вкладке «Аккаунт».",
                                     "Sign in on the Account tab to upload or unpublish.");
  help += std::string("\n\n") + tr(ru, "Папка уровней:\n", "Levels folder:\n") + levelsDir();

  const ImGuiStyle& style = ImGui::GetStyle();
  qmui::SectionTitle(tr(ru, "Свои уровни", "My levels"));
  ImGui::SameLine();
  ImGui::TextDisabled("· %zu", ids.size());
  ImGui::SameLine();
  launcherHelp(help.c_str(), false);
  const float helpEnd = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;

  const char* import = tr(ru, "Импорт уровня…", "Import level…");
  const char* create = tr(ru, "Создать уровень", "Create level");
  const float both = 4 * style.FramePadding.x + ImGui::CalcTextSize(import).x + ImGui::CalcTextSize(create).x + style.ItemSpacing.x;
  const float right = ImGui::GetWindowContentRegionMax().x;
  if (helpEnd + style.ItemSpacing.x + both <= right) {
    ImGui::SameLine();
    ImGui::SetCursorPosX(right - both);
  }
  ImGui::BeginDisabled(dialog::busy());
  if (qmui::Button(import)) dialog::pick(4, "", tr(ru, "Файл уровня", "Level file"));
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (qmui::Button(create, qmui::ButtonKind::Primary)) launchEditor("", gamePath != nullptr ? gamePath : "");

  static bool once = false;
  if (!once) {
    once = true;
    if (const char* command = std::getenv("OSTREL_LAUNCHER_LEVEL")) levelCommand(command);
  }

  bool busy = false;
  {
    std::lock_guard<std::mutex> lock(s_publish.mutex);
    busy = s_publish.busy;
  }
  const std::string key = signedIn ? "in:" + online::userName() : std::string("out");
  bool checking = false;
  takeExport();
  if (!ids.empty()) {
    levelsFollowUp();
    std::lock_guard<std::mutex> lock(s_levelCheck.mutex);
    const bool start = !s_levelCheck.running && s_levelCheck.key != key && !online::cloud::busy() && !busy &&
                       !(signedIn && online::cloud::allowed() && !s_cloudChecked);
    if (start) {
      s_levelCheck.key = key;
      s_levelCheck.running = true;
      checkLevels();
    }
    checking = s_levelCheck.running;
  }

  if (ids.empty()) {
    ImGui::TextDisabled("%s", tr(ru, "пока нет", "none yet"));
  } else {
    const LevelRowsView& view = levelRows(ids, filesStamp, key, ru, checking || busy);
    const std::vector<LevelTabRow>& rows = view.rows;
    // Only the rows in view are drawn: a long list would overflow the draw list's 16-bit indices.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), 54 * s + ImGui::GetStyle().ItemSpacing.y);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].id == s_openMenu || rows[i].id == s_askId) clipper.IncludeItemByIndex(static_cast<int>(i));
    while (clipper.Step())
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const LevelTabRow& r = rows[static_cast<size_t>(i)];
        ImGui::PushID(r.id.c_str());
        drawRow(r, levelActions(r, signedIn, busy, ru), 20 * s + view.widestChip, signedIn,
                gamePath != nullptr ? gamePath : "", ru);
        ImGui::PopID();
      }
    clipper.End();
  }

  confirmation(ru);

  {
    std::lock_guard<std::mutex> lock(s_publish.mutex);
    if (s_publish.busy)
      ImGui::TextDisabled("%s", tr(ru, "Связь с сервером…", "Talking to the server…"));
    else if (!s_publish.message.empty())
      ImGui::TextWrapped("%s", s_publish.message.c_str());
  }
  if (!s_fileMessage.empty()) ImGui::TextWrapped("%s", s_fileMessage.c_str());
  if (!s_editorMessage.empty()) ImGui::TextWrapped("%s", s_editorMessage.c_str());
}

}  // namespace port::platform
