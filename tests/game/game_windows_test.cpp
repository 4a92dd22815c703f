// The game's own windows on a synthetic game copy, drawn by the GL ES 2.0 Graphics into an offscreen
// framebuffer of Mesa: the options windows (tutorial box, sound sliders, the language carousel), the
// about menu and the about and help windows, the achievement rows and banner, the unlockables
// gallery, and the loading pages read from synthetic files.
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "apple/objc/MainThread.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "apple/uikittext/SavedPictures.h"
#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/QuadManager.h"
#include "game/Scene.h"
#include "game/TextManager.h"
#include "game/ui/AboutWindows.h"
#include "game/ui/ChallengeWindows.h"
#include "game/ui/LeaderboardWindow.h"
#include "game/ui/AchievementWindow.h"
#include "game/ui/LoadingScreen.h"
#include "game/ui/OptionsWindows.h"
#include "game/ui/TextEntryWindows.h"
#include "game/ui/UnlockableWindow.h"
#include "game/ui/WindowStore.h"
#include "gfx/glstate/GLES.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/HostView.h"
#include "runtime/display/Image.h"
#include "runtime/display/TextField.h"
#include "runtime/file/File.h"
#include "runtime/stream/ByteArrayStream.h"
#include "runtime/stream/DataStream.h"
#include "scene3d/ShaderSupport.h"
#include "support/files/Files.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/gameclient/GameClient.h"
#include "support/gamewindow/WindowWorld.h"
#include "support/glwindow/GLContext.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace {

constexpr unsigned FACE = 0xFF2060D0, FRAME = 0xFFF0E6C8, TRACK = 0xFF404040, THUMB = 0xFFC0C0C0, KNOB = 0xFFFF8000,
                   ARROW = 0xFF20C040, ARROW_OFF = 0xFF808080, QUIET = 0xFF30A0A0, LOUD = 0xFFA030A0,
                   OPEN = 0xFF909090, DONE = 0xFF00C000, LOCK = 0xFF603020, WIDE = 0xFFE04040, TALL = 0xFF4040E0,
                   OTHER = 0xFFE0E040;

const char* kHelp =
    "Run along the rooftops and keep going. Swipe up to jump over gaps, swipe down to slide under bars, and "
    "tilt to lean along beams. Bags are hidden along every chapter: find them all to unlock the speed runs. "
    "The police follow you from the second chapter on; keep moving and they cannot catch you. Checkpoints keep "
    "your progress when you fall. ";

std::vector<std::string> pool1(bool russian) {
  std::vector<std::string> p(400, "");
  auto set = [&](int id, const char* en, const char* ru) { p[static_cast<size_t>(id - 2048)] = russian ? ru : en; };
  set(2049, "About", "Ob igre");
  set(2050, "Skyrend was made by a small team.", "Skyrend sdelala komanda.");
  set(2051, "Help", "Pomosch");
  std::string help;
  for (int i = 0; i < 6; ++i) help += kHelp;
  set(2052, help.c_str(), help.c_str());
  set(2053, "Yes", "Da");
  set(2054, "No", "Net");
  set(2078, "Options", "Nastroiki");
  set(2082, "Game", "Igra");
  set(2083, "Extras", "Dopolnitelno");
  set(2085, "Achievements", "Dostizheniya");
  set(2094, "Ok", "Ladno");
  set(2095, "Close", "Zakryt");
  set(2158, "Badge", "Znachok");
  set(2159, "Done", "Gotovo");
  set(2263, "Sound", "Zvuk");
  set(2264, "Music", "Muzyka");
  set(2265, "Effects", "Effekty");
  set(2303, "Tutorials", "Podskazki");
  set(2304, "Needs %s badges", "Nuzhno znachkov: %s");
  set(2305, "Unlockables", "Otkrytoe");
  set(2306, "Save", "Sokhranit");
  set(2307, "Language", "Yazyk");
  set(2311, "Credits", "Avtory");
  set(2312, "Legal", "Prava");
  set(2313, "Support", "Podderzhka");
  set(2096, "Time", "Vremya");
  set(2101, "Docks", "Doki");
  set(2102, "Rooftops", "Kryshi");
  set(2103, "Station", "Vokzal");
  set(2111, "Best", "Luchshee");
  set(2347, "Rank", "Mesto");
  set(2348, "Name", "Imya");
  set(2395, "Leaderboards", "Tablitsy");
  set(2411, "Tap a time to challenge it", "Nazhmite na vremya");
  set(2422, "The boards could not be loaded. Try again later.", "Ne udalos.");
  set(2341, "Post your time to the online board for this chapter?", "Otpravit vremya?");
  set(2346, "Please wait while the service answers.", "Podozhdite.");
  set(2349, "Challenge a friend", "Vyzov");
  set(2398, "Pick the friend to challenge", "Vyberite druga");
  set(2406, "%s more wait", "Eschyo %s");
  set(2407, "Do you take the challenge?", "Prinyat vyzov?");
  set(2408, "Accept", "Prinyat");
  set(2409, "Decline", "Otkazat");
  set(2410, "Decline all", "Otkazat vsem");
  set(2412, "Start this challenge?", "Nachat vyzov?");
  set(2344, "Choose the name the online boards show for your runs.", "Imya dlya tablits.");
  set(2396, "Extras", "Dopolnitelno");
  set(2397, "Needs %s badge", "Nuzhen %s znachok");
  set(2401, "Write a message for the player you challenge.", "Soobschenie dlya sopernika.");
  return p;
}

gamecopy::QuadTableSpec quadTable() {
  gamecopy::QuadTableSpec q;
  q.groups.resize(72);
  for (int g : {41, 51, 52, 53, 55, 57, 67, 69, 71}) q.groups[static_cast<size_t>(g)].visible = false;
  q.meshes.resize(150);
  for (auto& m : q.meshes) m.visible = false;
  auto mesh = [&](int id, int group, float w, float h, unsigned argb, int anchor = 9, bool visible = true,
                  int scope = 1) {
    auto& m = q.meshes[static_cast<size_t>(id)];
    m.group = group, m.layer = 2, m.w = w, m.h = h, m.argb = argb, m.anchor = anchor, m.visible = visible;
    m.scope = scope;
  };
  mesh(124, 53, 24, 24, KNOB, 0, false);
  mesh(126, 53, 20, 20, QUIET, 0, false);
  mesh(127, 53, 20, 20, LOUD, 0, false);
  mesh(129, 55, 40, 50, ARROW, 9, false);
  mesh(130, 55, 40, 50, ARROW, 9, false);
  mesh(131, 55, 40, 50, ARROW_OFF, 9, false);
  mesh(132, 55, 40, 50, ARROW_OFF, 9, false);
  mesh(133, 67, 16, 100, TRACK);
  mesh(134, 67, 16, 20, THUMB);
  mesh(136, 69, 180, 60, FACE);
  mesh(137, 71, 0, 0, FRAME);
  mesh(138, 51, 30, 30, 0xFFFFFFFF, 0);
  mesh(139, 52, 40, 40, 0xFFFFFF00, 0);
  mesh(147, 57, 24, 24, OPEN, 0, false, 2);
  mesh(148, 57, 24, 24, DONE, 0, false, 2);
  // The gallery: picture 0 (mesh 47) is landscape, picture 1 (mesh 46) portrait, the rest 400 x 300.
  for (int id = 45; id <= 64; ++id) mesh(id, 41, 400, 300, OTHER, 9, false);
  mesh(47, 41, 512, 256, WIDE, 9, false);
  mesh(46, 41, 256, 512, TALL, 9, false);
  mesh(65, 41, 200, 200, LOCK, 9, false);
  q.anims.resize(19);
  q.anims[15] = {{138, 4, {{0, 1.0f}, {300, 0.0f}}}};
  q.anims[16] = {{139, 5, {{0, 0.0f}, {1000, 360.0f}}}};
  q.anims[17] = {{137, 2, {{0, 0.0f}, {4096, 4096.0f}}}};
  q.anims[18] = {{137, 3, {{0, 0.0f}, {4096, 4096.0f}}}};
  return q;
}

// A PNG of one colour.
std::string png(int w, int h, unsigned rgb) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4)
    px[i] = static_cast<unsigned char>(rgb >> 16), px[i + 1] = static_cast<unsigned char>(rgb >> 8),
    px[i + 2] = static_cast<unsigned char>(rgb), px[i + 3] = 255;
  int n = 0;
  unsigned char* bytes = stbi_write_png_to_mem(px.data(), w * 4, w, h, 4, &n);
  std::string out(reinterpret_cast<char*>(bytes), static_cast<size_t>(n));
  STBIW_FREE(bytes);
  return out;
}

// The gallery's file: picture 0 needs 5 badges, picture 1 needs 6, picture 2 needs 1; a record with
// a picture index past the table is left out.
std::string unlockablesFile() {
  gamecopy::DataWriter f;
  f.i32(4);
  f.u16(0).u16(0).u16(0).i32(5);
  f.u16(1).u16(1).u16(0).i32(6);
  f.u16(25).u16(2).u16(0).i32(0);
  f.u16(2).u16(2).u16(0).i32(1);
  return f.bytes;
}

constexpr unsigned BACK_SHORT = 0x202080, PICTURE = 0x00FF00;

struct World : testsupport::WindowWorld {
  bool open() {
    return WindowWorld::open([this](gamecopy::GameCopy& copy) {
      copy.addFile("res/strings/en.lproj/text0.bin", gamecopy::stringPool({"English"}));
      copy.addFile("res/strings/en.lproj/text1.bin", gamecopy::stringPool(pool1(false)));
      copy.addFile("res/strings/ru.lproj/text0.bin", gamecopy::stringPool({"Russkii"}));
      copy.addFile("res/strings/ru.lproj/text1.bin", gamecopy::stringPool(pool1(true)));
      std::vector<std::pair<int, std::string>> fonts(30, {22, ""});
      fonts[16] = {34, ""};
      fonts[21] = {18, ""};
      copy.addFile("res/strings/fonts.bin", gamecopy::fontTable(fonts));
      copy.addFile("res/quads.bin", gamecopy::quadTable(quadTable()));
      copy.addFile("res/unlockables.bin", unlockablesFile());
      copy.addFile("res/" + gamecopy::resourceName(240), png(64, 32, 0x40C040));
      copy.addFile("res/" + gamecopy::resourceName(234), png(40, 40, PICTURE));  // the pages' picture
      // No background 236: the tall page goes without one.
      copy.addFile("res/" + gamecopy::resourceName(237), png(256, 512, BACK_SHORT));
      ::setenv("XDG_PICTURES_DIR", (tmp.path() + "/pictures").c_str(), 1);
    });
  }
};

