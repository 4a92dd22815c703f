// The launcher's Game and Sound pages: the toggles saved at once, the end of a game-copy download,
// the sound record handed over only on Play, the HRTF words, and the track count that never holds
// up the frame; the window itself runs on SDL's offscreen driver against the project's service.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "audio/AudioSettings.h"
#include "audio/OwnMusic.h"
#include "platform/input/Bindings.h"
#include "platform/input/TouchSwipe.h"
#include "platform/launcher/GameCopyCheck.h"
#include "platform/launcher/GameDownload.h"
#include "platform/launcher/Launcher.h"
#include "platform/launcher/LauncherTabs.h"
#include "platform/launcher/LauncherWindow.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/LevelOperations.h"
#include "platform/levels/LevelFile.h"
#include "platform/settings/Settings.h"
#include "apple/files/Files.h"
#include "gfx/png/Png.h"
#include "support/gamecopy/GameCopy.h"
#include "support/launcher/LauncherEnvironment.h"
#include "support/levels/HeldElsewhere.h"
#include "support/imgui/HeadlessGui.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace launcher = port::platform;
namespace settings = port::platform::settings;
namespace check = port::platform::copycheck;
namespace fs = std::filesystem;

namespace {

using Environment = testlauncher::LauncherEnvironment;
[[maybe_unused]] auto* const s_environment = ::testing::AddGlobalTestEnvironment(new Environment);
using testlauncher::readText;
using testlauncher::shotIn;
using testlauncher::writeText;

// First of all: it draws in a bare context, before any window has made (and dropped) the fonts.
TEST(LevelsTabDrawing, AThousandLevelsDrawOnlyTheRowsInView) {
  for (int i = 0; i < 1000; ++i) writeText(launcher::levelsDir() + "/" + "level-" + std::to_string(i) + "/level.json", R"({"name":"L"})");
  {
    testui::HeadlessGui gui;
    gui.begin();
    launcher::levelsTab("");
    const int vertices = gui.list()->VtxBuffer.Size;
    gui.end();
    EXPECT_LT(vertices, 1 << 16) << "one draw list with 16-bit indices";
  }
  fs::remove_all(launcher::levelsDir());
}

// The rows are kept between frames: a level added, changed or removed on disk shows on the very
// next frame all the same.
TEST(LevelsTabDrawing, TheRowsFollowTheFilesOnTheNextFrame) {
  constexpr ImU32 kRowFill = 0xff312721, kAmber = 0xff51c4ff;
  const std::string dir = launcher::levelsDir();
  writeText(dir + "/level-a/level.json", R"({"name":"A"})");
  writeText(dir + "/level-b/level.json", R"({"name":"B"})");
  testui::HeadlessGui gui;
  struct Frame {
    size_t rows;
    bool amber;
  };
  auto frame = [&] {
    gui.begin();
    launcher::levelsTab("");
    const ImDrawList* list = gui.list();
    gui.end();
    const std::vector<ImU32> used = testui::colours(list);
    return Frame{testui::rows(list, kRowFill).size(),
                 std::find(used.begin(), used.end(), kAmber) != used.end()};
  };
  auto settle = [&] {
    Frame f = frame();
    for (int i = 0; i < 3; ++i) f = frame();  // the same files give the same frame
    return f;
  };
  Frame f = settle();
  EXPECT_EQ(f.rows, 2u);
  EXPECT_FALSE(f.amber);

  writeText(dir + "/level-c/level.json", R"({"name":"C"})");
  f = frame();
  EXPECT_EQ(f.rows, 3u) << "a new level";

  writeText(dir + "/level-b/level.json", R"({"name":"B","origin":"peer"})");
  f = frame();
  EXPECT_TRUE(f.amber) << "a level that came from a partner gets its amber chip";

  fs::remove_all(dir + "/level-a");
  f = frame();
  EXPECT_EQ(f.rows, 2u) << "a removed level";
  fs::remove_all(dir);
  EXPECT_EQ(settle().rows, 0u);
}

TEST(GameTab, EachToggleIsWrittenToTheFileAtOnce) {
  for (int row = 0; row < launcher::kGameToggleCount; ++row) {
    const launcher::GameToggle& t = launcher::kGameToggles[row];
    for (bool on : {false, true}) {
      if (on && row == launcher::kGameToggleCount - 1) continue;  // turning it on starts a check: below
      launcher::setGameToggle(row, on);
      const std::string file = readText(settings::path());
      EXPECT_NE(file.find(settings::quote(t.key) + ": " + settings::quote(on ? "on" : "off")), std::string::npos)
          << t.key << "\n" << file;
      EXPECT_EQ(t.read(), on) << t.key;
    }
  }
  // Any value but "off" reads as on for the update check.
  settings::set("check_updates", "yes");
  EXPECT_TRUE(launcher::kGameToggles[launcher::kGameToggleCount - 1].read());
  settings::set("check_updates", "off");
  EXPECT_FALSE(launcher::kGameToggles[launcher::kGameToggleCount - 1].read());
}

TEST(GameTab, OnlyHttpsLinksAreFetched) {
  for (auto [link, ok] : std::vector<std::pair<std::string, bool>>{
           {"https://", true}, {"https://example.org/a.ipa", true}, {"http://example.org/a.ipa", false},
           {"", false}, {" https://x", false}, {"HTTPS://x", false}, {"ftp://x", false}})
    EXPECT_EQ(launcher::downloadableLink(link), ok) << link;
}

// A finished worker as the download record leaves it.
void finished(const std::string& error, bool cancel) {
  {
    std::lock_guard<std::mutex> lock(launcher::s_download.mutex);
    launcher::s_download.error = error;
  }
  launcher::s_download.cancel = cancel;
  launcher::s_download.running = true;
  launcher::s_download.finished = true;
}

std::vector<std::string> downloads() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(launcher::downloadDir()))
    if (e.path().filename().string().rfind("download", 0) == 0) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(GameTab, TheEndOfADownload) {
  launcher::WindowState w;
  w.gamePath = w.checkedPath = Environment::good;
  w.check = check::check(w.gamePath);
  ASSERT_TRUE(w.check.ok);
  const std::string part = launcher::downloadPart();

  // Cancelled and failed: the part is gone, the copy is unchanged.
  for (bool cancel : {true, false}) {
    writeText(part, "partial");
    finished(cancel ? "cancelled" : "timeout", cancel);
    testing::internal::CaptureStderr();
    launcher::finishDownload(w);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(launcher::s_download.running.load());
    EXPECT_FALSE(launcher::s_download.finished.load());
    EXPECT_FALSE(launcher::s_downloadOk);
    EXPECT_EQ(w.gamePath, Environment::good);
    if (cancel) {
      EXPECT_EQ(launcher::s_downloadNote, "The download is cancelled — the file is deleted, the game copy is unchanged.");
      EXPECT_EQ(log, "ostrel: копия игры по ссылке: отменено\n");
    } else {
      EXPECT_EQ(launcher::s_downloadNote, "The download failed: timeout — the file is deleted, the game copy is unchanged.");
      EXPECT_EQ(log, "ostrel: копия игры по ссылке: timeout\n");
    }
  }

  // Not the game: deleted, and the current copy checked again so that its result is shown.
  writeText(part, "not a zip");
  w.check = check::Result{};
  finished("", false);
  testing::internal::CaptureStderr();
  launcher::finishDownload(w);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("ostrel: копия игры по ссылке не подошла: ", 0), 0u) << log;
  EXPECT_EQ(launcher::s_downloadNote.rfind("The downloaded file does not fit — it is deleted, the game copy is unchanged. ", 0), 0u);
  EXPECT_FALSE(launcher::s_downloadOk);
  EXPECT_TRUE(downloads().empty());
  EXPECT_EQ(w.gamePath, Environment::good);
  EXPECT_TRUE(w.check.ok) << "the previous copy is checked again";

  // The game: renamed, earlier downloads (a bare "download-" too) gone, adopted by the field.
  for (const char* old : {"download-", "download-1.ipa", "download-x"}) writeText(launcher::downloadDir() + "/" + old, "old");
  writeText(launcher::downloadDir() + "/keep.ipa", "other");
  fs::copy_file(Environment::good, part);
  finished("", false);
  testing::internal::CaptureStderr();
  launcher::finishDownload(w);
  const std::string fitLog = testing::internal::GetCapturedStderr();
  const std::vector<std::string> left = downloads();
  ASSERT_EQ(left.size(), 1u);
  const std::string target = launcher::downloadDir() + "/" + left[0];
  EXPECT_EQ(left[0].rfind("download-", 0), 0u);
  EXPECT_EQ(left[0].substr(left[0].size() - 4), ".ipa");
  EXPECT_TRUE(fs::exists(launcher::downloadDir() + "/keep.ipa"));
  EXPECT_EQ(w.gamePath, target);
  EXPECT_TRUE(launcher::s_downloadOk);
  EXPECT_EQ(launcher::s_downloadNote.rfind("Downloaded and it fits: ", 0), 0u);
  EXPECT_EQ(fitLog, "ostrel: копия игры по ссылке подошла: " + target + "\n");
  fs::remove(target);
  check::check(Environment::good);
}

