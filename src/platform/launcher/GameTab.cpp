// The Game tab: the game copy (path, file dialog, drop or download from a link), the game's
// language, and the gameplay and start-up options, each saved as soon as it changes.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "apple/files/Files.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/launcher/GameDownload.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/LauncherTabs.h"
#include "platform/launcher/LauncherWindow.h"
#include "platform/overlay/Splash.h"
#include "platform/settings/Settings.h"
#include "platform/update/Update.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

const char* tr(const char* ru, const char* en) { return s_russian.load() ? ru : en; }

constexpr ImU32 kGreen = 0xFF92C200, kAmber = 0xFF51C4FF, kRed = 0xFF2927D0, kAccent = 0xFFEE5169;

bool onSetting(const char* key, const char* fallback) { return settings::get(key, fallback) != "off"; }
bool readSlowMotion() { return slowMotionSetting(); }
void writeSlowMotion(bool on) { settings::set("slow_motion", on ? "on" : "off"); }
bool readCheckUpdates() { return onSetting("check_updates", "on"); }
void writeCheckUpdates(bool on) { settings::set("check_updates", on ? "on" : "off"); }

char s_url[1024] = "";
bool s_toggles[kGameToggleCount];
bool s_togglesRead = false;

void removeQuietly(const std::string& path) { port::files::removeFile(path); }

void wrapped(ImU32 colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

}  // namespace

const GameToggle kGameToggles[kGameToggleCount] = {
    {"slow_motion", "Combat slow motion", "Замедление в бою",
     "Slows time and zooms the camera during attacks, including the boss fight. Online play has no slow motion. Applies when the game starts.",
     "Замедляет время и приближает камеру при ударах, в том числе в бою с боссом. По сети замедления нет. Применяется при запуске игры.",
     &readSlowMotion, &writeSlowMotion},
    {"balance_drift", "Balance: lean builds up", "Баланс: наклон копится",
     "Off — as on the iPad: lean follows the keys, stick or sensor directly. On — lean builds up while held, and on beams it grows on its own: without a correction Vessa falls in a couple of seconds.",
     "Выключено — как на iPad: наклон сразу следует за клавишами, стиком или датчиком. Включено — наклон копится: пока держат, он уходит от центра, а на балке и сам растёт — без поправки Vessa падает за пару секунд.",
     &balanceDriftSetting, &setBalanceDriftSetting},
    {"balance_meter", "Balance meter", "Индикатор баланса",
     "A lean bar on beams, ziplines and downhill slopes: which way Vessa leans. Red edges are the fall threshold, which only beams have; on ziplines and slopes lean changes speed. It labels the assigned left/right and tilt keys.",
     "Полоса наклона на балке, тросе и при спуске со склона: куда кренится Vessa. Красные края — порог падения, он есть только на балке; на тросе и склоне наклон меняет скорость. На полосе — назначенные клавиши влево/вправо и наклона.",
     &balanceMeterSetting, &setBalanceMeterSetting},
    {"platformer_mode", "Platformer mode", "Режим «обычный платформер»",
     "Platformer-style controls: Vessa runs while left or right is held and stops when released; jump is Space or up. Swipes, tap-to-stop and touch are off during a run — keyboard and gamepad work, while menus, popups and hints stay. Tilt on beams, ziplines and slopes is unchanged. Off — the usual iPad controls.",
     "Управление как в обычном платформере: Vessa бежит, пока держат влево или вправо, и останавливается, когда отпускают; прыжок — Space или вверх. Свайпы, тап-стоп и касания в забеге выключены — работают клавиатура и геймпад, а меню, окна и подсказки остаются. Наклон на балке, тросе и склоне — прежний. Отключён — управление как на iPad.",
     &platformerModeSetting, &setPlatformerModeSetting},
    {"pause_on_focus_loss", "Pause when the window loses focus", "Пауза при потере фокуса",
     "On — minimizing the window or switching away pauses the game and fades the sound, as on the iPad. Off — the run keeps going and held keys are released so they do not stick until you come back. Online races and replay recording never pause.",
     "Включено — свернули окно или переключились на другое, и игра встаёт на паузу, звук стихает, как на iPad. Выключено — забег идёт дальше, а зажатые клавиши отпускаются, чтобы они не застряли до возврата в окно. Сетевые забеги и запись идут без паузы всегда.",
     &pauseOnFocusLossSetting, &setPauseOnFocusLossSetting},
    {"splash", "Quillmere Team splash", "Заставка Quillmere Team",
     "1.5 s before the game's own splash, any button skips it", "1,5 с перед заставками игры, любая кнопка пропускает",
     &splashSetting, &setSplashSetting},
    {"skip_splash", "Skip splash", "Пропускать заставку",
     "The Orvo splash shows while the game loads: the first key, tap or gamepad button closes it at once and loading goes on. Off — the splash runs its 3 s.",
     "Заставка Orvo идёт, пока грузится игра: первое нажатие, тап или кнопка геймпада закрывают её сразу, загрузка продолжается. Выключено — заставка идёт свои 3 с.",
     &skipSplashSetting, &setSkipSplashSetting},
    {"check_updates", "Check for updates", "Проверять обновления", "A new version appears in the bar above. Currently installed: ",
     "Новая версия появится полосой вверху. Сейчас установлена ", &readCheckUpdates, &writeCheckUpdates},
};