World& world() {
  static World* w = [] {
    auto* w = new World;
    if (!w->open()) std::fprintf(stderr, "window test world did not open: %s\n", w->ctx.error.c_str());
    return w;
  }();
  return *w;
}

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

// The online service the challenge windows talk to, started once for the program.
class Service : public ::testing::Environment {
 public:
  void SetUp() override { svc = std::make_unique<testsupport::ServiceProcess>(); }
  void TearDown() override {
    svc.reset();
    EXPECT_TRUE(testsupport::idle());
  }
  static std::unique_ptr<testsupport::ServiceProcess> svc;
};
std::unique_ptr<testsupport::ServiceProcess> Service::svc;
testing::Environment* const kService = testing::AddGlobalTestEnvironment(new Service);
testsupport::ServiceProcess& svc() { return *Service::svc; }

std::string text(midp::String* s) { return s ? gameStringUtf8(s) : std::string("(null)"); }

std::string shotPath(const char* name) { return testsupport::shotPath(name); }

struct GameWindows : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(world().calibrated) << "the copy, the engine or GL did not open";
    // A window an earlier test left waiting for its answer is closed: each test opens its own.
    while (UI::Window* left = store()->topmostOpenWindow()) left->close(0);
    for (int i = 0; i < 40; ++i) store()->update(16);  // earlier bursts and closes are over
    store()->clearWindowResult();
    world().engine->getTextManager()->setCurrentLanguage(world().en);
    resetGameHooks();
    UI::SoundOptions::setOtherAudioQuery(+[] { return false; });
  }
  void TearDown() override { UI::SoundOptions::setOtherAudioQuery(nullptr); }
  static AppEngine* engine() { return world().engine; }
  static UI::WindowStore* store() { return engine()->getWindowStore(); }
  static int rgb(unsigned argb) { return static_cast<int>(argb & 0xFFFFFF); }
  static void tap(int x, int y, int dt = 16) {
    store()->pointerPressed(x, y, 0);
    store()->pointerReleased(x, y, 0);
    store()->update(dt);
  }
  template <class T>
  static T* open(int kind) {
    auto* w = dynamic_cast<T*>(store()->createWindow(kind, 0, 0, 0, 0));
    store()->update(16);
    return w;
  }
};

std::string readSave(const char* name) {
  midp::ReferenceCountedPointer<midp::String> path(midp::File::getDocumentsFilename(newGameString(name)));
  std::ifstream in(gameStringUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- options

TEST_F(GameWindows, TheTutorialBoxSavesOnEveryToggleBeforeTheWindowCloses) {
  engine()->setTutorialBoxes(true);
  engine()->getSoundManager()->setVolumeMusic(1.0f);
  engine()->getSoundManager()->setVolumeSFX(1.0f);
  auto* w = open<UI::GameOptions>(UI::WindowStore::GAME_OPTIONS);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(text(w->getTitle()), "GAME");
  EXPECT_EQ(text(w->getSubtitle()), "OPTIONS");
  UI::BorderedElement& f = w->getFrame();
  EXPECT_EQ(f.getX(), 190);
  EXPECT_EQ(f.getY(), 291);
  EXPECT_EQ(f.getWidth(), 644);
  EXPECT_EQ(f.getHeight(), 185);
  UI::CheckBox& box = w->getCheckBox();
  EXPECT_EQ(box.getX(), 440);
  EXPECT_EQ(box.getY(), 291 + (185 - 31) / 2);
  EXPECT_TRUE(box.getChecked());
  for (bool want : {false, true, false}) {
    midp::ReferenceCountedPointer<midp::String> path(midp::File::getDocumentsFilename(newGameString("gamesett")));
    std::filesystem::remove(gameStringUtf8(path));
    tap(box.getX() + 10, box.getY() + 10);
    EXPECT_EQ(box.getChecked(), want);
    EXPECT_EQ(engine()->getTutorialBoxes(), want);
    // Version 2: the boxes flag, then the music and effects levels (big-endian floats, here 1 and 1).
    EXPECT_EQ(readSave("gamesett"), std::string("\x02") + (want ? '\x01' : '\x00') +
                                        std::string("\x3F\x80\x00\x00\x3F\x80\x00\x00", 8))
        << "written at once";
    EXPECT_FALSE(readSave("gameoptions").empty());
    EXPECT_TRUE(store()->contains(w)) << "still open";
  }
  tap(500, 100);
  EXPECT_FALSE(box.getChecked()) << "a tap elsewhere changes nothing";
  tap(w->getCloseButton().getX() + 20, w->getCloseButton().getY() + 20);
  EXPECT_EQ(store()->getWindowResult(), 1);
  engine()->setTutorialBoxes(true);
}

TEST_F(GameWindows, TheSoundWindowParksTheMusicSliderWhileOtherAudioPlays) {
  engine()->getSoundManager()->setVolumeMusic(0.25f);
  engine()->getSoundManager()->setVolumeSFX(0.75f);
  struct Row {
    bool other;
    int musicX, musicY, effectsY;
  } const rows[] = {{false, 370, 384 - 57, 384 + 17}, {true, -500, -500, 384 - 20}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.other ? "other audio" : "own sound");
    UI::SoundOptions::setOtherAudioQuery(r.other ? +[] { return true; } : +[] { return false; });
    UI::SoundOptions w;
    EXPECT_EQ(w.getFrame().getX(), 110);
    EXPECT_EQ(w.getFrame().getY(), 220);
    EXPECT_EQ(w.getFrame().getWidth(), 1024 - 220);
    EXPECT_EQ(w.getFrame().getHeight(), 768 - 440);
    EXPECT_EQ(w.getMusicSlider().getX(), r.musicX);
    EXPECT_EQ(w.getMusicSlider().getY(), r.musicY);
    EXPECT_EQ(w.getEffectsSlider().getX(), 370);
    EXPECT_EQ(w.getEffectsSlider().getY(), r.effectsY);
    EXPECT_EQ(w.getMusicSlider().getWidth(), 355);
    EXPECT_FLOAT_EQ(w.getMusicLevel(), 0.25f);
    EXPECT_FLOAT_EQ(w.getEffectsLevel(), 0.75f);
  }
}

TEST_F(GameWindows, OnlyTheFirstFingerDrivesASliderAndOnlyInsideIt) {
  UI::SoundOptions w;
  UI::HorizontalSliderElement& fx = w.getEffectsSlider();
  const int y = fx.getY() + 20;
  const float before = w.getEffectsLevel();
  EXPECT_FALSE(w.pointerPressed(370 + 100, y, 1)) << "a second finger";
  EXPECT_FALSE(w.pointerDragged(370 + 200, y, 1));
  EXPECT_FALSE(w.pointerReleased(370 + 200, y, 1));
  EXPECT_FLOAT_EQ(w.getEffectsLevel(), before);
  EXPECT_TRUE(w.pointerPressed(370 + 71, y, 0));
  EXPECT_FLOAT_EQ(w.getEffectsLevel(), 71.0f / 355.0f);
  EXPECT_TRUE(w.pointerDragged(370 + 142, y, 0));
  EXPECT_FLOAT_EQ(w.getEffectsLevel(), 142.0f / 355.0f);
  EXPECT_FALSE(w.pointerDragged(370 + 300, y + 60, 0)) << "off the slider";
  EXPECT_FLOAT_EQ(w.getEffectsLevel(), 142.0f / 355.0f);
  EXPECT_FALSE(w.pointerPressed(100, 100, 0)) << "no slider there";
  UI::HorizontalSliderElement& music = w.getMusicSlider();
  EXPECT_TRUE(w.pointerReleased(370 + 355 / 2, music.getY() + 20, 0));
  EXPECT_NEAR(w.getMusicLevel(), 0.5f, 0.01f);
}

std::string s_locale;
int s_reports = 0;

TEST_F(GameWindows, TheLanguageCarouselSwitchesLiveAndClosingReportsTheLocale) {
  DesktopHooks h;
  h.languageChanged = [](midp::String* locale) {
    s_locale = text(locale);
    ++s_reports;
  };
  registerGameHooks(h);
  TextManager* t = engine()->getTextManager();
  ASSERT_EQ(t->getLanguageCount(), 2);
  s_reports = 0;
  // Closed without turning: the current locale is reported all the same.
  auto* w = open<UI::LanguageWindow>(UI::WindowStore::LANGUAGE);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(text(w->getTitle()), "LANGUAGE");
  EXPECT_EQ(w->getPanel().getItemCount(), 2);
  EXPECT_EQ(w->getPanel().getNotchWidth(), 270);
  EXPECT_EQ(w->getPanel().getX(), (1024 - 330) / 2);
  EXPECT_EQ(w->getLeftArrow().getX(), 146);
  EXPECT_EQ(w->getRightArrow().getX(), 110 + 804 - 36 - 40);
  EXPECT_EQ(w->getLeftArrow().getY(), 290 + (180 - 50) / 2);
  tap(w->getCloseButton().getX() + 20, w->getCloseButton().getY() + 20);
  EXPECT_EQ(s_reports, 1);
  EXPECT_EQ(s_locale, text(t->getCurrentLocale()));
  EXPECT_EQ(t->getCurrentLanguage(), world().en);

  // A release on the right arrow, with no press before it, turns the carousel; the title follows.
  w = open<UI::LanguageWindow>(UI::WindowStore::LANGUAGE);
  UI::RightArrowButton& right = w->getRightArrow();
  store()->pointerReleased(right.getX() + 20, right.getY() + 25, 0);
  for (int i = 0; i < 120 && t->getCurrentLanguage() == world().en; ++i) store()->update(16);
  EXPECT_EQ(t->getCurrentLanguage(), world().ru);
  EXPECT_EQ(w->getChosenLanguage(), world().ru);
  EXPECT_EQ(text(w->getTitle()), "YAZYK") << "the window's own title, while it is open";
  EXPECT_EQ(s_reports, 1) << "nothing reported before it closes";
  tap(w->getCloseButton().getX() + 20, w->getCloseButton().getY() + 20);
  EXPECT_EQ(s_reports, 2);
  EXPECT_EQ(s_locale, text(t->getCurrentLocale()));
  EXPECT_NE(s_locale, "");
}

// ---- about and help

TEST_F(GameWindows, TheAboutCarouselChoosesOnATapAndNeverAfterADrag) {
  engine()->changeScene(Scene::SCENE_MENU);
  engine()->runLoop(16);
  SceneMenu* menu = engine()->getSceneMenu();
  ASSERT_NE(menu, nullptr);
  menu->stateTransition(SceneMenu::MENU_STATE_MAIN);
  auto* w = open<UI::AboutMenu>(UI::WindowStore::ABOUT_MENU);
  ASSERT_NE(w, nullptr);
  UI::AboutMenuPanel& panel = w->getPanel();
  EXPECT_EQ(panel.getX(), 247);
  EXPECT_EQ(panel.getY(), 312);
  EXPECT_EQ(w->getLeftArrow().getX(), 146);
  EXPECT_EQ(w->getRightArrow().getX(), 110 + 804 - 40 - 36);
  EXPECT_EQ(w->getLeftArrow().getY(), 312 + (80 - 50) / 2);
  store()->update(16);
  // A drag on the carousel, released on it: nothing chosen.
  store()->pointerPressed(500, 350, 0);
  store()->pointerDragged(450, 350, 0);
  store()->pointerDragged(400, 350, 0);
  store()->pointerReleased(400, 350, 0);
  store()->update(16);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_MAIN);
  EXPECT_FALSE(w->isHidden());
  for (int i = 0; i < 200; ++i) store()->update(16);
  ASSERT_EQ(panel.getSelectedNotch(), 0) << "it settles back on the first entry";
  // The right arrow moves it without a press; a tap then picks the centred entry.
  UI::RightArrowButton& right = w->getRightArrow();
  store()->pointerReleased(right.getX() + 20, right.getY() + 25, 0);
  for (int i = 0; i < 200; ++i) store()->update(16);
  EXPECT_EQ(panel.getSelectedNotch(), 1);
  tap(panel.getX() + 30, 350);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_ABOUT_23) << "the centred entry, wherever the tap was";
  EXPECT_TRUE(w->isHidden());
  // Hidden, it ignores everything and stays in the store.
  EXPECT_FALSE(w->pointerPressed(500, 350, 0));
  EXPECT_FALSE(w->pointerReleased(right.getX() + 20, right.getY() + 25, 0));
  EXPECT_EQ(panel.getTargetNotch(), -1);
  EXPECT_TRUE(store()->contains(w));
  // A fresh one: a plain tap chooses the first entry.
  auto* first = open<UI::AboutMenu>(UI::WindowStore::ABOUT_MENU);
  store()->update(16);
  tap(500, 350);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_ABOUT_14);
  store()->remove(w);
  store()->remove(first);
  delete w;
  delete first;
  // The menu scene's own ribbon quads would show in the later tests' pictures.
  engine()->getQuadManager()->clearMeshes();
}