TEST(SoundTab, HrtfWordsAndIndices) {
  for (auto [text, index] : std::vector<std::pair<std::string, int>>{
           {"auto", 0}, {"on", 1}, {"off", 2}, {"ON", 0}, {"Off", 0}, {"", 0}, {"on ", 0}, {"2", 0}})
    EXPECT_EQ(launcher::hrtfIndex(text), index) << text;
  for (auto [index, text] : std::vector<std::pair<int, std::string>>{{0, "auto"}, {1, "on"}, {2, "off"}, {-1, "auto"}, {3, "auto"}})
    EXPECT_EQ(launcher::hrtfText(index), text) << index;
  settings::set("hrtf", "ON");
  launcher::Sound s;
  s.load();
  EXPECT_EQ(s.hrtf, 0) << "a capitalised word reads as Auto";
}

TEST(SoundTab, HandOverWritesEveryKeyAndClampsVolumes) {
  launcher::Sound s;
  s.volume = 140;
  s.music = true;
  s.folder = "/music/mine";
  s.shuffle = false;
  s.musicVolume = -5;
  s.hrtf = 9;
  s.backgroundPause = false;
  s.handOver();
  EXPECT_EQ(settings::get("hrtf", ""), "auto");
  EXPECT_EQ(port::audio::volumeSetting(), 100);
  EXPECT_TRUE(port::audio::musicSetting());
  EXPECT_EQ(port::audio::musicFolderSetting(), "/music/mine");
  EXPECT_FALSE(port::audio::musicShuffleSetting());
  EXPECT_EQ(port::audio::musicVolumeSetting(), 0);
  EXPECT_FALSE(port::audio::backgroundPauseSetting());
  launcher::Sound back;
  back.load();
  EXPECT_EQ(back.folder, "/music/mine");
  EXPECT_FALSE(back.backgroundPause);
  // Settings from the account: everything but this computer's music folder.
  port::audio::setMusicFolderSetting("/elsewhere");
  port::audio::setVolumeSetting(12);
  back.reload();
  EXPECT_EQ(back.folder, "/music/mine");
  EXPECT_EQ(back.volume, 12);
}

