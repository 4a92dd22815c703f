// The launcher's account: the Account tab (signing in with a code and its QR picture, the user with
// the avatar, signing out, the cloud switches), the account work of each frame, the cloud
// indicator of the title row with its warning, and the question when two saves differ.
#include <SDL.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "online/Cloud.h"
#include "orvo/Account.h"
#include "orvo/ConsoleSignIn.h"
#include "platform/input/Bindings.h"
#include "platform/launcher/AccountFlow.h"
#include "platform/launcher/AchievementsView.h"
#include "platform/launcher/HeroineTab.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/LauncherWindow.h"
#include "platform/settings/Settings.h"
#include "ui/Cards.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"
#include "runtime/core/Clock.h"

namespace port::platform {

namespace {

namespace cloud = port::online::cloud;

constexpr unsigned int kAmber = 0xFF51C4FF;

const char* tr(const char* ru, const char* en) { return s_russian.load() ? ru : en; }

SDL_Texture* s_avatar = nullptr;

struct QrCache {
  std::string text;
  int32_t side = 0;
  std::vector<bool> modules;
  bool valid = false;
};
QrCache s_qr;

std::string localTime(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return "?";
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &tm);
  return text;
}

// Clears a stored sign-in and everything shown for it; called under the record's lock.
void forgetAccount(AccountFlow& flow) {
  online::saveAccount("", "");
  flow.account = online::Account{};
  if (s_avatar != nullptr) {
    SDL_DestroyTexture(s_avatar);
    s_avatar = nullptr;
  }
}

void startCloudSync() { cloud::startSync(s_russian.load(), false, true); }

}  // namespace

std::string signInPage(const std::string& verificationLink, bool signUp) {
  if (!signUp) return verificationLink;
  return verificationLink + (verificationLink.find('?') == std::string::npos ? "?signup=1" : "&signup=1");
}

std::string avatarInitial(const std::string& name) {
  if (name.empty()) return "?";
  const auto b = static_cast<unsigned char>(name[0]);
  size_t length = b < 0x80 ? 1 : b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  if (length == 0 || length > name.size()) return "?";
  for (size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) return "?";
  return name.substr(0, length);
}

int qrModuleSize(int32_t side, float scale) {
  const int m = static_cast<int>(std::floor(180.0f * scale / static_cast<float>(side + 4)));
  return m < 1 ? 1 : m;
}

void drawQr(const std::string& text, float scale) {
  if (!s_qr.valid || text != s_qr.text) {
    s_qr.text = text;
    s_qr.valid = true;
    s_qr.modules.clear();
    if (!online::qrCode(text, &s_qr.side, &s_qr.modules) ||
        s_qr.modules.size() != static_cast<size_t>(s_qr.side) * static_cast<size_t>(s_qr.side))
      s_qr.side = 0;
  }
  const int32_t n = s_qr.side;
  if (n <= 0) return;
  const float m = static_cast<float>(qrModuleSize(n, scale));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float size = static_cast<float>(n + 4) * m;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(at, ImVec2(at.x + size, at.y + size), IM_COL32_WHITE);
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x)
      if (s_qr.modules[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)]) {
        const ImVec2 a(at.x + static_cast<float>(x + 2) * m, at.y + static_cast<float>(y + 2) * m);
        list->AddRectFilled(a, ImVec2(a.x + m, a.y + m), IM_COL32_BLACK);
      }
  ImGui::Dummy(ImVec2(size, size));
}

void accountStart(WindowState&) {
  AccountFlow& flow = *s_account;
  std::string token;
  {
    std::lock_guard<std::mutex> lock(flow.mutex);
    flow.server = online::serverUrl();
    token = online::token();
    if (!token.empty()) flow.state = 0;
  }
  if (!token.empty())
    startAccountCheck(s_account, online::serverUrl(), token);
  else if (std::getenv("OSTREL_LAUNCHER_SIGNIN") != nullptr)
    startSignIn(false);
}