TEST_F(GameWindows, HelpScrollsByDraggingAndByItsScrollBar) {
  auto* help = open<UI::HelpWindow>(UI::WindowStore::HELP);
  ASSERT_NE(help, nullptr);
  UI::Window* inner = help->getInner();
  EXPECT_EQ(inner->getX(), 110);
  EXPECT_EQ(inner->getY(), 149);
  EXPECT_EQ(inner->getWidth(), 804);
  EXPECT_EQ(inner->getHeight(), 470);
  EXPECT_EQ(help->getFrame().getY(), 149);
  auto* item = dynamic_cast<UI::HelpText*>(inner->getElement(0));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->getWidth(), 784 - 21);
  EXPECT_GT(item->getHeight() + 5, 450);
  ASSERT_NE(inner->getVerticalBar(), nullptr);
  // A touch drag scrolls the text.
  store()->pointerPressed(500, 500, 0);
  store()->pointerDragged(500, 400, 0);
  store()->pointerReleased(500, 400, 0);
  store()->update(16);
  EXPECT_EQ(inner->getClientOffsetY(), -100);
  // A mouse click low on the scroll track jumps there.
  InputHooks h;
  h.pointerMouse = [] { return true; };
  registerGameHooks(h);
  UI::VerticalScrollBar* bar = inner->getVerticalBar();
  const int trackX = inner->getX() + inner->getMarginX() + bar->getX() + 8;
  const int trackY = inner->getY() + inner->getMarginY() + bar->getHeight() - 10;
  store()->pointerPressed(trackX, trackY, 0);
  store()->pointerReleased(trackX, trackY, 0);
  store()->update(16);
  EXPECT_LT(inner->getClientOffsetY(), -inner->getClientMaxY() * 3 / 4);
  resetGameHooks();
  // The about window: the engine's about text in the same frame.
  engine()->initAboutString();
  UI::AboutWindow about;
  auto* aboutText = dynamic_cast<UI::AboutText*>(about.getInner()->getElement(0));
  ASSERT_NE(aboutText, nullptr);
  EXPECT_EQ(aboutText->getText().getNumWrappedLines(), 1);
  EXPECT_EQ(about.getInner()->getVerticalBar(), nullptr) << "a short text needs no bar";
  // forwardToPanel: true inside whatever the panel answers, false and nothing called outside.
  EXPECT_TRUE(UI::forwardToPanel(about.getInner(), 500, 300, 0, &UI::Window::pointerPressed));
  EXPECT_FALSE(UI::forwardToPanel(about.getInner(), 50, 50, 0, &UI::Window::pointerPressed));
  tap(help->getCloseButton().getX() + 20, help->getCloseButton().getY() + 20);
  EXPECT_EQ(store()->getWindowResult(), 1);
}

// ---- achievements

void setAchievements(std::vector<std::pair<std::string, std::string>> const& rows, std::vector<int> const& done) {
  AchievementData* data = AppEngine::getAchievementData();
  data->setAchievementNum(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    Achievement* a = data->getAchievement(static_cast<int>(i));
    a->getNameStringBuffer()->setLength(0);
    a->getDescriptionStringBuffer()->setLength(0);
    a->getNameStringBuffer()->append(rows[i].first.c_str());
    a->getDescriptionStringBuffer()->append(rows[i].second.c_str());
  }
  for (int i : done) data->registerAchievementComplete(i);
}

const std::vector<std::pair<std::string, std::string>> kAchievements = {
    {"First steps", "Finish the first chapter."},
    {"Bag hunter", "Find every bag in every chapter of the story, including the ones hidden on the highest roofs "
                   "and under the bridges, and bring them all home before the police catch up with you."},
    {"Untouchable", "Finish a chapter without being caught."},
    {"Speed demon", "Beat every three-star time."},
    {"Marathon", "Run ten kilometres in total."},
    {"Night owl", "Play after midnight."},
};

TEST_F(GameWindows, AchievementRowsStackByTheirWrappedHeights) {
  setAchievements(kAchievements, {0, 3});
  auto* w = open<UI::AchievementWindow>(UI::WindowStore::ACHIEVEMENTS);
  ASSERT_NE(w, nullptr);
  UI::AchievementsList& list = w->getList();
  EXPECT_EQ(list.getX(), 96);
  EXPECT_EQ(list.getY(), 144 + 50);
  EXPECT_EQ(list.getWidth(), 1024 - 192);
  EXPECT_EQ(list.getHeight(), 398);
  EXPECT_EQ(list.getMarginX(), 0);
  EXPECT_EQ(list.getClientY(), list.getY());
  EXPECT_EQ(w->getFrame().getX(), 80);
  EXPECT_EQ(w->getFrame().getY(), 144);
  EXPECT_EQ(w->getFrame().getWidth(), 864);
  EXPECT_EQ(w->getFrame().getHeight(), 480);
  ASSERT_EQ(list.getElementCount(), 6);
  TextManager* t = engine()->getTextManager();
  const int l20 = t->getLineHeight(20), l21 = t->getLineHeight(21);
  int y = 0;
  bool sawThree = false;
  for (int i = 0; i < 6; ++i) {
    auto* row = dynamic_cast<UI::AchievementItem*>(list.getElement(i));
    ASSERT_NE(row, nullptr);
    const int lines = row->getDescription().getNumWrappedLines();
    sawThree = sawThree || lines == 3;
    EXPECT_EQ(row->getHeight(), l20 + lines * l21 + 6) << i;
    EXPECT_EQ(row->getY(), y) << i;
    EXPECT_EQ(row->getX(), 2);
    EXPECT_EQ(row->getWidth(), 747);
    EXPECT_EQ(text(row->getName()), kAchievements[static_cast<size_t>(i)].first);
    y += row->getHeight() + 16;
  }
  EXPECT_TRUE(sawThree) << "the long description wraps to three lines in 646 pixels";
  ASSERT_NE(list.getVerticalBar(), nullptr) << "six rows are taller than the list";
  // A press outside the list reaches only the close button; a drag inside scrolls the rows.
  EXPECT_FALSE(w->pointerPressed(40, 40, 0));
  EXPECT_FALSE(w->pointerPressed(w->getCloseButton().getX() + 20, w->getCloseButton().getY() + 20, 0));
  EXPECT_TRUE(w->getCloseButton().isPressed());
  w->getCloseButton().unpress();
  store()->pointerPressed(500, 500, 0);
  store()->pointerDragged(500, 460, 0);
  store()->pointerReleased(500, 460, 0);
  store()->update(16);
  ASSERT_GT(list.getClientMaxY(), 0);
  EXPECT_EQ(list.getClientOffsetY(), -std::min(40, list.getClientMaxY()));
  list.setClientOffsetY(0);
  tap(w->getCloseButton().getX() + 20, w->getCloseButton().getY() + 20);
  EXPECT_EQ(store()->getWindowResult(), 1);
}