// A counter that stays inside until released, to show the frame never waits for it.
struct HeldCounter {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::string> asked;
  std::size_t operator()(const std::string& folder) {
    std::unique_lock<std::mutex> lock(m);
    asked.push_back(folder);
    cv.notify_all();
    cv.wait(lock, [this] { return release; });
    return folder.size();
  }
  std::size_t askedCount() {
    std::lock_guard<std::mutex> lock(m);
    return asked.size();
  }
};

TEST(SoundTab, TracksAreCountedOnAWorkerAfterTypingStops) {
  HeldCounter held;
  launcher::TrackCount count([&](const std::string& f) { return held(f); });
  const uint64_t d = launcher::TrackCount::kDebounceMs;
  // Typing "/", "/m", "/mu" quickly: nothing is counted yet.
  count.update("/", 1000);
  count.update("/m", 1000 + d / 2);
  count.update("/mu", 1000 + d);
  EXPECT_EQ(held.askedCount(), 0u);
  EXPECT_EQ(count.count(), -1);
  // Standing still: counted once, on the worker; the frame goes on while the count is held.
  count.update("/mu", 1000 + 2 * d);
  ASSERT_TRUE(testsupport::waitUntil([&] { return held.askedCount() == 1; }));
  count.update("/mu", 1000 + 3 * d);
  EXPECT_EQ(count.count(), -1);
  // The text changes while the old count runs: its result is dropped.
  count.update("/", 1000 + 3 * d);
  count.update("/", 1000 + 5 * d);
  {
    std::lock_guard<std::mutex> lock(held.m);
    held.release = true;
  }
  held.cv.notify_all();
  ASSERT_TRUE(testsupport::waitUntil([&] { return count.count() >= 0; }));
  EXPECT_EQ(count.count(), 1) << "the count of \"/\", not of the old \"/mu\"";
  EXPECT_EQ(held.askedCount(), 2u);
}

