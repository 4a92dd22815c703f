// The Sound tab: master volume, the player's own music, sound in the background and headphone
// surround. It edits the window's record; the values reach the store on "Play".
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "audio/AudioSettings.h"
#include "audio/OwnMusic.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/LauncherTabs.h"
#include "platform/launcher/LauncherWindow.h"
#include "platform/settings/Settings.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"
#include "runtime/thread/Worker.h"
#include "runtime/core/Clock.h"

namespace port::platform {

namespace {

const char* tr(const char* ru, const char* en) { return s_russian.load() ? ru : en; }

constexpr ImU32 kGreen = 0xFF92C200, kAmber = 0xFF51C4FF;

TrackCount& trackCount() {
  static TrackCount count;
  return count;
}

}  // namespace

int hrtfIndex(const std::string& text) {
  if (text == "off") return 2;
  if (text == "on") return 1;
  return 0;
}

const char* hrtfText(int index) {
  if (index == 1) return "on";
  if (index == 2) return "off";
  return "auto";
}

void Sound::reload() {
  volume = audio::volumeSetting();
  music = audio::musicSetting();
  shuffle = audio::musicShuffleSetting();
  musicVolume = audio::musicVolumeSetting();
  hrtf = hrtfIndex(audio::hrtfSetting());
  backgroundPause = audio::backgroundPauseSetting();
}

void Sound::load() {
  reload();
  folder = fitPath(audio::musicFolderSetting());
}

void Sound::handOver() const {
  settings::set("hrtf", hrtfText(hrtf));
  audio::setBackgroundPauseSetting(backgroundPause);
  audio::setVolumeSetting(volume);
  audio::setMusicSetting(music);
  audio::setMusicFolderSetting(folder);
  audio::setMusicShuffleSetting(shuffle);
  audio::setMusicVolumeSetting(musicVolume);
}

TrackCount::TrackCount(Counter counter) : counter_(std::move(counter)) {
  if (!counter_) counter_ = [](const std::string& folder) { return audio::musicTracks(folder).size(); };
}

TrackCount::~TrackCount() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void TrackCount::update(const std::string& folder, uint64_t nowMs) {
  if (folder != folder_) {
    folder_ = folder;
    changedMs_ = nowMs;
    posted_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    result_ = -1;
  }
  if (posted_ || nowMs - changedMs_ < kDebounceMs) return;
  posted_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = folder_;
    jobGeneration_ = generation_;
    hasJob_ = true;
  }
  if (!worker_.joinable()) worker_ = port::threads::startWorker("счёт треков", [this] { work(); });
  wake_.notify_one();
}

long long TrackCount::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

void TrackCount::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return hasJob_ || stop_; });
    if (stop_) return;
    const std::string folder = job_;
    const uint64_t generation = jobGeneration_;
    hasJob_ = false;
    lock.unlock();
    const std::size_t n = counter_(folder);
    lock.lock();
    if (generation == generation_) result_ = static_cast<long long>(n);
  }
}