// Three achievements completed in one frame: each 1 s in, 2 s held, 1 s out, 500 ms apart, in order.
TEST_F(GameWindows, TheBannerShowsQueuedAchievementsOneAfterAnother) {
  setAchievements(kAchievements, {});
  UI::AchievementNotification banner;
  EXPECT_EQ(banner.getState(), UI::AchievementNotification::IDLE);
  banner.update(25);
  EXPECT_EQ(banner.getState(), UI::AchievementNotification::IDLE) << "nothing queued";
  EXPECT_EQ(banner.getY(), 768) << "just below the screen";
  AchievementData* data = AppEngine::getAchievementData();
  for (int i : {2, 0, 4}) banner.addAchievement(data->getAchievement(i));
  banner.addAchievement(nullptr);
  EXPECT_EQ(banner.getQueue().size(), 3u);
  struct Change {
    int ms, state;
  };
  std::vector<Change> changes;
  std::vector<std::string> titles;
  std::vector<float> alphaAtHalfHold;
  int state = banner.getState(), holdStart = 0;
  const int dt = 25;
  for (int ms = dt; ms <= 15000; ms += dt) {
    banner.update(dt);
    if (banner.getState() != state) {
      state = banner.getState();
      changes.push_back({ms, state});
      if (state == UI::AchievementNotification::SLIDE_IN) titles.push_back(text(banner.getTitle()));
      if (state == UI::AchievementNotification::HOLD) holdStart = ms;
    }
    if (state == UI::AchievementNotification::HOLD && ms == holdStart + 500) alphaAtHalfHold.push_back(banner.getTickAlpha());
    if (state == UI::AchievementNotification::SLIDE_IN || state == UI::AchievementNotification::SLIDE_OUT) {
      EXPECT_EQ(banner.getY(), static_cast<int>(768.0f - banner.getOffset()));
    }
    EXPECT_EQ(banner.getX() + banner.getWidth(), 1024 - 20);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Untouchable", "First steps", "Marathon"}));
  ASSERT_EQ(changes.size(), 15u) << "five changes per banner";
  // Start, in, hold, out, idle: the slides take 1000 ms at 40 pixels a second (a frame either way
  // for the float steps), the hold 2000 ms, and 500 ms of idle comes between two banners.
  for (size_t b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    Change const* c = &changes[b * 5];
    EXPECT_EQ(c[0].state, 0);
    EXPECT_EQ(c[1].state, 1);
    EXPECT_EQ(c[2].state, 2);
    EXPECT_EQ(c[3].state, 3);
    EXPECT_EQ(c[4].state, 4);
    EXPECT_EQ(c[1].ms - c[0].ms, dt) << "one frame to take the next";
    EXPECT_NEAR(c[2].ms - c[1].ms, 1000, dt);
    EXPECT_EQ(c[3].ms - c[2].ms, 2000);
    EXPECT_NEAR(c[4].ms - c[3].ms, 1000, dt);
    if (b > 0) {
      EXPECT_EQ(c[0].ms - changes[b * 5 - 1].ms, 500) << "the gap";
    }
  }
  for (float a : alphaAtHalfHold) EXPECT_NEAR(a, 0.5f, 0.01f) << "the tick fades in over the first second";
  EXPECT_TRUE(banner.getQueue().empty());
  EXPECT_EQ(banner.getState(), UI::AchievementNotification::IDLE);
  EXPECT_EQ(banner.getY(), 768);
  // A very long name widens the banner to its width plus 85, keeping 20 pixels to the right.
  std::string longName(60, 'W');
  data->getAchievement(5)->getNameStringBuffer()->append(longName.c_str());
  banner.addAchievement(data->getAchievement(5));
  banner.update(dt);
  banner.update(dt);
  midp::ReferenceCountedPointer<midp::String> name(data->getAchievement(5)->getNameStringBuffer()->toString());
  EXPECT_EQ(banner.getWidth(), engine()->getTextManager()->getStringWidth(name, 20) + 85);
  EXPECT_EQ(banner.getX(), 1024 - 20 - banner.getWidth());
}

// The window with its rows and the banner over it, drawn for real and kept as a picture.
TEST_F(GameWindows, TheAchievementWindowAndBannerDrawAndAreKeptAsAScreenshot) {
  setAchievements(kAchievements, {0, 3});
  World& wd = world();
  auto* w = open<UI::AchievementWindow>(UI::WindowStore::ACHIEVEMENTS);
  ASSERT_NE(w, nullptr);
  engine()->notifyAchievementComplete(AppEngine::getAchievementData()->getAchievement(3));
  UI::AchievementNotification* banner = engine()->getAchievementNotification();
  for (int i = 0; i < 200 && banner->getState() != UI::AchievementNotification::HOLD; ++i) banner->update(25);
  for (int i = 0; i < 60; ++i) banner->update(25);  // the tick fully in
  wd.clear();
  store()->render(wd.g());
  banner->render(wd.g(), 0, 0);
  wd.read();
  EXPECT_TRUE(wd.screenshot(shotPath("achievement_window.png")));
  auto* row0 = dynamic_cast<UI::AchievementItem*>(w->getList().getElement(0));
  auto* row1 = dynamic_cast<UI::AchievementItem*>(w->getList().getElement(1));
  const int x0 = w->getList().getClientX() + 2, y0 = w->getList().getClientY() + row0->getY();
  EXPECT_EQ(wd.at(x0 + 660, y0 + 3), 0xFFFFFF) << "the row's white fill";
  EXPECT_EQ(wd.at(x0 + 713, y0 + row0->getHeight() / 2), rgb(DONE)) << "completed: the tick";
  EXPECT_EQ(wd.at(x0 + 713, y0 + row1->getY() + row1->getHeight() / 2), rgb(OPEN)) << "open: the other icon";
  EXPECT_EQ(wd.at(banner->getX() + 15, banner->getY() + 20), rgb(DONE)) << "the banner's tick, opaque";
  EXPECT_EQ(wd.at(banner->getX() + 3, banner->getY() + 3), rgb(FRAME)) << "the banner's frame";
  tap(w->getCloseButton().getX() + 20, w->getCloseButton().getY() + 20);
}

TEST_F(GameWindows, OptionsWindowsDrawAndAreKeptAsScreenshots) {
  World& wd = world();
  UI::SoundOptions::setOtherAudioQuery(+[] { return true; });
  auto* sound = open<UI::SoundOptions>(UI::WindowStore::SOUND_OPTIONS);
  ASSERT_NE(sound, nullptr);
  wd.clear();
  store()->render(wd.g());
  wd.read();
  EXPECT_TRUE(wd.screenshot(shotPath("sound_options_other_audio.png")));
  const int ey = sound->getEffectsSlider().getY() + 20;
  EXPECT_EQ(wd.at(370 - 24 - 10, ey), rgb(QUIET)) << "the quiet end's icon";
  EXPECT_EQ(wd.at(370 + 355 + 24 + 10, ey), rgb(LOUD)) << "the loud end's icon";
  EXPECT_EQ(wd.at(370 + 100, ey), 0x7398b3) << "the effects slider's line";
  EXPECT_EQ(wd.at(370 + 250, 384 - 57 + 20), rgb(FRAME)) << "no music slider where it would be";
  tap(sound->getCloseButton().getX() + 20, sound->getCloseButton().getY() + 20);
  UI::SoundOptions::setOtherAudioQuery(+[] { return false; });
  auto* both = open<UI::SoundOptions>(UI::WindowStore::SOUND_OPTIONS);
  wd.clear();
  store()->render(wd.g());
  wd.read();
  EXPECT_TRUE(wd.screenshot(shotPath("sound_options.png")));
  EXPECT_EQ(wd.at(370 + 250, 384 - 57 + 20), 0x7398b3) << "the music slider's line";
  tap(both->getCloseButton().getX() + 20, both->getCloseButton().getY() + 20);
  engine()->setTutorialBoxes(true);
  auto* game = open<UI::GameOptions>(UI::WindowStore::GAME_OPTIONS);
  wd.clear();
  store()->render(wd.g());
  wd.read();
  EXPECT_TRUE(wd.screenshot(shotPath("game_options.png")));
  UI::CheckBox& box = game->getCheckBox();
  EXPECT_EQ(wd.at(box.getX() + 15, box.getY() + 15), 0xFF0000) << "the checked box's mark";
  tap(game->getCloseButton().getX() + 20, game->getCloseButton().getY() + 20);
  auto* lang = open<UI::LanguageWindow>(UI::WindowStore::LANGUAGE);
  wd.clear();
  store()->render(wd.g());
  wd.read();
  EXPECT_TRUE(wd.screenshot(shotPath("language_window.png")));
  EXPECT_EQ(wd.at(lang->getLeftArrow().getX() + 20, lang->getLeftArrow().getY() + 25), rgb(ARROW));
  tap(lang->getCloseButton().getX() + 20, lang->getCloseButton().getY() + 20);
}

// ---- unlockables

int savedPictures() {
  std::error_code ec;
  int n = 0;
  for (auto const& e : std::filesystem::directory_iterator(port::uikit::picturesFolder(), ec)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

TEST_F(GameWindows, PicturesUnlockByBadgesAndZoomToSaveOncePerZoom) {
  std::vector<std::pair<std::string, std::string>> ten(10, {"a", "b"});
  setAchievements(ten, {0, 1, 2, 3, 4});
  auto* w = open<UI::UnlockableWindow>(UI::WindowStore::UNLOCKABLES);
  ASSERT_NE(w, nullptr);
  UI::UnlockablePanel& panel = w->getPanel();
  ASSERT_EQ(panel.getItemCount(), 3) << "the record past the tables is left out";
  EXPECT_EQ(w->getFrame().getX(), 50);
  EXPECT_EQ(w->getFrame().getY(), 192);
  EXPECT_EQ(panel.getX(), 180);
  EXPECT_EQ(panel.getY(), 222);
  EXPECT_EQ(w->getSaveButton().getX(), w->getCloseButton().getX() - 5 - w->getSaveButton().getWidth());
  EXPECT_EQ(w->getLeftArrow().getX(), 50 + (130 - 40) / 2);
  EXPECT_EQ(w->getRightArrow().getX(), 1024 - 40 - 95);
  EXPECT_EQ(w->getLeftArrow().getY(), 222 + (320 - 50) / 2);
  // Five badges: 5 unlocks, 6 does not; the lock text counts the badges.
  struct Row {
    int item, badges;
    bool unlocked;
    int quad, thumbW, thumbH;
    const char* locked;
  } const rows[] = {
      {0, 5, true, 47, 256, 128, "Needs 5 badges"},
      {1, 6, false, 65, 96, 192, "Needs 6 badges"},
      {2, 1, true, 61, 256, 192, "Needs 1 badge"},
  };
  std::vector<UI::UnlockableItem*> items;
  for (int i = 0; i < 3; ++i) {
    panel.setTargetNotch(i);
    for (int k = 0; k < 200; ++k) store()->update(16);
    items.push_back(dynamic_cast<UI::UnlockableItem*>(panel.getSelectedItem()));
  }
  for (auto const& r : rows) {
    SCOPED_TRACE(r.item);
    UI::UnlockableItem* it = items[static_cast<size_t>(r.item)];
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->getBadges(), r.badges);
    EXPECT_EQ(it->isUnlocked(), r.unlocked);
    EXPECT_EQ(it->getQuadId(), r.quad);
    EXPECT_EQ(it->getThumbWidth(), r.thumbW);
    EXPECT_EQ(it->getThumbHeight(), r.thumbH);
    EXPECT_EQ(text(it->getLockedText()), r.locked);
    EXPECT_EQ(text(it->getDescription()), r.unlocked ? "Needs %s badges" : r.locked);
  }
  // The locked picture selected: a tap zooms nothing.
  panel.setTargetNotch(1);
  for (int k = 0; k < 200; ++k) store()->update(16);
  tap(512, 380);
  EXPECT_EQ(w->getZoomState(), UI::UnlockableWindow::BROWSING);
  // A drag released on the panel never zooms.
  panel.setTargetNotch(0);
  for (int k = 0; k < 200; ++k) store()->update(16);
  store()->pointerPressed(600, 380, 0);
  store()->pointerDragged(590, 380, 0);
  store()->pointerReleased(590, 380, 0);
  store()->update(16);
  EXPECT_EQ(w->getZoomState(), UI::UnlockableWindow::BROWSING);
  for (int k = 0; k < 200; ++k) store()->update(16);
  ASSERT_EQ(panel.getSelectedItem(), items[0]);
  // A tap zooms the unlocked picture; 300 ms in.
  const int before = savedPictures();
  tap(260, 300);
  EXPECT_EQ(w->getZoomState(), UI::UnlockableWindow::ZOOMING_IN);
  EXPECT_EQ(w->getZoomedItem(), items[0]);
  EXPECT_EQ(w->getZoomTimer(), 300 - 16);
  store()->update(283);
  EXPECT_EQ(w->getZoomState(), UI::UnlockableWindow::ZOOMING_IN);
  store()->update(1);
  EXPECT_EQ(w->getZoomState(), UI::UnlockableWindow::ZOOMED);
  // A release elsewhere does nothing; one on the save button saves once and zooms out after the flash.
  tap(500, 100);
  EXPECT_EQ(w->getZoomState(), UI::UnlockableWindow::ZOOMED);
  UI::MajorButton& save = w->getSaveButton();
  store()->pointerReleased(save.getX() + 20, save.getY() + 20, 0);
  store()->pointerReleased(save.getX() + 20, save.getY() + 20, 0);
  store()->update(16);
  EXPECT_EQ(savedPictures(), before + 1) << "one save for two releases";
  port::objc::runMainThreadQueue();
  EXPECT_TRUE(engine()->getPhotoPicker()->isSaveDone()) << "the album's completion";
  EXPECT_TRUE(w->isSaved());
  EXPECT_EQ(w->getZoomState(), UI::UnlockableWindow::ZOOMING_OUT);
  EXPECT_TRUE(engine()->isFading()) << "the flash";
  store()->update(400);
  EXPECT_EQ(w->getZoomTimer(), 300) << "the zoom-out waits while the flash runs";
  engine()->getQuadManager()->update(AppEngine::FADE_MS);
  ASSERT_FALSE(engine()->isFading());
  store()->update(299);
  EXPECT_EQ(w->getZoomState(), UI::UnlockableWindow::ZOOMING_OUT);
  store()->update(1);
  EXPECT_EQ(w->getZoomState(), UI::UnlockableWindow::BROWSING);
  EXPECT_TRUE(store()->contains(w)) << "the close button of the zoomed view does not close";
  // Zoomed again, the close button only zooms out, and nothing more is saved.
  tap(260, 300);
  store()->update(300);
  ASSERT_EQ(w->getZoomState(), UI::UnlockableWindow::ZOOMED);
  EXPECT_FALSE(w->isSaved()) << "a new zoom may save again";
  tap(w->getCloseButton().getX() + 20, w->getCloseButton().getY() + 20);
  EXPECT_EQ(w->getZoomState(), UI::UnlockableWindow::ZOOMING_OUT);
  EXPECT_TRUE(store()->contains(w));
  EXPECT_EQ(savedPictures(), before + 1);
  store()->update(300);
  ASSERT_EQ(w->getZoomState(), UI::UnlockableWindow::BROWSING);
  // Browsing, the arrows turn the carousel on a release alone.
  UI::RightArrowButton& right = w->getRightArrow();
  store()->pointerReleased(right.getX() + 20, right.getY() + 25, 0);
  store()->update(16);
  EXPECT_EQ(panel.getTargetNotch(), 1);
  tap(w->getCloseButton().getX() + 20, w->getCloseButton().getY() + 20);
  EXPECT_EQ(store()->getWindowResult(), 1);
  EXPECT_FALSE(store()->contains(w));
}

TEST_F(GameWindows, TheZoomedRectangleGrowsFromTheThumbnailToTheScreen) {
  World& wd = world();
  setAchievements(std::vector<std::pair<std::string, std::string>>(10, {"a", "b"}), {0, 1, 2, 3, 4});
  auto* w = open<UI::UnlockableWindow>(UI::WindowStore::UNLOCKABLES);
  ASSERT_NE(w, nullptr);
  for (int k = 0; k < 60; ++k) store()->update(16);
  wd.clear();
  store()->render(wd.g());
  wd.read();
  EXPECT_TRUE(wd.screenshot(shotPath("unlockables.png")));
  auto* item = dynamic_cast<UI::UnlockableItem*>(w->getPanel().getSelectedItem());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->getThumbX(), 180 + 332 - 152 + 24) << "centred in the panel, inset by 24";
  EXPECT_EQ(wd.at(item->getThumbX() + 5, item->getThumbY() + 5), rgb(WIDE));
  EXPECT_EQ(wd.at(item->getThumbX() + 250, item->getThumbY() + 125), rgb(WIDE));
  w->displayUnlockable(item);
  store()->update(150);  // half way in
  wd.clear();
  store()->render(wd.g());
  wd.read();
  const int x = static_cast<int>(0.5f * static_cast<float>(item->getThumbX()));
  const int y = static_cast<int>(0.5f * static_cast<float>(item->getThumbY()));
  const int wz = static_cast<int>((1024.0f - 256.0f) * 0.5f + 256.0f);
  EXPECT_EQ(wd.at(x + 3, y + 3), rgb(WIDE));
  EXPECT_EQ(wd.at(x + wz - 3, y + 3), rgb(WIDE));
  EXPECT_NE(wd.at(x + wz + 3, y + 3), rgb(WIDE));
  store()->update(150);
  wd.clear();
  store()->render(wd.g());
  wd.read();
  EXPECT_TRUE(wd.screenshot(shotPath("unlockable_zoomed.png")));
  EXPECT_EQ(wd.at(3, 3), rgb(WIDE)) << "the whole screen";
  EXPECT_EQ(wd.at(1020, 764), rgb(WIDE));
  EXPECT_EQ(wd.at(w->getSaveButton().getX() + 10, w->getSaveButton().getY() + 10), rgb(FACE)) << "save on top";
  tap(w->getCloseButton().getX() + 20, w->getCloseButton().getY() + 20);
  store()->update(300);
  tap(w->getCloseButton().getX() + 20, w->getCloseButton().getY() + 20);
}

// ---- loading pages

midp::DataInputStream* streamOf(std::string const& bytes) {
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  if (!bytes.empty()) std::memcpy(&a[0], bytes.data(), bytes.size());
  midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(a));
  return new midp::DataInputStream(in);
}