TEST(SoundTab, TheCountIsTheOwnMusicListing) {
  gamecopy::TempDir dir;
  const std::string root = dir.path();
  for (const char* name : {"a.mp3", "b.OGG", "sub/c.flac", ".hidden.mp3", "notes.txt", "sub/deeper/d.opus"})
    writeText(root + "/" + name, "x");
  launcher::TrackCount count;
  count.update(root, 0);
  count.update(root, launcher::TrackCount::kDebounceMs);
  ASSERT_TRUE(testsupport::waitUntil([&] { return count.count() >= 0; }));
  EXPECT_EQ(count.count(), static_cast<long long>(port::audio::musicTracks(root).size()));
  EXPECT_EQ(count.count(), 4);
  // A missing folder, and a path with a line break, count nothing.
  for (const std::string& bad : {root + "/missing", root + "\n/a.mp3"}) {
    count.update(bad, 10000);
    count.update(bad, 10000 + launcher::TrackCount::kDebounceMs);
    ASSERT_TRUE(testsupport::waitUntil([&] { return count.count() >= 0; }));
    EXPECT_EQ(count.count(), 0) << bad;
  }
}

TEST(ControlsTab, PlatformerLabelsReplaceFourRows) {
  const std::vector<std::string> usual = {"Swipe up", "Swipe down", "Swipe left", "Swipe right", "Two-finger left",
                                          "Two-finger right", "Tap", "Tilt left", "Tilt right", "Pause"};
  std::vector<std::string> platformer = usual;
  platformer[0] = "Up — jump";
  platformer[2] = "Left — run";
  platformer[3] = "Right — run";
  platformer[6] = "Tap — jump";
  for (int row = 0; row < 10; ++row) {
    EXPECT_EQ(launcher::controlLabel(row, false, false), usual[row]);
    EXPECT_EQ(launcher::controlLabel(row, true, false), platformer[row]);
  }
  EXPECT_STREQ(launcher::controlLabel(6, true, true), "Тап — прыжок");
  EXPECT_STREQ(launcher::controlLabel(1, true, true), "Свайп вниз");
  EXPECT_STREQ(launcher::controlLabel(10, false, false), "");
}

TEST(ControlsTab, OnlyTheCapturingCellWaits) {
  namespace bindings = port::platform::bindings;
  bindings::reset();
  bindings::capture(bindings::pause, true);
  for (int row = 0; row < bindings::kActionCount; ++row)
    for (bool pad : {false, true})
      EXPECT_EQ(launcher::bindingCellText(row, pad) == "…", row == bindings::pause && pad) << row << pad;
  bindings::reset();
  EXPECT_EQ(launcher::bindingCellText(bindings::pause, true), bindings::buttonLabel(bindings::pause));
  EXPECT_EQ(launcher::bindingCellText(bindings::up, false), bindings::keyLabel(bindings::up));
}

TEST(ControlsTab, TouchTuningStaysInItsRanges) {
  namespace touch = port::platform::touch;
  for (auto [in, distance, sector] : std::vector<std::tuple<touch::Config, int, int>>{
           {{5, 20, true}, 15, 40}, {{999, 200, false}, 80, 90}, {{15, 40, true}, 15, 40}, {{42, 65, true}, 42, 65}}) {
    touch::setConfig(in);
    EXPECT_EQ(touch::config().distance, distance);
    EXPECT_EQ(touch::config().verticalSector, sector);
    EXPECT_EQ(settings::get("touch_distance", ""), std::to_string(distance));
  }
  touch::reset();
  EXPECT_EQ(settings::get("touch_distance", "none"), "none");
  EXPECT_EQ(touch::config().distance, 30);
}

void writeLevel(const std::string& id, const std::string& json) {
  writeText(launcher::levelsDir() + "/" + id + "/level.json", json);
}