void soundTab(Sound* sound, float scale) {
  qmui::SectionTitle(tr("Громкость", "Volume"));
  ImGui::SetNextItemWidth(260 * scale);
  ImGui::SliderInt(tr("Общая", "Master"), &sound->volume, 0, 100, "%d %%", ImGuiSliderFlags_AlwaysClamp);
  launcherHelp(tr("Всё вместе: звуки, музыка игры и своя. Музыку и эффекты по отдельности — в настройках звука самой игры.",
                  "Everything together: sounds, the game's music and your own. Music and effects separately — in the game's own sound settings."));

  qmui::SectionTitle(tr("Своя музыка", "Your music"));
  qmui::Toggle(tr("Играть свою музыку вместо музыки игры", "Play your music instead of the game's"), &sound->music);
  ImGui::BeginDisabled(!sound->music);
  const char* browse = tr("Обзор…", "Browse…");
  const ImGuiStyle& style = ImGui::GetStyle();
  const float browseWidth = ImGui::CalcTextSize(browse).x + 2 * style.FramePadding.x;
  ImGui::SetNextItemWidth(std::max(80 * scale, ImGui::GetContentRegionAvail().x - browseWidth - style.ItemSpacing.x));
  char buffer[kPathBytes];
  std::snprintf(buffer, sizeof buffer, "%s", sound->folder.c_str());
  if (ImGui::InputTextWithHint("##music", tr("Папка с музыкой", "Music folder"), buffer, sizeof buffer))
    sound->folder = buffer;
  ImGui::SameLine();
  ImGui::BeginDisabled(dialog::busy());
  if (qmui::Button(browse)) dialog::pick(1, sound->folder, tr("Папка со своей музыкой", "Folder with your music"));
  ImGui::EndDisabled();
  TrackCount& tracks = trackCount();
  tracks.update(sound->folder, port::clock::ticksMs64());
  const long long n = tracks.count();
  if (!sound->folder.empty() && n > 0) {
    ImGui::TextColored(ImColor(kGreen), tr("Треков: %zu", "Tracks: %zu"), static_cast<std::size_t>(n));
  } else if (!sound->folder.empty() && n == 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, kAmber);
    ImGui::TextWrapped("%s", tr("В папке нет музыки (mp3, ogg, opus, flac, wav, m4a…)",
                                "No music in the folder (mp3, ogg, opus, flac, wav, m4a…)"));
    ImGui::PopStyleColor();
  }
  qmui::Toggle(tr("Вперемешку", "Shuffle"), &sound->shuffle);
  ImGui::SetNextItemWidth(260 * scale);
  ImGui::SliderInt(tr("Громкость музыки", "Music volume"), &sound->musicVolume, 0, 100, "%d %%",
                   ImGuiSliderFlags_AlwaysClamp);
  ImGui::EndDisabled();
  launcherHelp(tr("Как музыка iPod на iPad: пока играет своя, музыка игры молчит, а в настройках звука игры остаётся только ползунок эффектов. Треки — из папки и вложенных, по кругу; на паузе при сворачивании окна — вместе с игрой.",
                  "Like iPod music on the iPad: while yours plays, the game's music is silent and the game's sound settings keep only the effects slider. Tracks come from the folder and its subfolders, in a loop; they pause with the game when the window is minimised."));

  qmui::SectionTitle(tr("В фоне", "In the background"));
  qmui::Toggle(tr("Пауза звука при сворачивании", "Pause sound when minimised"), &sound->backgroundPause);
  launcherHelp(sound->backgroundPause
                   ? tr("Как на iPad: окно свернули или переключились — игра и звук на паузе, музыка потом продолжается с того же места.",
                        "As on the iPad: when the window is minimised or loses focus, the game and the sound pause; the music then goes on from where it stopped.")
                   : tr("Игра на паузе, а музыка и звуки играют дальше.", "The game pauses, but the music and sounds keep playing."));

  qmui::SectionTitle(tr("Объёмный звук в наушниках (HRTF)", "Headphone surround (HRTF)"));
  const char* items[3] = {tr("Авто", "Auto"), tr("Вкл", "On"), tr("Выкл (как на iPad)", "Off (as on the iPad)")};
  ImGui::SetNextItemWidth(260 * scale);
  if (sound->hrtf < 0 || sound->hrtf > 2) sound->hrtf = 0;
  ImGui::Combo("##hrtf", &sound->hrtf, items, 3);
  launcherHelp(tr("Звук со всех сторон, как в пространстве. «Авто» — включает сама OpenAL Soft, если вывод — наушники; некоторые (часто Bluetooth) она не узнаёт — тогда «Вкл». Для колонок — «Выкл».",
                  "Sound from every direction, as in space. Auto lets OpenAL Soft turn it on when the output is headphones; it misses some (often Bluetooth) — then choose On. For speakers choose Off."));
}

}  // namespace port::platform