gamecopy::DataWriter& picture(gamecopy::DataWriter& f, int index, int height, int anchor = 2 | 8) {
  return f.u8(1).u16(0).u16(index).u16(0).u16(anchor).i32(10).i32(20).i32(200).i32(height);
}
gamecopy::DataWriter& textElement(gamecopy::DataWriter& f, int index, int font, int anchor) {
  return f.u8(0).u16(index).u16(0).u16(font).u16(anchor).i32(1).i32(2).i32(300).i32(40);
}

TEST_F(GameWindows, LoadingPagesFromSyntheticFiles) {
  auto pages = [](gamecopy::DataWriter const& f) {
    midp::ReferenceCountedPointer<midp::DataInputStream> in(streamOf(f.bytes));
    return UI::LoadingScreen::readPages(*in);
  };
  {
    SCOPED_TRACE("count 0");
    gamecopy::DataWriter f;
    f.i32(0);
    picture(f.u8(0).i32(1), 0, 100);
    EXPECT_TRUE(pages(f).empty());
  }
  {
    SCOPED_TRACE("511 against 512, an unknown kind byte, widths by anchor");
    gamecopy::DataWriter f;
    f.i32(3);
    picture(f.u8(0).i32(1), 0, 511);
    picture(f.u8(1).i32(4).u8(9), 0, 500, 1 | 32).u8(200);
    picture(f, 0, 12);
    textElement(f.u8(2).i32(2), 0, 0, 2 | 8);
    textElement(f, 2, 2, 1 | 8);
    auto p = pages(f);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0]->getTotalHeight(), 511);
    EXPECT_EQ(p[1]->getTotalHeight(), 512);
    EXPECT_EQ(p[1]->getElementCount(), 2) << "the kind bytes 9 and 200 made nothing and took one byte each";
    EXPECT_EQ(p[1]->getColour(), 1);
    auto* centred = dynamic_cast<UI::LoadingScreenStringElement*>(p[2]->getElement(0));
    auto* left = dynamic_cast<UI::LoadingScreenStringElement*>(p[2]->getElement(1));
    ASSERT_TRUE(centred && left);
    EXPECT_EQ(centred->getWidth(), 206) << "the file said 300";
    EXPECT_EQ(left->getWidth(), 222);
    EXPECT_EQ(centred->getX(), 25);
    EXPECT_EQ(left->getY(), centred->getHeight() + 10);
    // Drawn: the short page on background 237 and 512 high; the tall one is 1024 high, and without
    // its background (236 is not in the copy) it still draws its picture.
    // The bitmap holds the last row first.
    auto pixel = [](midp::Image* image, int x, int y) {
      int px = 0;
      image->getRGB(&px, 0, 1, x, image->getHeight() - 1 - y, 1, 1);
      return px & 0xFFFFFF;
    };
    midp::ReferenceCountedPointer<midp::Image> shortImage(midp::Image::createImage(256, 1024));
    midp::ReferenceCountedPointer<midp::Graphics> g0(shortImage->getGraphics());
    p[0]->render(g0, 0, 0);
    EXPECT_EQ(p[0]->getHeight(), 512);
    EXPECT_EQ(pixel(shortImage, 5, 5), static_cast<int>(BACK_SHORT));
    EXPECT_NE(pixel(shortImage, 5, 700), static_cast<int>(BACK_SHORT)) << "the short page ends at 512";
    midp::ReferenceCountedPointer<midp::Image> tallImage(midp::Image::createImage(256, 1024));
    midp::ReferenceCountedPointer<midp::Graphics> g1(tallImage->getGraphics());
    testing::internal::CaptureStderr();
    p[1]->render(g1, 0, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(p[1]->getHeight(), 1024);
    EXPECT_EQ(pixel(tallImage, 15, 30), static_cast<int>(PICTURE))
        << "at its anchor point (10, 520), lifted by its box height less 18, anchored at its bottom";
    EXPECT_NE(pixel(tallImage, 200, 700), static_cast<int>(BACK_SHORT));
  }
  {
    SCOPED_TRACE("hostile: indexes past the 66-entry tables, a huge count, a cut element");
    gamecopy::DataWriter f;
    f.i32(0x7FFFFFFF);
    f.u8(0).i32(0x7FFFFFFF);
    picture(f, 66, 300);
    picture(f, 0xFFFF, 300);
    textElement(f, 70, 0, 8);
    textElement(f, 0, 80, 8);
    picture(f, 65, 40);
    f.u8(1).u16(0).u16(0);  // cut short
    auto p = pages(f);
    EXPECT_TRUE(p.empty()) << "the page ends inside an element";
    gamecopy::DataWriter g;
    g.i32(2);
    g.u8(0).i32(5);
    picture(g, 66, 300);
    picture(g, -1 & 0xFFFF, 300);
    textElement(g, 70, 0, 8);
    textElement(g, 0, 80, 8);
    picture(g, 65, 40);
    g.u8(1).i32(100);
    auto q = pages(g);
    ASSERT_EQ(q.size(), 1u) << "the second page has no element bytes at all";
    EXPECT_EQ(q[0]->getElementCount(), 1) << "only the picture whose index is in range";
    EXPECT_EQ(q[0]->getTotalHeight(), 40);
    // Heights that would add up past the int range stop at its end.
    gamecopy::DataWriter h;
    h.i32(1);
    picture(picture(picture(h.u8(0).i32(3), 0, 0x65000000), 0, 0x65000000), 0, -5);
    auto r = pages(h);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->getTotalHeight(), 0x7FFFFFFF - 5);
  }
}