TEST(LevelsTab, TheListIsByteWiseAndNeedsLevelJson) {
  fs::remove_all(launcher::levelsDir());
  EXPECT_TRUE(launcher::levelIds().empty()) << "a missing folder lists nothing";
  writeLevel("level-2", R"({"name":"Two","mode":"bags"})");
  writeLevel("level-10", R"({"name":"Ten"})");
  writeLevel("Zed", R"({"name":"Капитал ✓"})");
  writeLevel("broken", "{not json");
  writeLevel(std::string(200, 'x'), R"({"name":")" + std::string(300, 'n') + R"("})");
  fs::create_directories(launcher::levelsDir() + "/nojson");
  const std::vector<std::string> ids = launcher::levelIds();
  EXPECT_EQ(ids, (std::vector<std::string>{"Zed", "broken", "level-10", "level-2", std::string(200, 'x')}));
  const launcher::LevelTabRow two = launcher::levelRow("level-2", false);
  EXPECT_EQ(two.name, "Two");
  EXPECT_EQ(two.subtitle, "level-2 · bags");
  EXPECT_EQ(launcher::levelRow("level-2", true).subtitle, "level-2 · сбор сумок");
  const launcher::LevelTabRow broken = launcher::levelRow("broken", false);
  EXPECT_EQ(broken.name, "broken");
  EXPECT_TRUE(broken.damaged);
  EXPECT_EQ(broken.subtitle, "broken: level.json is not a JSON object");
  EXPECT_STREQ(broken.chipLabel, "damaged");
  EXPECT_FALSE(two.damaged) << "a missing map is reported where it is needed";
  EXPECT_EQ(launcher::levelRow("Zed", false).name, "Капитал ✓");
  fs::remove_all(launcher::levelsDir());
}

TEST(LevelsTab, ChipRulesInOrder) {
  struct Case {
    int state;
    bool online, hidden, newer;
    std::string origin, palette, label;
    bool tooltip;
  };
  const std::vector<Case> cases = {
      {4, true, true, true, "uploaded", "", "other account", true},
      {4, false, false, false, "", "", "not uploaded", false},
      {3, true, true, false, "uploaded", "", "removed or hidden", true},
      {2, true, true, true, "uploaded", "", "hidden after reports", true},
      {1, true, true, false, "uploaded", "", "hidden after reports", true},
      {2, true, false, true, "uploaded", "", "newer online", true},
      {2, true, false, false, "uploaded", "", "changed here", true},
      {2, false, false, true, "online", "", "downloaded", true},
      {1, true, false, false, "uploaded", "", "online", false},
      {0, false, false, false, "peer", "", "from a partner", true},
      {0, false, false, false, "chapter", "multiplayer_", "arena copy", true},
      {0, false, false, false, "chapter", "multiplayer_ice", "arena copy", true},
      {0, false, false, false, "chapter", "", "chapter copy", true},
      {0, false, false, false, "chapter", "Multiplayer_x", "chapter copy", true},
      {0, false, false, false, "online", "", "downloaded", true},
      {0, false, false, false, "", "", "not uploaded", false},
  };
  for (const Case& c : cases) {
    launcher::LevelTabRow r;
    r.state = c.state;
    r.onlineId = c.online ? "srv1" : "";
    r.hidden = c.hidden;
    r.newer = c.newer;
    r.origin = c.origin;
    r.palette = c.palette;
    const launcher::LevelChip chip = launcher::levelChip(r, false);
    EXPECT_EQ(chip.label, c.label) << c.state << " " << c.origin;
    EXPECT_EQ(chip.tooltip != nullptr, c.tooltip) << c.label;
  }
}

TEST(LevelsTab, ActionsFollowSignInAndBusyState) {
  launcher::LevelTabRow own;
  own.uploadable = true;
  own.exportable = true;
  for (bool signedIn : {false, true})
    for (bool busy : {false, true}) {
      const launcher::LevelActions a = launcher::levelActions(own, signedIn, busy, false);
      EXPECT_TRUE(a.uploadShown);
      EXPECT_FALSE(a.update);
      EXPECT_EQ(a.uploadEnabled, signedIn && !busy);
      EXPECT_FALSE(a.takeShown);
      EXPECT_FALSE(a.unpublishShown);
      EXPECT_TRUE(a.exportShown);
    }
  launcher::LevelTabRow changed = own;
  changed.onlineId = "srv";
  changed.state = 2;
  changed.hidden = true;
  launcher::LevelActions a = launcher::levelActions(changed, false, false, false);
  EXPECT_TRUE(a.update);
  EXPECT_TRUE(a.takeShown && a.takeEnabled) << "take stays enabled signed out";
  EXPECT_TRUE(a.unpublishShown);
  EXPECT_FALSE(a.unpublishEnabled);
  a = launcher::levelActions(changed, true, true, false);
  EXPECT_FALSE(a.takeEnabled || a.unpublishEnabled || a.uploadEnabled);
  launcher::LevelTabRow other;
  other.onlineId = "srv";
  other.state = 4;
  a = launcher::levelActions(other, true, false, false);
  EXPECT_FALSE(a.uploadShown);
  EXPECT_FALSE(a.unpublishShown);
  EXPECT_STREQ(a.placeholder, "—");
  for (const char* origin : {"peer", "chapter"}) {
    launcher::LevelTabRow local;
    local.origin = origin;
    EXPECT_STREQ(launcher::levelActions(local, true, false, false).placeholder, "local only");
    EXPECT_STREQ(launcher::levelActions(local, true, false, true).placeholder, "только здесь");
  }
}