void accountFrame(WindowState& window) {
  AccountFlow& flow = *s_account;
  int32_t state = 1;
  bool offline = false;
  {
    std::lock_guard<std::mutex> lock(flow.mutex);
    if (flow.savePending) {
      flow.savePending = false;
      online::saveAccount(flow.token, flow.account.userName);
    }
    if (flow.openPage) {
      flow.openPage = false;
      openPage(window, signInPage(flow.verificationLink, flow.signUp));
    }
    if (flow.revoked) {
      flow.revoked = false;
      forgetAccount(flow);
      flow.message = tr("Вход отозван на сайте — войдите снова", "Signed out on the site — sign in again");
    }
    state = flow.state;
    offline = flow.offline;
  }
  int32_t w = 0, h = 0;
  std::vector<uint8_t> rgba;
  if (takeAvatar(flow, &w, &h, &rgba) && w > 0 && h > 0 && window.renderer != nullptr) {
    SDL_Texture* texture = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (texture != nullptr) {
      SDL_UpdateTexture(texture, nullptr, rgba.data(), w * 4);
      SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
      if (s_avatar != nullptr) SDL_DestroyTexture(s_avatar);
      s_avatar = texture;
    }
  }

  if (state != 4) {
    s_cloudChecked = false;
    s_cloudInterrupted = false;
  } else if (!offline && !s_cloudChecked) {
    s_cloudChecked = true;
    s_cloudInterrupted = cloud::interrupted();
    cloud::startSync(s_russian.load(), false, !s_cloudInterrupted);
  }
  if (cloud::takeSkinsChanged()) heroine::reloadSkins();
  if (const char* resolve = std::getenv("OSTREL_CLOUD_RESOLVE")) {
    int64_t here = 0, there = 0;
    if (cloud::conflictPending(&here, &there)) cloud::resolve(std::string(resolve) == "account", s_russian.load());
  }
  if (cloud::applyDownloadedPrefs()) {
    bindings::reload();
    window.values.language = settings::get("language", "auto");
    // The sound settings follow the account; the music folder is this computer's own.
    window.values.sound.reload();
    heroine::reloadSkins();
  }
}

void accountShutdown() {
  AccountFlow& flow = *s_account;
  std::lock_guard<std::mutex> lock(flow.mutex);
  ++flow.generation;
  if (flow.state == 2 || flow.state == 3) flow.state = 1;
}

void releaseAccountTextures() {
  if (s_avatar != nullptr) SDL_DestroyTexture(s_avatar);
  s_avatar = nullptr;
  s_qr = QrCache{};
}

bool accountAnimating() { return cloud::busy() || s_cloudHook == "busy"; }