// ---- text entry

std::u16string units(midp::String* s) {
  std::u16string out;
  for (int i = 0; s && i < s->length(); ++i) out.push_back(static_cast<char16_t>(s->charAt(i)));
  return out;
}

TEST_F(GameWindows, TheNameEntryTakesTheLineEditorsTextWithinItsLimit) {
  auto* w = open<UI::DisplayNameEntry>(UI::WindowStore::DISPLAY_NAME_ENTRY);
  ASSERT_NE(w, nullptr);
  store()->update(16);  // its first frame takes the line
  UI::MajorButton& ok = w->getOkButton();
  UI::MajorButton& cancel = w->getCancelButton();
  EXPECT_EQ(cancel.getX(), 1024 - cancel.getWidth() - 8);
  EXPECT_EQ(cancel.getY(), 768 - cancel.getHeight() - 5);
  EXPECT_EQ(ok.getX(), -3000) << "no text: no OK";
  const int h = w->getFrame().getHeight();
  EXPECT_EQ(h, dynamic_cast<UI::DisplayNameEntry*>(w) ? h : 0);
  EXPECT_EQ(w->getFrame().getY(), (768 - h) / 2);
  EXPECT_EQ(w->getFrame().getX(), 46);
  // Enter with no text does nothing.
  port::platform::textKey(UI::TextEntryWindow::KEY_ENTER);
  store()->update(16);
  EXPECT_TRUE(store()->contains(w));
  // Typing shows OK left of cancel; the caret shows for 500 ms after each change, then blinks.
  port::platform::textInput("Vessa");
  store()->update(16);
  EXPECT_EQ(text(w->getText()), "Vessa");
  EXPECT_EQ(ok.getX(), 1024 - cancel.getWidth() - ok.getWidth() - 16);
  EXPECT_EQ(ok.getY(), 768 - cancel.getHeight() - 5);
  struct Step {
    int dt;
    bool shown;
  } const steps[] = {{0, true}, {499, true}, {1, false}, {499, false}, {1, true}};
  for (auto const& s : steps) {
    store()->update(s.dt);
    EXPECT_EQ(w->caretShown(), s.shown) << "after " << s.dt;
  }
  store()->update(700);
  EXPECT_FALSE(w->caretShown());
  port::platform::textInput("!");
  store()->update(16);
  EXPECT_TRUE(w->caretShown()) << "visible again right after a change";
  // 25 UTF-16 units at most: a pair that would cross the limit is dropped whole; 10,000 characters
  // come down to the limit.
  port::platform::textKey(8);
  for (int i = 0; i < 6; ++i) port::platform::textKey(8);
  store()->update(16);
  EXPECT_EQ(text(w->getText()), "");
  EXPECT_EQ(ok.getX(), -3000) << "emptied: OK off the screen again";
  port::platform::textInput((std::string(24, 'a') + "\xF0\x9F\x98\x80").c_str());
  store()->update(16);
  EXPECT_EQ(units(w->getText()), std::u16string(24, u'a'));
  port::platform::textInput(std::string(10000, 'b').c_str());
  store()->update(16);
  EXPECT_EQ(units(w->getText()), std::u16string(24, u'a') + u"b");
  // Enter with text closes with 1.
  port::platform::textKey(UI::TextEntryWindow::KEY_ENTER);
  store()->update(16);
  EXPECT_EQ(store()->getWindowResult(), 1);
  EXPECT_FALSE(store()->contains(w));
  port::objc::runMainThreadQueue();
  // A new window starts empty; Escape cancels with 2.
  auto* again = open<UI::DisplayNameEntry>(UI::WindowStore::DISPLAY_NAME_ENTRY);
  store()->update(16);
  EXPECT_EQ(text(again->getText()), "");
  EXPECT_EQ(again->getOkButton().getX(), -3000);
  port::platform::textKey(UI::TextEntryWindow::KEY_ESCAPE);
  store()->update(16);
  EXPECT_EQ(store()->getWindowResult(), 2);
  port::objc::runMainThreadQueue();
}