TEST(LevelsTab, QuestionsNameTheLevel) {
  writeLevel("q1", R"({"name":"Ice \"run\""})");
  EXPECT_EQ(launcher::levelShownName("q1"), "Ice \"run\"");
  EXPECT_EQ(launcher::levelShownName("missing-level"), "missing-level");
  launcher::LevelQuestion q = launcher::levelQuestion(1, "Ice", false, false);
  EXPECT_EQ(q.title, "Unpublish \"Ice\"?");
  EXPECT_STREQ(q.confirm, "Unpublish");
  q = launcher::levelQuestion(2, "Ice", false, true);
  EXPECT_EQ(q.title, "Взять «Ice» с сервера?");
  q = launcher::levelQuestion(2, "Ice", false, false);
  EXPECT_EQ(q.title, "Take \"Ice\" from the server?");
  q = launcher::levelQuestion(3, "Ice", true, false);
  EXPECT_EQ(q.title, "Delete \"Ice\"?");
  EXPECT_NE(q.body.find("Unpublish it first."), std::string::npos);
  EXPECT_EQ(launcher::levelQuestion(3, "Ice", false, false).body.find("Unpublish"), std::string::npos);
  EXPECT_EQ(launcher::levelQuestion(3, "Ice", false, true).title, "Удалить «Ice»?");
  fs::remove_all(launcher::levelsDir());
}

TEST(LevelsTab, AutomationCommands) {
  writeLevel("alpha", R"({"name":"Alpha"})");
  for (auto [value, ask, askId, menu] : std::vector<std::tuple<std::string, int, std::string, std::string>>{
           {"confirm:alpha", 1, "alpha", ""},
           {"takeconfirm:alpha", 2, "alpha", ""},
           {"deleteconfirm:alpha", 3, "alpha", ""},
           {"menu:nosuch", 0, "", "nosuch"},
           {"menu:", 0, "", ""},
           {"unknown:alpha", 0, "", ""},
           {"alpha", 0, "", ""}}) {
    launcher::s_ask = 0;
    launcher::s_askId.clear();
    launcher::s_openMenu.clear();
    launcher::levelCommand(value);
    EXPECT_EQ(launcher::s_ask, ask) << value;
    EXPECT_EQ(launcher::s_askId, askId) << value;
    EXPECT_EQ(launcher::s_openMenu, menu) << value;
  }
  launcher::s_ask = 0;
  launcher::s_askId.clear();
  // The file commands act at once.
  launcher::levelCommand("delete:alpha");
  EXPECT_FALSE(fs::exists(launcher::levelsDir() + "/alpha"));
  EXPECT_FALSE(launcher::s_fileMessage.empty());
  launcher::levelCommand("import:/no/such/file.cvlevel");
  EXPECT_TRUE(launcher::levelIds().empty());
}

std::vector<std::string> s_editorArgs;
int s_editorResult = 0;
int watchEditor(const std::vector<std::string>& args) {
  s_editorArgs = args;
  return s_editorResult;
}

TEST(LevelsTab, TheEditorLaunch) {
  EXPECT_EQ(launcher::editorArguments("", ""), std::vector<std::string>{"--editor"});
  EXPECT_EQ(launcher::editorArguments("lv", ""), (std::vector<std::string>{"--editor", "lv"}));
  EXPECT_EQ(launcher::editorArguments("", "/g.ipa"), (std::vector<std::string>{"--editor", "--game", "/g.ipa"}));
  EXPECT_EQ(launcher::editorArguments("lv", "/g.ipa"), (std::vector<std::string>{"--editor", "lv", "--game", "/g.ipa"}));
  launcher::setEditorStarter(&watchEditor);
  s_editorResult = -1;
  launcher::launchEditor("lv", "");
  EXPECT_EQ(launcher::s_editorMessage, "the editor did not start");
  s_editorResult = 42;
  launcher::launchEditor("", "");
  EXPECT_EQ(s_editorArgs, std::vector<std::string>{"--editor"});
  EXPECT_EQ(launcher::s_editorMessage, "");
  launcher::setEditorStarter(nullptr);
  launcher::launchEditor("", "");
  EXPECT_EQ(launcher::s_editorMessage, "the editor did not start") << "no starter registered";
  launcher::s_editorMessage.clear();
}