void setGameToggle(int row, bool on) {
  if (row < 0 || row >= kGameToggleCount) return;
  kGameToggles[row].write(on);
  if (!settings::save()) port::log::print("ostrel: не записать %s\n", settings::path().c_str());
  if (row == kGameToggleCount - 1 && on) update::check(s_russian.load());
}

bool downloadableLink(const std::string& link) { return link.rfind("https://", 0) == 0; }

void setDownloadLink(const std::string& link) { std::snprintf(s_url, sizeof s_url, "%s", link.c_str()); }
std::string downloadLink() { return s_url; }

void finishDownload(WindowState& w) {
  if (s_download.thread.joinable()) s_download.thread.join();
  s_download.finished = false;
  s_download.running = false;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(s_download.mutex);
    error = s_download.error;
  }
  s_downloadOk = false;
  const bool russian = s_russian.load();
  if (!error.empty()) {
    removeQuietly(downloadPart());
    const bool cancelled = s_download.cancel.load();
    if (cancelled)
      s_downloadNote = russian ? "Загрузка отменена — файл удалён, копия игры прежняя."
                               : "The download is cancelled — the file is deleted, the game copy is unchanged.";
    else
      s_downloadNote = russian ? "Загрузка не удалась: " + error + " — файл удалён, копия игры прежняя."
                               : "The download failed: " + error + " — the file is deleted, the game copy is unchanged.";
    port::log::print("ostrel: копия игры по ссылке: %s\n", cancelled ? "отменено" : error.c_str());
    return;
  }
  const std::string target = downloadDir() + "/download-" + std::to_string(static_cast<long long>(std::time(nullptr))) + ".ipa";
  std::error_code ec;
  std::filesystem::rename(downloadPart(), target, ec);
  if (ec) {
    removeQuietly(downloadPart());
    s_downloadNote = (russian ? "Не переименовать скачанный файл: " : "Cannot rename the downloaded file: ") + target;
    return;
  }
  const copycheck::Result result = copycheck::check(target);
  if (result.ok) {
    const std::string dir = downloadDir();
    for (const std::string& name : files::list(dir))
      if (name.rfind("download-", 0) == 0 && dir + "/" + name != target) removeQuietly(dir + "/" + name);
    w.gamePath = fitPath(target);
    s_downloadOk = true;
    s_downloadNote = (russian ? "Скачано и подошло: " : "Downloaded and it fits: ") + result.text;
    port::log::print("ostrel: копия игры по ссылке подошла: %s\n", target.c_str());
    return;
  }
  // The check opened the download as the game copy: open the current one again so that the shown
  // result is its own.
  checkPath(w);
  removeQuietly(target);
  s_downloadNote = (russian ? "Скачанный файл не подходит — удалён, копия игры прежняя. "
                            : "The downloaded file does not fit — it is deleted, the game copy is unchanged. ") +
                   result.text;
  port::log::print("ostrel: копия игры по ссылке не подошла: %s\n", result.text.c_str());
}