TEST_F(GameWindows, ALongCommentWrapsGrowsTheFrameAboutTheCentreAndTheCaretFollowsIt) {
  World& wd = world();
  auto* w = open<UI::ChallengeCommentEntry>(UI::WindowStore::CHALLENGE_COMMENT_ENTRY);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->getText(), nullptr) << "no text before its first frame";
  store()->update(16);
  EXPECT_EQ(text(w->getText()), "") << "the first poll takes the line";
  const int empty = w->getFrame().getHeight();
  const int lh = engine()->getTextManager()->getLineHeight(2);
  std::string words;
  for (int i = 0; i < 12; ++i) words += "over the rooftops ";
  port::platform::textInput(words.c_str());
  store()->update(16);
  const int n = w->getLines().getNumWrappedLines();
  ASSERT_GE(n, 2);
  EXPECT_EQ(w->getFrame().getHeight(), empty - lh + w->getLines().getWrappedTextHeight());
  EXPECT_LE(std::abs(2 * w->getFrame().getY() + w->getFrame().getHeight() - 768), 1);
  wd.clear();
  store()->render(wd.g());
  wd.read();
  EXPECT_TRUE(wd.screenshot(shotPath("comment_entry.png")));
  // The caret after the end of the last line.
  midp::ReferenceCountedPointer<midp::String> last(w->getLines().getLine(n - 1));
  const int lastW = engine()->getTextManager()->getStringWidth(last, 2);
  UI::BorderedElement& f = w->getFrame();
  TextManager* t = engine()->getTextManager();
  midp::ReferenceCountedPointer<midp::String> prompt(t->getString(2401));
  WrappedString p;
  p.wrapString(prompt, 2, 1024 - 172);
  const int caretY = f.getY() + p.getWrappedTextHeight() + 48 + lh * (n - 1);
  const int caretX = 512 + lastW / 2 + 2;
  auto blackNear = [&](int x, int y) {
    for (int dx = -1; dx <= 2; ++dx)
      if (wd.at(x + dx, y) == 0) return true;
    return false;
  };
  EXPECT_TRUE(blackNear(caretX, caretY + lh / 2)) << "the caret";
  EXPECT_FALSE(blackNear(caretX + 8, caretY + lh / 2));
  // 255 units at most, whatever arrives.
  port::platform::textInput(std::string(10000, 'c').c_str());
  store()->update(16);
  EXPECT_EQ(w->getText()->length(), 255);
  tap(w->getCancelButton().getX() + 20, w->getCancelButton().getY() + 20);
  EXPECT_EQ(store()->getWindowResult(), 2);
  port::objc::runMainThreadQueue();
}

// ---- challenges and posting

// Steps the store until the friend list window has its list (the request runs on its worker).
bool loaded(UI::ChallengeUserWindow* w) {
  return testsupport::waitUntil([&] {
    GameWindows::store()->update(16);
    return w->getListWindow().getList() != nullptr;
  });
}

TEST_F(GameWindows, TheFriendListShowsValidUsersAndATapPicksOne) {
  testsupport::useService(svc());
  auto me = svc().createUser("dana");
  testsupport::signIn(me.token);
  const std::string longName(10000, 'n');
  testsupport::fault(svc(), "/account/friends",
                     testsupport::answer(200, R"([{"id":"u1","userName":"al"},{"id":"","userName":"ghost"},)"
                                              R"({"id":"u3","userName":")" + longName + R"("},{"userName":"x"},)"
                                              R"({"id":"u5","userName":"cy"}])"));
  UI::NetworkWaitEffect& spinner = store()->getNetworkWaitEffect();
  auto* w = open<UI::ChallengeUserWindow>(UI::WindowStore::CHALLENGE_USER);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(spinner.isAnimating());
  EXPECT_EQ(spinner.getX(), 50 + (1024 - 100) / 2);
  EXPECT_EQ(w->getBackButton().getX(), 1024 - w->getBackButton().getWidth() - 5);
  ASSERT_TRUE(loaded(w));
  UI::ChallengeUserList* list = w->getListWindow().getList();
  EXPECT_FALSE(spinner.isAnimating());
  EXPECT_EQ(list->getRowCount(), 3) << "five friends, two without an id";
  EXPECT_EQ(list->getHeight(), 168);
  EXPECT_EQ(list->getUserIds(), (std::vector<std::string>{"u1", "u3", "u5"}));
  ASSERT_NE(list->getImage(), nullptr);
  EXPECT_EQ(list->getImage()->getHeight(), 168);
  EXPECT_EQ(list->getWidth(), w->getListWindow().getClientWidth() - 32);
  World& wd = world();
  wd.clear();
  store()->render(wd.g());
  wd.read();
  EXPECT_TRUE(wd.screenshot(shotPath("challenge_friends.png")));
  const int rowX = 50 + 10 + 200, row0 = 80 + 10;
  EXPECT_NE(wd.at(rowX, row0 + 10), wd.at(rowX, row0 + 56 + 10)) << "the rows' two bands";
  // A drag released on a row picks nothing; a tap on the second row picks its user.
  store()->pointerPressed(300, row0 + 56 + 20, 0);
  store()->pointerDragged(300, row0 + 56 + 30, 0);
  store()->pointerReleased(300, row0 + 56 + 30, 0);
  store()->update(16);
  EXPECT_TRUE(store()->contains(w));
  EXPECT_EQ(list->getSelectedRow(), -1);
  tap(300, row0 + 56 + 20);
  EXPECT_EQ(store()->getWindowResult(), 1);
  EXPECT_FALSE(store()->contains(w));
  EXPECT_TRUE(testsupport::idle());
}

TEST_F(GameWindows, AFailedFriendListKeepsWaitingUntilBack) {
  testsupport::useService(svc());
  testsupport::signIn(svc().createUser("eli").token);
  testsupport::fault(svc(), "/account/friends", testsupport::answer(500, "{}"));
  UI::NetworkWaitEffect& spinner = store()->getNetworkWaitEffect();
  testing::internal::CaptureStderr();
  auto* w = open<UI::ChallengeUserWindow>(UI::WindowStore::CHALLENGE_USER);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(testsupport::idle());
  for (int i = 0; i < 10; ++i) store()->update(16);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(w->getListWindow().getList(), nullptr);
  EXPECT_TRUE(spinner.isAnimating()) << "still waiting";
  tap(w->getBackButton().getX() + 20, w->getBackButton().getY() + 20);
  EXPECT_EQ(store()->getWindowResult(), 2);
  EXPECT_FALSE(spinner.isAnimating());
}

TEST_F(GameWindows, APendingChallengeShowsHowManyMoreWaitAndAnswersByItsButtons) {
  std::deque<PendingChallenge>& queue = engine()->getPendingChallenges();
  queue.clear();
  queue.push_back({"c1", "Ann challenges you on the docks"});
  struct Row {
    int waiting;
    const char* line;
  } const rows[] = {{1, "(null)"}, {3, "2 more wait"}};
  for (auto const& r : rows) {
    while (static_cast<int>(queue.size()) < r.waiting) queue.push_back({"c", "x"});
    UI::PendingChallengeWindow w("c1", "Ann challenges you on the docks");
    midp::ReferenceCountedPointer<midp::String> line(w.countLine());
    EXPECT_EQ(text(line), r.line) << r.waiting;
  }
  queue.clear();
  struct Button {
    int which, result;
  } const buttons[] = {{0, 1}, {1, 2}, {2, 3}};
  for (auto const& b : buttons) {
    auto* w = new UI::PendingChallengeWindow("c7", std::string(10000, 'a') + " challenges you");
    EXPECT_EQ(w->getChallengeID(), "c7");
    UI::MajorButton& all = w->getDeclineAllButton();
    EXPECT_EQ(all.getX(), 1024 - all.getWidth() - 10);
    EXPECT_EQ(w->getDeclineButton().getX(), all.getX() - 20 - w->getDeclineButton().getWidth());
    EXPECT_EQ(w->getAcceptButton().getX(), w->getDeclineButton().getX() - 20 - w->getAcceptButton().getWidth());
    EXPECT_LE(std::abs(2 * w->getFrame().getY() + w->getFrame().getHeight() - 768), 1);
    store()->pushWindow(w);
    store()->update(16);
    UI::MajorButton* button = b.which == 0 ? &w->getAcceptButton() : b.which == 1 ? &w->getDeclineButton() : &all;
    tap(button->getX() + 20, button->getY() + 20);
    EXPECT_EQ(store()->getWindowResult(), b.result);
  }
}

TEST_F(GameWindows, TheUploadOfferClosesWithOneOnTheDrawingAfterYes) {
  World& wd = world();
  auto* w = open<UI::UploadConfirmationWindow>(UI::WindowStore::UPLOAD_CONFIRMATION);
  ASSERT_NE(w, nullptr);
  UI::MajorButton& no = w->getNoButton();
  UI::MajorButton& yes = w->getYesButton();
  EXPECT_EQ(no.getX(), 1024 - no.getWidth() - 8);
  EXPECT_EQ(yes.getX(), 1024 - no.getWidth() - yes.getWidth() - 16);
  EXPECT_EQ(w->getFrame().getHeight(), w->getText().getWrappedTextHeight() + 50);
  tap(yes.getX() + 20, yes.getY() + 20);
  EXPECT_EQ(w->getAnswer(), 2);
  EXPECT_TRUE(store()->contains(w)) << "open until it is drawn";
  wd.clear();
  store()->render(wd.g());
  EXPECT_TRUE(w->isClosed());
  store()->update(16);
  EXPECT_EQ(store()->getWindowResult(), 1);
  auto* again = open<UI::UploadConfirmationWindow>(UI::WindowStore::UPLOAD_CONFIRMATION);
  tap(again->getNoButton().getX() + 20, again->getNoButton().getY() + 20);
  EXPECT_EQ(store()->getWindowResult(), 2);
  // The leaderboard's challenge confirmation: yes 1.
  auto* confirm = open<UI::ChallengeConfirm>(UI::WindowStore::CHALLENGE_CONFIRM);
  ASSERT_NE(confirm, nullptr);
  tap(confirm->getFirstButton().getX() + 20, confirm->getFirstButton().getY() + 20);
  EXPECT_EQ(store()->getWindowResult(), 1);
}

// ---- leaderboards

// Three chapters, the first two complete: all three are offered.
void loadLevels() {
  std::vector<gamecopy::LevelSpec> levels(3);
  for (int i = 0; i < 3; ++i) levels[static_cast<size_t>(i)].unique = "l" + std::to_string(i), levels[static_cast<size_t>(i)].nameId = 2101 + i;
  const std::string bytes = gamecopy::levelTable(levels);
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  std::memcpy(&a[0], bytes.data(), bytes.size());
  midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(a));
  ASSERT_TRUE(AppEngine::getLevelData()->loadData(in));
  AppEngine::getLevelData()->getLevel(0)->complete = true;
  AppEngine::getLevelData()->getLevel(1)->complete = true;
}