void cloudHeaderStatus(WindowState& window, float right, float top) {
  const float s = window.scale;
  static bool s_popupOpenedOnce = false;
  const float frame = ImGui::GetFrameHeight();
  if (s_cloudInterrupted || s_cloudHook == "popup" || s_cloudHook == "interrupted") {
    const char* label = tr("Внимание", "Warning");
    const float width = ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SetCursorScreenPos(ImVec2(right - width, top));
    ImGui::PushStyleColor(ImGuiCol_Text, qmui::Color(kAmber));
    ImGui::PushStyleColor(ImGuiCol_Button, qmui::Color(kAmber, 0.14f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, qmui::Color(kAmber, 0.24f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, qmui::Color(kAmber, 0.32f));
    const bool pressed = ImGui::Button(label);
    ImGui::PopStyleColor(4);
    if (pressed || (s_cloudHook == "popup" && !s_popupOpenedOnce)) {
      s_popupOpenedOnce = true;
      ImGui::OpenPopup("##cloudwarn");
    }
  } else if (cloud::busy() || s_cloudHook == "busy") {
    const ImVec2 at(right - frame, top);
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(frame, frame));
    const ImVec2 c(at.x + frame / 2, at.y + frame / 2);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float r = 0.32f * frame;
    list->AddCircle(c, r, qmui::Packed(qmui::palette::kHover), 32, 2 * s);
    const float start = static_cast<float>(port::clock::ticksMs() % 1000) / 1000.0f * 6.2831853f;
    list->PathArcTo(c, r, start, start + 4.2f, 32);
    list->PathStroke(qmui::Packed(qmui::palette::kAccent), 0, 2 * s);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr("Сверяю сохранение с аккаунтом…", "Syncing the save with the account…"));
  }

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 32 * s, 520 * s), 0));
  if (ImGui::BeginPopupModal("##cloudwarn", nullptr,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings)) {
    qmui::Title(tr("Сохранение не отправлено", "The save was not sent"));
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, qmui::Color(kAmber));
    ImGui::TextWrapped("%s", tr("Прошлая игра закрылась, не отправив сохранение в аккаунт: её закрыли принудительно "
                                "или не было связи.",
                                "The last game closed without sending the save to the account: it was closed "
                                "forcibly or there was no connection."));
    ImGui::PopStyleColor();
    ImGui::Spacing();
    ImGui::Spacing();
    if (qmui::Button(tr("Синхронизировать", "Sync"), qmui::ButtonKind::Primary)) {
      s_cloudInterrupted = false;
      startCloudSync();
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (qmui::Button(tr("Закрыть", "Close"))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

void conflictQuestion(WindowState&) {
  int64_t here = 0, there = 0;
  if (s_cloudInterrupted || cloud::busy() || !cloud::conflictPending(&here, &there)) return;
  ImGui::PushStyleColor(ImGuiCol_Text, qmui::Color(kAmber));
  ImGui::TextWrapped("%s", tr("Сохранения на этом компьютере и в аккаунте разные. Какое оставить? Другое останется "
                              "копией в папке игрока, в backups.",
                              "The save on this computer and in the account differ. Which one to keep? The other "
                              "stays as a copy in the player folder, under backups."));
  ImGui::PopStyleColor();
  const std::string fromAccount = std::string(tr("Из аккаунта", "From the account")) + " (" + localTime(there) + ")";
  const std::string fromHere = std::string(tr("Здешнее", "This computer's")) + " (" + localTime(here) + ")";
  if (qmui::Button(fromAccount.c_str())) cloud::resolve(true, s_russian.load());
  ImGui::SameLine();
  if (qmui::Button(fromHere.c_str())) cloud::resolve(false, s_russian.load());
  ImGui::Separator();
}

namespace {

void signedIn(WindowState& window, AccountFlow& flow) {
  const float s = window.scale;
  const std::string name = flow.offline ? online::userName() : flow.account.userName;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float side = 64 * s;
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (s_avatar != nullptr) {
    list->AddImageRounded(ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<intptr_t>(s_avatar))), at, ImVec2(at.x + side, at.y + side), ImVec2(0, 0),
                          ImVec2(1, 1), IM_COL32_WHITE, 32 * s);
  } else {
    const ImVec2 c(at.x + side / 2, at.y + side / 2);
    list->AddCircleFilled(c, 32 * s, ImGui::GetColorU32(ImGuiCol_ButtonActive), 48);
    const std::string initial = avatarInitial(name);
    const float size = 30.0f * s;
    const ImVec2 t = ImGui::GetFont()->CalcTextSizeA(size, 1e9f, 0, initial.c_str());
    list->AddText(ImGui::GetFont(), size, ImVec2(c.x - t.x / 2, c.y - t.y / 2), IM_COL32_WHITE, initial.c_str());
  }
  ImGui::Dummy(ImVec2(side, side));
  ImGui::SameLine();
  ImGui::BeginGroup();
  ImGui::PushFont(nullptr, 24.0f * s);
  ImGui::TextUnformatted(name.c_str());
  ImGui::PopFont();
  ImGui::TextDisabled("%s", flow.offline ? tr("Нет связи с сервером — имя из прошлого входа",
                                              "No connection to the server — the name is from the last sign-in")
                                         : tr("Вход выполнен", "Signed in"));
  if (qmui::Button(tr("Выйти", "Sign out"))) {
    std::string issuer;
    const std::string token = online::storedToken(&issuer);
    if (!token.empty()) sendSignOutNotice(issuer.empty() ? flow.server : issuer, token);
    forgetAccount(flow);
    flow.state = 1;
    flow.message.clear();
    ImGui::EndGroup();
    return;
  }
  ImGui::EndGroup();
  launcherHelp(tr("Ваше время уходит в таблицы лидеров под этим именем, вместе с призраком заезда. Это устройство видно "
                  "на сайте в настройках, в разделе Game devices, — там вход можно отозвать.",
                  "Your times go to the leaderboards under this name, with the ghost of the run. This device is "
                  "listed on the site under Settings, Game devices, where the sign-in can be revoked."));

  ImGui::Spacing();
  qmui::SectionTitle(tr("Сохранения в аккаунте", "Saves in the account"));
  bool keep = cloud::enabled();
  if (qmui::Toggle(tr("Хранить прогресс, скины, уровни и настройки в аккаунте",
                      "Keep the progress, skins, levels and settings in the account"),
                   &keep)) {
    cloud::setEnabled(keep);
    if (keep) startCloudSync();
  }
  if (cloud::busy()) {
    int32_t done = 0, total = 0;
    cloud::progress(&done, &total);
    ImGui::TextDisabled("%s %d/%d", tr("Сверяю с аккаунтом…", "Syncing with the account…"), done, total);
  } else {
    const std::string status = cloud::status();
    if (!status.empty()) ImGui::TextWrapped("%s", status.c_str());
  }
  ImGui::BeginDisabled(!keep);
  bool skins = cloud::skinsEnabled();
  bool skinsChanged = qmui::Toggle(tr("Синхронизировать свои скины", "Sync custom skins"), &skins);
  if (s_cloudHook == "skins-on" && !cloud::skinsEnabled()) {
    s_cloudHook.clear();
    skins = skinsChanged = true;
  }
  if (skinsChanged) {
    cloud::setSkinsEnabled(skins);
    if (skins) startCloudSync();
  }
  ImGui::EndDisabled();
  launcherHelp((std::string(tr("В облаке — до ", "The cloud holds up to ")) + "10" +
                tr(" своих скинов, остальные остаются только на этом компьютере. Какие отправить и какие убрать из "
                   "облака — во вкладке «Героиня».",
                   " custom skins, the rest stay on this computer only. Choose which ones to send or remove from the "
                   "cloud on the Heroine tab."))
                   .c_str());
  ImGui::BeginDisabled(!keep || cloud::busy());
  if (qmui::Button(tr("Синхронизировать сейчас", "Sync now"))) {
    s_cloudInterrupted = false;
    startCloudSync();
  }
  ImGui::EndDisabled();
  launcherHelp(tr("Прогресс (главы, время, призраки, ачивки), свои скины и уровни, язык, звук, управление и выбранный "
                  "скин сверяются с аккаунтом при входе и после игры: с другого компьютера после входа игра "
                  "продолжится с того же места. Экран и графика у каждого компьютера свои. Прогресс разошёлся — "
                  "лаунчер спросит, какой оставить; другой остаётся копией в папке игрока, в backups. Своих скинов, "
                  "пока они синхронизируются, — не больше 10: модели и текстуры тяжёлые; выключите синхронизацию "
                  "скинов — их сколько угодно, но только на этом компьютере.",
                  "The progress (chapters, times, ghosts, achievements), custom skins and levels, language, sound, "
                  "controls and the chosen skin are synced with the account on sign-in and after playing: on "
                  "another computer the game goes on where you left off once you sign in. Display and graphics "
                  "stay per computer. When the progress differs, the launcher asks which one to keep; the other "
                  "stays as a copy in the player folder, under backups. While custom skins sync, there can be at "
                  "most 10 of them: models and textures are heavy; turn skin sync off to keep as many as you like, "
                  "on this computer only."));
}

}  // namespace