void gameTab(WindowState& w) {
  const float s = w.scale;
  const ImGuiStyle& style = ImGui::GetStyle();
  qmui::SectionTitle(tr("Копия игры", "Game copy"));
  const char* browse = tr("Обзор…", "Browse…");
  // Measured in the face the button draws its label in, so that the help mark keeps its line.
  ImGui::PushFont(qmui::GetFonts().medium, 0.0f);
  const float browseWidth = ImGui::CalcTextSize(browse).x + 2 * style.FramePadding.x;
  ImGui::PopFont();
  const float helpWidth = std::max(28.0f, ImGui::GetFrameHeight());
  ImGui::SetNextItemWidth(std::max(80 * s, ImGui::GetContentRegionAvail().x - browseWidth - helpWidth - 2 * style.ItemSpacing.x));
  char path[kPathBytes];
  std::snprintf(path, sizeof path, "%s", w.gamePath.c_str());
  if (ImGui::InputText("##game", path, sizeof path)) w.gamePath = path;
  // Once the field is left, it shows the path as kept rather than as typed.
  if (!ImGui::IsItemActive() && w.checked && w.gamePath == w.checkedPath && !w.storedPath.empty() &&
      w.gamePath != w.storedPath)
    w.gamePath = w.checkedPath = w.storedPath;
  ImGui::SameLine();
  ImGui::BeginDisabled(dialog::busy());
  if (qmui::Button(browse)) dialog::pick(0, w.gamePath, tr("Копия Skyrend (.ipa)", "Skyrend copy (.ipa)"));
  ImGui::EndDisabled();
  launcherHelp(tr("Файл .ipa (Skyrend для iPad, версия 1.1.48 или новее) или распакованная папка .app. Ресурсы игры читаются прямо из неё: в порт они не входят. Файл можно перетащить в это окно.",
                  "An .ipa file (Skyrend for iPad, version 1.1.48 or newer) or an unpacked .app folder. Game assets are read straight from it: the port contains none. You can drop the file onto this window."));
  if (!w.check.text.empty()) wrapped(w.check.ok ? (w.check.warning ? kAmber : kGreen) : kRed, w.check.text);
  if (dialog::noDialog())
    wrapped(ImGui::GetColorU32(ImGuiCol_TextDisabled),
            tr("Диалог выбора файла не найден (kdialog или zenity): впишите путь или перетащите файл.",
               "No file dialog found (kdialog or zenity): type the path or drop the file."));

  const bool running = s_download.running.load();
  const char* download = tr("Скачать", "Download");
  const char* cancel = tr("Отмена", "Cancel");
  const float buttonWidth = std::max(ImGui::CalcTextSize(download).x, ImGui::CalcTextSize(cancel).x) + 2 * style.FramePadding.x;
  ImGui::SetNextItemWidth(std::max(80 * s, ImGui::GetContentRegionAvail().x - buttonWidth - helpWidth - 2 * style.ItemSpacing.x));
  ImGui::BeginDisabled(running);
  ImGui::InputTextWithHint("##url", "https://…", s_url, sizeof s_url);
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (running) {
    if (qmui::Button(cancel, qmui::ButtonKind::Secondary, ImVec2(buttonWidth, 0))) s_download.cancel = true;
  } else {
    ImGui::BeginDisabled(!downloadableLink(s_url));
    if (qmui::Button(download, qmui::ButtonKind::Secondary, ImVec2(buttonWidth, 0))) startDownload(s_url);
    ImGui::EndDisabled();
  }
  launcherHelp(tr("Или скачать по ссылке на .ipa (https://): ссылку указываете вы — в порте ни одной нет. Скачанное проверяется так же, как выбранный файл; не подошло — удаляется.",
                  "Or download from a link to the .ipa (https://): you give the link — the port has none. The download is checked like a chosen file; if it does not fit, it is deleted."));
  if (running) {
    const int64_t done = s_download.done.load(), total = s_download.total.load();
    qmui::ProgressBar(total > 0 ? static_cast<float>(static_cast<double>(done) / static_cast<double>(total)) : 0.0f,
                      ImVec2(-1, 6 * s), kAccent);
    const char* label = tr("Скачано", "Downloaded");
    const char* unit = tr("МБ", "MB");
    const double mib = 1024.0 * 1024.0;
    if (total > 0)
      ImGui::TextDisabled("%s %.1f / %.1f %s", label, static_cast<double>(done) / mib, static_cast<double>(total) / mib, unit);
    else
      ImGui::TextDisabled("%s %.1f %s", label, static_cast<double>(done) / mib, unit);
  }
  if (!s_downloadNote.empty()) wrapped(s_downloadOk ? kGreen : kRed, s_downloadNote);

  gameLanguageSection(w.values.language, 260 * s);

  if (!s_togglesRead) {
    for (int i = 0; i < kGameToggleCount; ++i) s_toggles[i] = kGameToggles[i].read();
    s_togglesRead = true;
  }
  const bool russian = s_russian.load();
  for (int i = 0; i < kGameToggleCount; ++i) {
    if (i == 0) qmui::SectionTitle(tr("Игровой процесс", "Gameplay"));
    if (i == kFirstStartToggle) qmui::SectionTitle(tr("При запуске", "On start"));
    const GameToggle& t = kGameToggles[i];
    ImGui::PushID(i);
    if (qmui::Toggle(russian ? t.russian : t.english, &s_toggles[i])) setGameToggle(i, s_toggles[i]);
    std::string help = russian ? t.helpRussian : t.helpEnglish;
    if (i == kGameToggleCount - 1) help += update::currentVersion();
    launcherHelp(help.c_str());
    ImGui::PopID();
  }

  qmui::SectionTitle(tr("Сохранения", "Saves"));
  wrapped(ImGui::GetColorU32(ImGuiCol_TextDisabled), files::dataDir() + "/Documents");
}

}  // namespace port::platform