std::string boardAnswer(int entries) {
  std::string body = "{\"entries\":[";
  for (int i = 0; i < entries; ++i) {
    if (i) body += ",";
    const std::string id = i == 0 ? "abcdefghijklmnopqrstuvwxyz0123" : "user" + std::to_string(i);
    const std::string name = i == 0 ? "" : i == 12 ? std::string(10000, 'x') : "runner " + std::to_string(i);
    body += "{\"userId\":\"" + id + "\",\"displayName\":\"" + name + "\",\"score\":" + std::to_string(40000 + 500 * i) +
            ",\"entryId\":\"e" + std::to_string(i) + "\",\"board\":\"level-1\"}";
  }
  return body + "]}";
}

// Steps and draws until pred holds (the list's work runs in its drawing).
template <class Pred>
bool frames(Pred pred) {
  return testsupport::waitUntil([&] {
    GameWindows::store()->update(16);
    World& wd = world();
    GameWindows::store()->render(wd.g());
    return pred();
  });
}

int countPath(port::online::Json const& log, std::string const& path) {
  int n = 0;
  for (auto const& item : log.items()) n += item["path"].str() == path ? 1 : 0;
  return n;
}

TEST_F(GameWindows, LeaderboardsFetchEachChapterOnceAndShowAtMost29Rows) {
  loadLevels();
  testsupport::useService(svc());
  testsupport::signIn(svc().createUser("lead").token);
  testsupport::fault(svc(), "/games/clovent/leaderboards/level-1", testsupport::answer(200, boardAnswer(40)));
  testsupport::fault(svc(), "/games/clovent/leaderboards/level-3", testsupport::answer(500, "{}"));
  auto* w = open<UI::LeaderboardWindow>(UI::WindowStore::LEADERBOARD);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(UI::LeaderboardWindow::getItemCount(), 3);
  EXPECT_EQ(w->getSlider().getItemCount(), 3);
  EXPECT_EQ(w->getSlider().getX(), 155);
  EXPECT_TRUE(store()->getNetworkWaitEffect().isAnimating()) << "the first chapter's board is on its way";
  UI::LeaderboardListWindow& lists = w->getListWindow();
  ASSERT_TRUE(frames([&] { return lists.getList(0, false) != nullptr; }));
  EXPECT_FALSE(store()->getNetworkWaitEffect().isAnimating());
  UI::LeaderboardList* first = lists.getList(0, false);
  EXPECT_EQ(first->getEntryIds().size(), 29u) << "40 entries, 29 rows";
  EXPECT_EQ(first->getHeight(), 29 * 35);
  ASSERT_NE(first->getImage(), nullptr);
  EXPECT_EQ(first->getImage()->getHeight(), 29 * 35);
  EXPECT_EQ(lists.getElement(0), first);
  EXPECT_EQ(UI::LeaderboardList::rowName("", "abcdefghijklmnopqrstuvwxyz0123"), "fghijklmnopqrstuvwxyz0123");
  EXPECT_EQ(UI::LeaderboardList::rowName("", "short"), "short");
  EXPECT_EQ(UI::LeaderboardList::rowName("Ann", "abcdefghijklmnopqrstuvwxyz0123"), "Ann");
  World& wd = world();
  wd.clear();
  store()->render(wd.g());
  wd.read();
  EXPECT_TRUE(wd.screenshot(shotPath("leaderboard.png")));
  EXPECT_NE(wd.at(38 + 10 + 300, 280 + 10 + 5), wd.at(38 + 10 + 300, 280 + 10 + 35 + 5)) << "the two row bands";
  // The second chapter: an empty board, no image, height 0.
  testsupport::seen(svc());
  w->getSlider().setTargetNotch(1);
  ASSERT_TRUE(frames([&] { return lists.getList(1, false) != nullptr; }));
  EXPECT_EQ(lists.getList(1, false)->getHeight(), 0);
  EXPECT_EQ(lists.getList(1, false)->getImage(), nullptr);
  EXPECT_EQ(first->getImage(), nullptr) << "a list not shown keeps no image";
  // Back to the first: shown at once from what was fetched.
  w->getSlider().setTargetNotch(0);
  ASSERT_TRUE(frames([&] { return w->getShownNotch() == 0 && w->getSlider().isIdle(); }));
  EXPECT_EQ(lists.getElement(0), first);
  // The third fails: its text, and a retry when it is shown again.
  w->getSlider().setTargetNotch(2);
  ASSERT_TRUE(frames([&] { return lists.isFailed(); }));
  EXPECT_EQ(lists.getList(2, false), nullptr);
  w->getSlider().setTargetNotch(1);
  ASSERT_TRUE(frames([&] { return w->getShownNotch() == 1 && !lists.isFailed(); }));
  w->getSlider().setTargetNotch(2);
  ASSERT_TRUE(frames([&] { return lists.getList(2, false) != nullptr; }));
  EXPECT_FALSE(lists.isFailed());
  const auto log = testsupport::seen(svc());
  EXPECT_EQ(countPath(log, "/games/clovent/leaderboards/level-1"), 0) << "the first chapter was not asked for again";
  EXPECT_EQ(countPath(log, "/games/clovent/leaderboards/level-2"), 1);
  EXPECT_EQ(countPath(log, "/games/clovent/leaderboards/level-3"), 2) << "the failure and its retry";
  // A row of the served board whose replay does not exist: the row stays selected, taps after it
  // are ignored, and the window still closes.
  w->getSlider().setTargetNotch(0);
  ASSERT_TRUE(frames([&] { return w->getShownNotch() == 0 && w->getSlider().isIdle(); }));
  testing::internal::CaptureStderr();
  tap(500, 280 + 10 + 35 + 10);
  EXPECT_EQ(first->getSelectedRow(), 1);
  EXPECT_TRUE(testsupport::idle());
  for (int i = 0; i < 30; ++i) frames([] { return true; });
  testing::internal::GetCapturedStderr();
  tap(500, 280 + 10 + 70 + 10);
  EXPECT_EQ(first->getSelectedRow(), 1);
  EXPECT_TRUE(store()->contains(w));
  tap(w->getCloseButton().getX() + 20, w->getCloseButton().getY() + 20);
  EXPECT_EQ(store()->getWindowResult(), 3);
}

TEST_F(GameWindows, ARowTapKeepsTheGhostAndStartsTheChallenge) {
  loadLevels();
  testsupport::useService(svc());
  testsupport::signIn(svc().createUser("tapper").token);
  if (engine()->getSceneMenu() == nullptr) {
    engine()->changeScene(Scene::SCENE_MENU);
    engine()->runLoop(16);
    engine()->getQuadManager()->clearMeshes();
  }
  ASSERT_NE(engine()->getSceneMenu(), nullptr);
  engine()->getSceneMenu()->stateTransition(SceneMenu::MENU_STATE_MAIN);
  // A real entry with its replay on the first chapter's board.
  auto other = svc().createUser("ghostly");
  const std::string replay("\x00\x01\xffghost-run", 12);
  const auto put = svc().put("/games/clovent/leaderboards/level-1",
                             "{\"score\":61000,\"replay\":\"" + port::online::base64Encode(replay.data(), replay.size()) + "\"}",
                             other.token);
  ASSERT_EQ(put.status, 200) << put.body;
  midp::ReferenceCountedPointer<midp::String> ghostName(newGameString("ChallengeGhost"));
  midp::ReferenceCountedPointer<midp::String> ghostPath(midp::File::getDocumentsFilename(ghostName));
  std::filesystem::remove(gameStringUtf8(ghostPath));
  auto* w = open<UI::LeaderboardWindow>(UI::WindowStore::LEADERBOARD);
  UI::LeaderboardListWindow& lists = w->getListWindow();
  ASSERT_TRUE(frames([&] { return lists.getList(0, false) != nullptr; }));
  UI::LeaderboardList* list = lists.getList(0, false);
  ASSERT_EQ(list->getEntryIds().size(), 1u);
  // A drag released on the row selects nothing.
  store()->pointerPressed(500, 300, 0);
  store()->pointerDragged(500, 305, 0);
  store()->pointerReleased(500, 305, 0);
  store()->update(16);
  EXPECT_EQ(list->getSelectedRow(), -1);
  list->getHeight();
  tap(500, 300);
  EXPECT_EQ(list->getSelectedRow(), 0);
  ASSERT_TRUE(frames([&] { return !store()->contains(w); }));
  EXPECT_EQ(store()->getWindowResult(), 3);
  EXPECT_EQ(readSave("ChallengeGhost"), replay);
  EXPECT_EQ(AppEngine::getLevelData()->getGameMode(), 2);
  EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 0);
  EXPECT_EQ(engine()->getChallengeTime(), 61000);
  EXPECT_EQ(engine()->getSceneMenu()->getMenuState(), SceneMenu::MENU_STATE_CHALLENGE_CONFIRM);
}

}  // namespace

namespace {

// The challenge confirmation over the menu answers 1 (play) or 2 (back to the leaderboard); 3 is
// the leaderboard closing under it. Any other result is dropped with one line and changes nothing.
TEST_F(GameWindows, TheMenuDropsAWindowResultItDoesNotWaitForWithOneLine) {
  engine()->changeScene(Scene::SCENE_MENU);
  engine()->runLoop(16);
  SceneMenu* menu = engine()->getSceneMenu();
  ASSERT_NE(menu, nullptr);
  menu->stateTransition(SceneMenu::MENU_STATE_CHALLENGE_CONFIRM);
  engine()->runLoop(16);
  ASSERT_EQ(store()->getWindowCount(), 1) << "the confirmation";
  for (int result : {3, 9}) {
    store()->setWindowResult(result);
    testing::internal::CaptureStderr();
    engine()->runLoop(16);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(store()->getWindowResult(), 0) << result;
    EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_CHALLENGE_CONFIRM) << result;
    EXPECT_FALSE(menu->isFadingIntoState()) << result;
    const size_t lines = log.find("ответ окна 9 не ждали") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, result == 9 ? 1u : 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), result == 9 ? 1 : 0) << log;
  }
  store()->setWindowResult(1);
  engine()->runLoop(16);
  EXPECT_TRUE(menu->isFadingIntoState()) << "yes plays the challenge";
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_START_GAME);
}

}  // namespace