void accountTab(WindowState& window) {
  AccountFlow& flow = *s_account;
  std::unique_lock<std::mutex> lock(flow.mutex);
  qmui::SectionTitle(tr("Аккаунт Quillmere", "Quillmere account"));
  bool cancel = false, signIn = false, signUp = false;
  switch (flow.state) {
    case 4:
      signedIn(window, flow);
      break;
    case 0:
      ImGui::TextDisabled("%s", tr("Проверяем вход…", "Checking the sign-in…"));
      break;
    case 2:
      ImGui::TextDisabled("%s", tr("Получаем код…", "Getting a code…"));
      cancel = qmui::Button(tr("Отмена", "Cancel"));
      break;
    case 3: {
      if (flow.signUp) {
        ImGui::TextWrapped("%s", tr("Создайте аккаунт на открывшемся сайте — код входа уже подставлен:",
                                    "Create an account on the site that opened — the sign-in code is already filled in:"));
      } else {
        ImGui::TextWrapped(tr("Подтвердите вход на открывшемся сайте или откройте %s и введите код:",
                              "Confirm on the site that opened, or open %s and enter the code:"),
                           flow.verificationUrl.c_str());
      }
      qmui::DeviceCode(flow.userCode.c_str());
      drawQr(flow.verificationLink, window.scale);
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextDisabled("%s", tr("Или наведите на QR-код камеру телефона. Подтвердите вход аккаунтом Quillmere; код "
                                   "действует 10 минут. Ждём подтверждения…",
                                   "Or point a phone camera at the QR code. Confirm with your Quillmere account; the "
                                   "code is valid for 10 minutes. Waiting for the confirmation…"));
      ImGui::PopTextWrapPos();
      if (qmui::Button(tr("Открыть сайт ещё раз", "Open the site again")))
        openPage(window, signInPage(flow.verificationLink, flow.signUp));
      ImGui::SameLine();
      cancel = qmui::Button(tr("Отмена", "Cancel"));
      break;
    }
    default:
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(tr("Войдите аккаунтом Quillmere — тогда ваше время попадёт в таблицы лидеров под вашим "
                                "именем. Без входа игра работает офлайн, таблицы можно только смотреть.",
                                "Sign in with a Quillmere account to put your times on the leaderboards under your "
                                "name. Without it the game works offline and the leaderboards are read-only."));
      if (!flow.message.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, qmui::Color(kAmber));
        ImGui::TextUnformatted(flow.message.c_str());
        ImGui::PopStyleColor();
      }
      ImGui::PopTextWrapPos();
      signIn = qmui::Button(tr("Войти через Quillmere", "Sign in with Quillmere"), qmui::ButtonKind::Primary);
      ImGui::SameLine();
      signUp = qmui::Button(tr("Зарегистрироваться", "Create an account"));
      launcherHelp(tr("Пароль в игру не вводится: игра покажет код и откроет сайт, где вход подтверждается — с этого "
                      "компьютера или с телефона по QR-коду. Нет аккаунта — «Зарегистрироваться»: регистрация "
                      "откроется с тем же кодом.",
                      "The game never asks for your password: it shows a code and opens the site where you confirm "
                      "the sign-in — on this computer, or on a phone with the QR code. No account yet? \"Create an "
                      "account\" opens registration with the same code."));
      break;
  }
  if (cancel) {
    lock.unlock();
    cancelSignIn();
    return;
  }
  if (signIn || signUp) {
    lock.unlock();
    startSignIn(signUp);
    return;
  }
  ImGui::Spacing();
  ImGui::TextDisabled(tr("Сервер: %s", "Server: %s"), flow.server.c_str());
}

}  // namespace port::platform