// The window: what the frames do to the sound record, then Quit or Play.
int s_frames = 0;
int s_setVolume = -1;
void observe(launcher::WindowState& w) {
  if (++s_frames == 1 && s_setVolume >= 0) w.values.sound.volume = s_setVolume;
}

bool launch(const std::string& tab, const std::string& keys, const std::string& shot) {
  for (const char* v : {"OSTREL_LAUNCHER_SHOT", "OSTREL_LAUNCHER_TAB", "OSTREL_LAUNCHER_KEYS"}) ::unsetenv(v);
  if (!shot.empty()) ::setenv("OSTREL_LAUNCHER_SHOT", shot.c_str(), 1);
  if (!tab.empty()) ::setenv("OSTREL_LAUNCHER_TAB", tab.c_str(), 1);
  if (!keys.empty()) ::setenv("OSTREL_LAUNCHER_KEYS", keys.c_str(), 1);
  s_frames = 0;
  launcher::setLauncherFrameObserver(&observe);
  std::string path = Environment::good;
  const bool result = launcher::runWindow(path);
  launcher::setLauncherFrameObserver(nullptr);
  for (const char* v : {"OSTREL_LAUNCHER_SHOT", "OSTREL_LAUNCHER_TAB", "OSTREL_LAUNCHER_KEYS"}) ::unsetenv(v);
  return result;
}

TEST(SoundTab, QuitKeepsTheVolumeAndPlayStoresIt) {
  port::audio::setVolumeSetting(80);
  s_setVolume = 35;
  EXPECT_FALSE(launch("3", "Escape", ""));
  EXPECT_EQ(port::audio::volumeSetting(), 80) << "Quit hands nothing over";
  EXPECT_TRUE(launch("3", "", shotIn("sound.bmp")));
  EXPECT_EQ(port::audio::volumeSetting(), 35) << "Play stores it";
  s_setVolume = -1;
}

TEST(LevelsTab, TheWindowOpensTheMenuAndTheConfirmation) {
  writeLevel("level-a", R"({"name":"Ледяной забег","mode":"bags"})");
  writeLevel("level-b", R"({"name":"Chapter","origin":"chapter","palette":"multiplayer_"})");
  launcher::s_openMenu.clear();
  ::setenv("OSTREL_LAUNCHER_LEVEL", "menu:level-b", 1);
  EXPECT_TRUE(launch("6", "", shotIn("levels-menu.bmp")));
  ::unsetenv("OSTREL_LAUNCHER_LEVEL");
  EXPECT_EQ(launcher::s_openMenu, "") << "the listed row took it";
  // The levels tab reads the variable once per run of the program; the command itself is direct.
  launcher::levelCommand("deleteconfirm:level-a");
  EXPECT_TRUE(launch("6", "", shotIn("levels-delete.bmp")));
  EXPECT_EQ(launcher::s_ask, 3) << "the question waits for an answer";
  launcher::s_ask = 0;
  launcher::s_askId.clear();
  fs::remove_all(launcher::levelsDir());
}

// Another program holds a level's lock: its export from the Levels tab waits on a worker while the
// window goes on drawing and says so; the file and its line come once the lock is free.
std::unique_ptr<testsupport::HeldElsewhere> s_held;
int s_exportWaitFrames = 0;
std::string s_exportWaitLine;
void exportHeld(launcher::WindowState& w) {
  // A frame each loop: the window would otherwise idle between events.
  SDL_Event tick{};
  tick.type = SDL_USEREVENT;
  SDL_PushEvent(&tick);
  ++s_frames;
  if (s_frames == 2) launcher::levelCommand("export:held");
  if (launcher::exportWaiting()) ++s_exportWaitFrames;
  if (s_frames == 30) {
    s_exportWaitLine = launcher::s_fileMessage;
    // The busy state as drawn: the export's line under the list.
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(w.renderer, &width, &height);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    if (SDL_RenderReadPixels(w.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), width * 4) == 0)
      port::gfx::writePNG(shotIn("levels-export-held.png"), width, height, pixels.data());
    s_held->letGo();
  }
  if ((s_frames > 30 && !launcher::exportWaiting()) || s_frames > 1000000) w.quit = true;
}

