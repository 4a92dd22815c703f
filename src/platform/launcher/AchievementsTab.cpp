// The Achievements tab: the program's catalogue as cards, unlocked in the game's save on this
// computer or in the account, with a summary, the account's state and pulsing placeholders while
// the account's records are still being fetched.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>

#include "online/Achievements.h"
#include "orvo/Account.h"
#include "platform/launcher/AchievementsView.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/LauncherWindow.h"
#include "ui/Cards.h"
#include "ui/Icon.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"
#include "runtime/core/Clock.h"

namespace port::platform {

namespace {

namespace ach = port::achievements;

const char* tr(const char* ru, const char* en) { return s_russian.load() ? ru : en; }

std::vector<qmui::Icon> s_achievementIcons;
ach::Local s_local;
bool s_localRead = false;
Uint64 s_localTicks = 0;

const char* busyText() { return tr("Сверяю с аккаунтом Quillmere…", "Syncing with the Quillmere account…"); }

void pageButtons(WindowState& window, bool syncEnabled) {
  ImGui::BeginDisabled(!syncEnabled);
  if (qmui::Button(tr("Синхронизировать", "Sync"))) refreshAchievements();
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (qmui::Button(tr("Страница игры на Quillmere", "Game page on Quillmere")))
    openPage(window, online::serverUrl() + "/games/skyrend");
}

void bar(ImDrawList* list, ImVec2 a, float w, float h, float rounding, unsigned int colour) {
  list->AddRectFilled(a, ImVec2(a.x + w, a.y + h), colour, rounding);
}

// One placeholder card as tall as the real card of that entry would be.
void placeholderCard(const ach::Entry& entry, bool unlocked, unsigned int colour) {
  const float q = qmui::Scale();
  const qmui::Fonts& fonts = qmui::GetFonts();
  ImFont* bold = fonts.bold ? fonts.bold : ImGui::GetFont();
  ImFont* regular = fonts.regular ? fonts.regular : ImGui::GetFont();
  const float w = ImGui::GetContentRegionAvail().x;
  const float p = 12 * q, icon = 48 * q;
  const float tw = std::max(1.0f, w - p - icon - p - p);
  const bool russian = s_russian.load();
  const std::string& title = entry.titleIn(russian);
  const std::string& description = entry.descriptionIn(russian);
  const float titleLine = 15 * q, line = 13 * q;
  const float th = title.empty() ? 0 : bold->CalcTextSizeA(titleLine, FLT_MAX, tw, title.c_str()).y;
  const float dh = description.empty() ? 0 : regular->CalcTextSizeA(line, FLT_MAX, tw, description.c_str()).y;
  const bool progress = !unlocked && entry.target > 0 && ach::currentOf(entry, s_local) >= 0;
  const float progressBlock = progress ? 6 * q + 8 * q : 0;
  const bool status = unlocked || progress;
  const float statusLine = status ? 8 * q + line : 0;
  const float h = 2 * p + std::max(icon, 4 * q + th + dh + progressBlock + statusLine);

  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(o, ImVec2(o.x + w, o.y + h), qmui::palette::kRaised, 12 * q);
  bar(list, ImVec2(o.x + p, o.y + p), icon, icon, 12 * q, colour);
  const float x = o.x + p + icon + p;
  float y = o.y + p;
  auto textBar = [&](float lineHeight, float fraction) {
    bar(list, ImVec2(x, y + 0.2f * lineHeight), tw * fraction, 0.6f * lineHeight, 0.3f * lineHeight, colour);
    y += lineHeight;
  };
  textBar(std::max(th, titleLine), 0.55f);
  y += 4 * q;
  const int lines = std::max(1, static_cast<int>(std::lround(dh / line)));
  for (int i = 0; i < lines; ++i) textBar(line, i + 1 == lines && lines > 1 ? 0.60f : 0.92f);
  if (progress) {
    y += 8 * q;
    bar(list, ImVec2(x, y), tw, 6 * q, 3 * q, colour);
    y += 6 * q;
  }
  if (status) {
    y += 8 * q;
    textBar(line, 0.30f);
  }
  ImGui::Dummy(ImVec2(w, h));
}

}  // namespace

std::string unlockDateText(const std::string& time) {
  if (time.size() < 10) return time;
  return time.substr(8, 2) + "." + time.substr(5, 2) + "." + time.substr(0, 4);
}

const char* progressUnit(const std::string& unit, bool russian) {
  if (unit == "s") return russian ? " с" : " s";
  if (unit == "m") return russian ? " м" : " m";
  return "";
}

bool achievementsLoading() {
  std::lock_guard<std::mutex> lock(s_achievementsView->mutex);
  return s_achievementsView->loading;
}

void achievementsTab(WindowState& window) {
  const bool russian = s_russian.load();
  qmui::SectionTitle(tr("Ачивки", "Achievements"));
  const std::vector<ach::Entry>& entries = ach::catalog();
  if (entries.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", tr("Каталога ачивок нет рядом с программой (config/achievements).",
                                 "The achievement catalog is missing next to the program (config/achievements)."));
    ImGui::PopTextWrapPos();
    return;
  }
  if (s_achievementIcons.size() != entries.size()) {
    s_achievementIcons.clear();
    for (const ach::Entry& e : entries) s_achievementIcons.push_back(qmui::ParseIcon(e.icon));
    refreshAchievements();
  }
  const Uint64 now = port::clock::ticksMs64();
  if (!s_localRead || now - s_localTicks >= 2001) {
    s_local = ach::readLocal();
    s_localRead = true;
    s_localTicks = now;
  }
  std::map<std::string, ach::Remote> remote;
  std::string error;
  bool loading = false, loaded = false;
  {
    std::lock_guard<std::mutex> lock(s_achievementsView->mutex);
    remote = s_achievementsView->remote;
    error = s_achievementsView->error;
    loading = s_achievementsView->loading;
    loaded = s_achievementsView->loaded;
  }
  const bool signedIn = !online::token().empty();

  std::vector<bool> unlocked(entries.size(), false);
  std::vector<const ach::Remote*> remoteOf(entries.size(), nullptr);
  int count = 0, inAccount = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ach::Entry& e = entries[i];
    auto it = remote.find(e.key);
    if (it != remote.end()) remoteOf[i] = &it->second;
    const bool there = remoteOf[i] != nullptr && remoteOf[i]->unlocked;
    const bool here = e.index >= 0 && static_cast<size_t>(e.index) < s_local.unlocked.size() &&
                      s_local.unlocked[static_cast<size_t>(e.index)];
    unlocked[i] = there || here;
    count += unlocked[i] ? 1 : 0;
    inAccount += there ? 1 : 0;
  }
  const int total = static_cast<int>(entries.size());

  if (signedIn && !loaded) {
    s_skeletonShown = true;
    const float q = qmui::Scale();
    const double t = ImGui::GetTime();
    const float alpha = 0.45f + 0.35f * (0.5f + 0.5f * static_cast<float>(std::sin(t * 6.283185307 / 1.4)));
    const unsigned int colour = qmui::Packed(qmui::palette::kHover, alpha);
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    bar(list, at, std::min(200 * q, width), 16 * q, 8 * q, colour);
    ImGui::Dummy(ImVec2(std::min(200 * q, width), 16 * q));
    at = ImGui::GetCursorScreenPos();
    bar(list, at, width, 6 * q, 3 * q, colour);
    ImGui::Dummy(ImVec2(width, 6 * q));
    ImGui::TextDisabled("%s", busyText());
    pageButtons(window, false);
    ImGui::Spacing();
    if (ImGui::BeginTable("##achievements", 2, ImGuiTableFlags_SizingStretchSame)) {
      for (size_t i = 0; i < entries.size(); ++i) {
        ImGui::TableNextColumn();
        placeholderCard(entries[i], unlocked[i], colour);
      }
      ImGui::EndTable();
    }
    return;
  }

  ImGui::PushFont(qmui::GetFonts().medium, 0.0f);
  ImGui::Text(tr("Получено %d из %d · %d%%", "Unlocked %d of %d · %d%%"), count, total,
              total > 0 ? count * 100 / total : 0);
  ImGui::PopFont();
  qmui::ProgressBar(total > 0 ? static_cast<float>(count) / static_cast<float>(total) : 0.0f, ImVec2(-1, 0),
                    qmui::palette::kAccent);
  if (signedIn) {
    if (loading || ach::flushing()) {
      ImGui::TextDisabled("%s", busyText());
    } else if (!error.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, qmui::Color(qmui::palette::kDanger));
      ImGui::TextWrapped("%s", error.c_str());
      ImGui::PopStyleColor();
    } else {
      const int waiting = ach::pending();
      if (waiting != 0)
        ImGui::TextDisabled(tr("В аккаунте Quillmere: %d из %d, ждут отправки: %d",
                               "In the Quillmere account: %d of %d, waiting to be sent: %d"),
                            inAccount, total, waiting);
      else
        ImGui::TextDisabled(tr("В аккаунте Quillmere: %d из %d", "In the Quillmere account: %d of %d"), inAccount,
                            total);
    }
  } else {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", tr("Войдите на вкладке «Аккаунт» — ачивки попадут в аккаунт Quillmere и на его сайт.",
                                 "Sign in on the Account tab and your achievements go to your Quillmere account and "
                                 "its site."));
    ImGui::PopTextWrapPos();
  }
  pageButtons(window, signedIn && !loading);
  ImGui::Spacing();
  if (!ImGui::BeginTable("##achievements", 2, ImGuiTableFlags_SizingStretchSame)) return;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ach::Entry& e = entries[i];
    const ach::Remote* r = remoteOf[i];
    qmui::AchievementView view;
    view.title = e.titleIn(russian);
    view.description = e.descriptionIn(russian);
    view.icon = &s_achievementIcons[i];
    view.unlocked = unlocked[i];
    if (unlocked[i] && r != nullptr && r->unlocked) {
      view.status = std::string(tr("Получена ", "Unlocked ")) + unlockDateText(r->unlockedAt);
    } else if (unlocked[i]) {
      view.status = signedIn ? tr("Получена, ждёт отправки", "Unlocked, waiting to be sent") : tr("Получена", "Unlocked");
    } else if (e.target > 0) {
      const int current = std::max(ach::currentOf(e, s_local), r != nullptr ? r->current : -1);
      if (current >= 0) {
        view.progress = std::min(current, e.target);
        view.total = e.target;
        char text[96];
        std::snprintf(text, sizeof text, "%d / %d%s", view.progress, e.target, progressUnit(e.unit, russian));
        view.status = text;
      }
    }
    ImGui::TableNextColumn();
    qmui::AchievementCard(view, 0);
  }
  ImGui::EndTable();
}

}  // namespace port::platform