TEST(LevelsTab, AnExportOfALevelHeldElsewhereKeepsTheWindowDrawing) {
  writeLevel("held", R"({"name":"Held","origin":"empty","palette":"chapter_01"})");
  writeText(launcher::levelsDir() + "/held/level.bin", "map");
  const std::string file = port::files::dataDir() + "/exports/held.cvlevel";
  fs::remove(file);
  s_held = std::make_unique<testsupport::HeldElsewhere>(launcher::levelsDir() + "/held");
  ASSERT_GT(s_held->pid, 0);
  const auto wait = launcher::setLevelLockWait(std::chrono::seconds(60));
  ::setenv("OSTREL_LAUNCHER_TAB", "6", 1);
  s_frames = s_exportWaitFrames = 0;
  launcher::setLauncherFrameObserver(&exportHeld);
  std::string path = Environment::good;
  launcher::runWindow(path);
  launcher::setLauncherFrameObserver(nullptr);
  ::unsetenv("OSTREL_LAUNCHER_TAB");
  launcher::setLevelLockWait(wait);
  s_held.reset();
  EXPECT_GE(s_exportWaitFrames, 25) << "frames drawn while the export waited";
  EXPECT_NE(s_exportWaitLine.find("held"), std::string::npos) << s_exportWaitLine;
  EXPECT_NE(
      s_exportWaitLine.find(launcher::s_russian.load() ? "ждём, пока уровень занят другой программой"
                                                       : "waiting while another program holds the level"),
      std::string::npos)
      << s_exportWaitLine;
  EXPECT_TRUE(fs::exists(file)) << launcher::s_fileMessage;
  EXPECT_NE(launcher::s_fileMessage.find(file), std::string::npos) << launcher::s_fileMessage;
  launcher::s_fileMessage.clear();
  fs::remove_all(launcher::levelsDir());
}

// A SIGTERM while the export waits ends the launcher at once, not when the wait is up.
TEST(LevelsTab, EndsOnSigtermWhileAnExportWaits) {
  writeLevel("held", R"({"name":"Held","origin":"empty","palette":"chapter_01"})");
  writeText(launcher::levelsDir() + "/held/level.bin", "map");
  testsupport::HeldElsewhere held(launcher::levelsDir() + "/held");
  ASSERT_GT(held.pid, 0);
  int drawing[2];
  ASSERT_EQ(::pipe(drawing), 0);
  std::fflush(nullptr);
  const pid_t child = testsupport::forkChild();
  if (child == 0) {
    ::close(drawing[0]);
    static int s_pipe = drawing[1];
    launcher::setLevelLockWait(std::chrono::hours(1));
    ::setenv("OSTREL_LAUNCHER_TAB", "6", 1);
    launcher::setLauncherFrameObserver([](launcher::WindowState&) {
      SDL_Event tick{};
      tick.type = SDL_USEREVENT;
      SDL_PushEvent(&tick);
      if (++s_frames == 2) launcher::levelCommand("export:held");
      if (s_frames == 20 && launcher::exportWaiting()) (void)!::write(s_pipe, "y", 1);
    });
    s_frames = 0;
    std::string path = Environment::good;
    launcher::runWindow(path);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  ::close(drawing[1]);
  bool drawn = false;
  const int status = testsupport::sigtermOnceDrawing(child, drawing[0], &drawn);
  EXPECT_TRUE(drawn) << "twenty frames drawn while the export waited";
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  held.letGo();
  fs::remove_all(launcher::levelsDir());
}

TEST(GameTab, PagesAreShot) {
  settings::set("music", "on");
  settings::set("music_folder", Environment::copies->path());
  port::platform::setPlatformerModeSetting(true);
  for (const char* tab : {"0", "2", "3", "6"}) {
    const std::string shot = shotIn(std::string("tabs") + tab + ".bmp");
    std::remove(shot.c_str());
    EXPECT_TRUE(launch(tab, "", shot));
    SDL_Surface* s = SDL_LoadBMP(shot.c_str());
    ASSERT_NE(s, nullptr) << tab;
    SDL_FreeSurface(s);
  }
  settings::erase("music");
  settings::erase("music_folder");
  port::platform::setPlatformerModeSetting(false);
}

}  // namespace
