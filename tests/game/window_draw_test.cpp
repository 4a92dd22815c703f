// Windows and controls on a synthetic game copy (strings in two languages, a quad table with the
// window assets), drawn by the GL ES 2.0 Graphics into an offscreen framebuffer of Mesa and read
// back: the grey disabled face, the labels after a language change, buttons of the confirmation,
// wait and popup windows through the store, the effects, and a screenshot of a window with controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/QuadManager.h"
#include "game/TextManager.h"
#include "game/ui/ConfirmationWindow.h"
#include "game/ui/Controls.h"
#include "game/ui/NotchedSlider.h"
#include "game/ui/Window.h"
#include "game/ui/WindowStore.h"
#include "gfx/glstate/GLES.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/HostView.h"
#include "runtime/file/File.h"
#include "scene3d/ShaderSupport.h"
#include "support/files/Files.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/gamewindow/WindowQuads.h"
#include "support/gamewindow/WindowWorld.h"
#include "support/glwindow/GLContext.h"

namespace {

using namespace testsupport;  // the window quads' colours

// The copy's strings: pool 1 holds ids 2048 and up.
std::vector<std::string> pool1(bool russian) {
  std::vector<std::string> p(400, "");
  auto set = [&](int id, const char* en, const char* ru) { p[static_cast<size_t>(id - 2048)] = russian ? ru : en; };
  set(2053, "Yes", "Da");
  set(2054, "No", "Net");
  set(2067, "Tap to continue", "Nazhmite");
  set(2094, "Ok", "Ladno");
  set(2095, "Close", "Zakryt");
  set(2100, "Options", "Nastroiki");
  set(2101, "First chapter", "Glava odin");
  set(2102, "Second chapter", "Glava dva");
  set(2103, "Third chapter", "Glava tri");
  set(2316, "Leave the game and open the browser?", "Vyiti iz igry?");
  set(2346, "Please wait while the service answers.", "Podozhdite.");
  set(2379, "Retry", "Snova");
  set(2417, "Sharing is on.", "Vklyucheno.");
  set(2423,
      "There is not enough storage space on this device to save your progress. Free some space and start the game "
      "again; until then nothing you do is kept, and every chapter you finish has to be played once more later.",
      "Net mesta.");
  return p;
}

struct World : testsupport::WindowWorld {
  bool open() {
    return WindowWorld::open([this](gamecopy::GameCopy& copy) {
      copy.addFile("res/strings/en.lproj/text0.bin", gamecopy::stringPool({"English"}));
      copy.addFile("res/strings/en.lproj/text1.bin", gamecopy::stringPool(pool1(false)));
      copy.addFile("res/strings/ru.lproj/text0.bin", gamecopy::stringPool({"Russkii"}));
      copy.addFile("res/strings/ru.lproj/text1.bin", gamecopy::stringPool(pool1(true)));
      std::vector<std::pair<int, std::string>> fonts(18, {22, ""});
      fonts[16] = {34, ""};
      copy.addFile("res/strings/fonts.bin", gamecopy::fontTable(fonts));
      copy.addFile("res/quads.bin", gamecopy::quadTable(windowQuadTable()));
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

struct Windows : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(world().calibrated) << "the copy, the engine or GL did not open";
    store()->clearWindowResult();
    world().engine->getTextManager()->setCurrentLanguage(world().en);
    resetGameHooks();
  }
  static UI::WindowStore* store() { return world().engine->getWindowStore(); }
  static int rgb(unsigned argb) { return static_cast<int>(argb & 0xFFFFFF); }
  // A tap at a screen point, handed to the windows by the next update.
  static void tap(int x, int y, int dt = 16) {
    store()->pointerPressed(x, y, 0);
    store()->pointerReleased(x, y, 0);
    store()->update(dt);
  }
};

std::string text(midp::String* s) { return s ? gameStringUtf8(s) : std::string("(null)"); }

TEST_F(Windows, ADisabledMajorButtonIsAFlatGreyFaceWithADarkerShadow) {
  UI::MajorButton on(2095), off(2095);
  ASSERT_EQ(on.getHeight(), 60);
  ASSERT_EQ(on.getWidth(), 180) << "a short label keeps the face's width";
  on.setPosition(100, 100);
  off.setPosition(400, 100);
  off.setEnabled(false);
  World& w = world();
  w.clear();
  on.render(w.g(), 0, 0);
  off.render(w.g(), 0, 0);
  w.read();
  struct Probe {
    const char* what;
    int x, y;
    unsigned want;
  } const probes[] = {
      {"enabled: the quad face", 110, 108, FACE},
      {"enabled: the face's right edge", 275, 155, FACE},
      {"disabled: the face", 410, 108, UI::MajorButton::DISABLED_FACE},
      {"disabled: the face stops 4 short of the right", 574, 108, UI::MajorButton::DISABLED_FACE},
      {"disabled: the shadow to the right", 578, 120, UI::MajorButton::DISABLED_SHADOW},
      {"disabled: the shadow below", 420, 157, UI::MajorButton::DISABLED_SHADOW},
      {"disabled: nothing above the shadow's corner", 402, 157, 0x1A1A1F},
  };
  for (auto const& p : probes) EXPECT_EQ(w.at(p.x, p.y), rgb(p.want)) << p.what;
  // Pressing the disabled one changes nothing; the quad face is back at its own size.
  off.pointerPressed(0, 0, 0);
  off.pointerReleased(0, 0, 0);
  EXPECT_FALSE(off.isPressed());
  EXPECT_FALSE(off.isActivated());
  EXPECT_EQ(w.engine->getQuadManager()->getMeshWidth(136), 180);
  EXPECT_EQ(w.engine->getQuadManager()->getMeshX(136), 0.0f) << "the face is given back its place";
}

TEST_F(Windows, AMajorButtonRelabelsAfterALanguageChangeAndKeepsItsWidth) {
  UI::MajorButton b(2316);  // a long label: wider than the face
  EXPECT_EQ(text(b.getLabel()), "LEAVE THE GAME AND OPEN THE BROWSER?");
  const int width = b.getWidth();
  EXPECT_GT(width, 180);
  world().engine->getTextManager()->setCurrentLanguage(world().ru);
  b.render(nullptr, 0, 0);
  EXPECT_EQ(text(b.getLabel()), "VYITI IZ IGRY?");
  EXPECT_EQ(b.getWidth(), width);
  UI::MajorButton faceOnly(-1);
  EXPECT_EQ(faceOnly.getLabel(), nullptr);
  EXPECT_EQ(faceOnly.getWidth(), 180);
}

TEST_F(Windows, ATitledWindowClosesWithOneWhenItsButtonIsReleasedOverIt) {
  auto* w = new UI::TitledWindow(2100, -1);
  EXPECT_EQ(text(w->getTitle()), "OPTIONS");
  EXPECT_EQ(w->getSubtitle(), nullptr);
  UI::MajorButton& close = w->getCloseButton();
  EXPECT_EQ(close.getX(), 955 - close.getWidth());
  EXPECT_EQ(close.getY(), 732 - 60);
  store()->pushWindow(w);
  store()->update(16);
  const int cx = close.getX() + 20, cy = close.getY() + 20;
  // Pressed on the button, dragged off and released elsewhere: nothing.
  store()->pointerPressed(cx, cy, 0);
  store()->pointerDragged(10, 10, 0);
  store()->pointerReleased(10, 10, 0);
  store()->update(16);
  EXPECT_FALSE(close.isPressed());
  EXPECT_TRUE(store()->contains(w));
  // A release over it without a press activates it too, and shows the burst at its centre.
  store()->pointerReleased(cx, cy, 0);
  store()->update(16);
  EXPECT_EQ(store()->getWindowResult(), 1);
  EXPECT_FALSE(store()->contains(w));
  EXPECT_TRUE(store()->getButtonEffect().isAnimating());
  QuadManager* q = world().engine->getQuadManager();
  EXPECT_NEAR(q->getMeshX(138) + 15, 955 - 90, 1) << "the burst (30 wide, centred) at the button's centre";
}

TEST_F(Windows, ConfirmationsCloseWithTheButtonReleasedOverThem) {
  struct Row {
    int kind;
    bool twoButtons;
  } const rows[] = {{18, true}, {22, true}, {23, true}, {25, true}, {26, true}, {27, false}, {28, false}, {35, false}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.kind);
    store()->clearWindowResult();
    auto* w = dynamic_cast<UI::ConfirmationWindow*>(store()->createWindow(r.kind, 0, 0, 0, 0));
    ASSERT_NE(w, nullptr);
    store()->update(16);
    UI::MajorButton& first = w->getFirstButton();
    UI::MajorButton& second = w->getSecondButton();
    EXPECT_EQ(second.getY(), 768 - 60 - 40) << "40 above the bottom";
    EXPECT_EQ(second.getX(), 1024 - second.getWidth() - 60);
    EXPECT_EQ(first.getX(), second.getX() - 16 - first.getWidth());
    // The place of the first button: a one-button window does nothing there.
    tap(first.getX() + 20, first.getY() + 20);
    if (r.twoButtons) {
      EXPECT_EQ(store()->getWindowResult(), 1);
      EXPECT_FALSE(store()->contains(w));
      continue;
    }
    EXPECT_TRUE(store()->contains(w));
    EXPECT_EQ(store()->getWindowResult(), 0);
    tap(second.getX() + 20, second.getY() + 20);
    EXPECT_EQ(store()->getWindowResult(), 2) << "never 1";
    store()->clearWindowResult();
  }
}

TEST_F(Windows, ALongMessageGrowsTheFrameAboutTheCentre) {
  UI::NoStorage longer;
  UI::ShareDataEnabledConfirm shorter;
  EXPECT_GT(longer.getText().getNumWrappedLines(), 2);
  EXPECT_EQ(shorter.getText().getNumWrappedLines(), 1);
  for (UI::ConfirmationWindow* w : {static_cast<UI::ConfirmationWindow*>(&longer), static_cast<UI::ConfirmationWindow*>(&shorter)}) {
    const UI::BorderedElement& f = w->getFrame();
    EXPECT_EQ(f.getHeight(), w->getText().getWrappedTextHeight() + 220);
    EXPECT_LE(std::abs(f.getY() * 2 + f.getHeight() - 768), 1);
    EXPECT_EQ(f.getX(), 110);
    EXPECT_EQ(f.getWidth(), 804);
  }
  EXPECT_GT(longer.getFrame().getHeight(), shorter.getFrame().getHeight());
}

TEST_F(Windows, PleaseWaitIgnoresTapsUntilItSucceedsOrFails) {
  UI::NetworkWaitEffect& spinner = store()->getNetworkWaitEffect();
  auto* w = dynamic_cast<UI::PleaseWaitWindow*>(store()->createWindow(32, 0, 0, 0, 0));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(spinner.isAnimating());
  EXPECT_EQ(spinner.getX(), 512);
  store()->update(16);
  for (int y = 5; y < 768; y += 60)
    for (int x = 5; x < 1024; x += 60) tap(x, y);
  EXPECT_TRUE(store()->contains(w));
  EXPECT_EQ(store()->getWindowResult(), 0);
  w->Failed(2316);
  UI::MajorButton& back = w->getBackButton();
  UI::MajorButton& retry = w->getRetryButton();
  EXPECT_EQ(back.getX(), 1024 - back.getWidth() - 5);
  EXPECT_EQ(retry.getX(), 1024 - back.getWidth() - retry.getWidth() - 10);
  EXPECT_EQ(back.getY(), 768 - 60 - 5);
  tap(retry.getX() + 20, retry.getY() + 20);
  EXPECT_EQ(store()->getWindowResult(), 1);

  // Success, and the spinner's stop bursts where it was; a hard stop does not.
  auto* ok = dynamic_cast<UI::PleaseWaitWindow*>(store()->createWindow(32, 0, 0, 0, 0));
  store()->update(16);
  ok->Succeeded(2417);
  tap(ok->getSuccessButton().getX() + 20, ok->getSuccessButton().getY() + 20);
  EXPECT_EQ(store()->getWindowResult(), 3);
  for (int i = 0; i < 30; ++i) store()->update(16);
  ASSERT_FALSE(store()->getButtonEffect().isAnimating());
  spinner.hardStop();
  EXPECT_FALSE(spinner.isAnimating());
  EXPECT_FALSE(store()->getButtonEffect().isAnimating()) << "no burst";
  spinner.play(300, 200);
  spinner.stop();
  EXPECT_FALSE(spinner.isAnimating());
  EXPECT_TRUE(store()->getButtonEffect().isAnimating());
  EXPECT_NEAR(world().engine->getQuadManager()->getMeshX(138) + 15, 300, 1) << "the burst where the spinner was";
}

TEST_F(Windows, APopupIgnoresTapsForItsFirstSecond) {
  auto* popup = new UI::PopupBox(2316);
  popup->setDeleteOnClosed(false);
  store()->pushWindow(popup);
  store()->update(16);
  struct Step {
    int dt;
    bool closesOnTap;
  } const steps[] = {{500, false}, {499, false}, {1, false}, {16, true}};
  int shown = 0;
  for (auto const& s : steps) {
    store()->pointerReleased(500, 300, 0);
    store()->update(s.dt);
    shown += s.dt;
    EXPECT_EQ(store()->getWindowResult() == 1, s.closesOnTap) << "after " << shown - s.dt << " ms";
  }
  EXPECT_FALSE(store()->contains(popup));
  EXPECT_EQ(popup->getShownTime(), 1016) << "it stops counting just past a second";
  delete popup;
}

TEST_F(Windows, ASliderReleasedFastKeepsSlidingAndStopsAtTheEnd) {
  UI::HorizontalSliderElement s(400);
  s.pointerPressed(100, 10, 0);
  s.update(16);
  s.pointerDragged(160, 10, 0);
  s.update(16);
  s.pointerReleased(160, 10, 0);
  EXPECT_FLOAT_EQ(s.getValue(), 0.4f);
  for (int i = 0; i < 200; ++i) s.update(16);
  EXPECT_EQ(s.getVelocity(), 0.0f);
  EXPECT_GT(s.getValue(), 0.4f);
  EXPECT_LE(s.getValue(), 1.0f);
  UI::CheckBox box;
  EXPECT_TRUE(box.pointerReleased(0, 0, 0));
  EXPECT_TRUE(box.getChecked());
}

TEST_F(Windows, TheChapterScrollerMovesByItsArrowsAndDrawsOnlyInsideItself) {
  UI::ChapterArrowedScroller c;
  c.set(false, 400, 300, 250);
  for (int id : {2101, 2102, 2103}) c.addItem(new UI::NotchedItemStringId(id));
  c.update(16);
  UI::LeftArrowButton& left = c.getLeftArrow();
  UI::RightArrowButton& right = c.getRightArrow();
  EXPECT_EQ(left.getX(), 400 - 48 - 40);
  EXPECT_EQ(right.getX(), 400 + 250 + 48);
  EXPECT_EQ(left.getY(), 305);
  EXPECT_FALSE(left.isEnabled());
  EXPECT_TRUE(right.isEnabled());
  EXPECT_TRUE(c.pointerPressed(right.getX() + 5, 320, 0));
  EXPECT_TRUE(c.pointerReleased(right.getX() + 5, 320, 0));
  EXPECT_EQ(c.getTargetNotch(), 1);
  for (int i = 0; i < 120; ++i) c.update(16);
  EXPECT_EQ(c.getSelectedNotch(), 1);
  EXPECT_TRUE(left.isEnabled());
  EXPECT_FALSE(c.pointerReleased(10, 10, 0));
  // Drawn with a neighbour half way in: nothing of it outside the scroller's rectangle.
  World& w = world();
  c.setStripPosition(375 + 125);
  w.clear();
  w.g()->setColor(0xFFFFFF);
  w.g()->fillRect(0, 0, 1024, 768);
  c.render(w.g(), 0, 0);
  w.read();
  EXPECT_EQ(w.at(399, 330), 0xFFFFFF) << "left of the clip: untouched";
  EXPECT_EQ(w.at(651, 330), 0xFFFFFF) << "right of the clip: untouched";
  EXPECT_EQ(w.at(left.getX() + 20, 330), rgb(ARROW)) << "the arrows draw outside it";
  EXPECT_EQ(w.at(right.getX() + 20, 330), rgb(ARROW));
}

// A window with controls and a confirmation over it, drawn for real and kept as a picture.
// The title stands on the frame and the subtitle on the title's line: their ink never touches,
// whatever room the face leaves above its capitals.
TEST_F(Windows, ATitleAndItsSubtitleDrawInBandsApart) {
  World& w = world();
  auto* titled = new UI::TitledWindow(2100, 2102);
  titled->getFrame().setPosition(100, 300);
  titled->getFrame().setDimensions(600, 200);
  store()->pushWindow(titled);
  store()->update(16);
  w.clear();
  store()->render(w.g());
  w.read();
  const std::string path = testsupport::shotPath("window_title_subtitle.png");
  EXPECT_TRUE(w.screenshot(path)) << path;
  const int empty = w.at(40, 40);
  // Rows above the frame with any ink over the titles' columns, top to bottom.
  std::vector<int> inked;
  for (int y = 150; y < 300; ++y)
    for (int x = 104; x < 420; ++x)
      if (w.at(x, y) != empty) {
        inked.push_back(y);
        break;
      }
  ASSERT_FALSE(inked.empty());
  std::vector<std::pair<int, int>> bands{{inked[0], inked[0]}};
  for (size_t i = 1; i < inked.size(); ++i)
    if (inked[i] == bands.back().second + 1)
      bands.back().second = inked[i];
    else
      bands.push_back({inked[i], inked[i]});
  ASSERT_EQ(bands.size(), 2u) << "the subtitle's band, then the title's, with clear rows between; first rows "
                              << bands.front().first << "-" << bands.front().second;
  EXPECT_LT(bands[1].second, 300 - 7 + 2) << "the title stands on the frame";
  titled->close(0);
  store()->update(16);
}

TEST_F(Windows, AWindowWithControlsDrawsAndIsKeptAsAScreenshot) {
  World& w = world();
  for (int i = 0; i < 40; ++i) store()->update(16);  // earlier bursts are over
  auto* back = new UI::WindowWithBackground(60, 60, 600, 420);
  auto* box = new UI::CheckBox();
  box->setPosition(20, 20);
  box->setChecked(true);
  back->addElement(box);
  auto* slider = new UI::HorizontalSliderElement(300);
  slider->setPosition(80, 14);
  slider->setValue(0.3f);
  back->addElement(slider);
  auto* ok = new UI::MajorButton(2094);
  ok->setPosition(20, 80);
  back->addElement(ok);
  auto* off = new UI::MajorButton(2379);
  off->setPosition(220, 80);
  off->setEnabled(false);
  back->addElement(off);
  auto* notches = new UI::NotchedSlider();
  notches->setDimensions(250, 50);
  notches->setNotchWidth(250);
  notches->setRenderExtra(1);
  for (int id : {2101, 2102, 2103}) notches->addItem(new UI::NotchedItemStringId(id));
  notches->setPosition(20, 170);
  back->addElement(notches);
  auto* tall = new UI::CheckBox();
  tall->setPosition(20, 600);  // past the bottom: a vertical bar
  back->addElement(tall);
  store()->pushWindow(back);
  store()->createWindow(UI::WindowStore::EXIT_TO_BROWSER_CONFIRM, 0, 0, 0, 0);
  store()->update(16);
  ASSERT_NE(back->getVerticalBar(), nullptr);
  w.clear();
  store()->render(w.g());
  w.read();
  const std::string path = testsupport::shotPath("window_controls.png");
  EXPECT_TRUE(w.screenshot(path)) << path;
  EXPECT_TRUE(w.at(90, 100) == 0 || w.at(91, 100) == 0) << "the check box's outline";
  EXPECT_EQ(w.at(100, 100), 0xFF0000) << "its mark";
  EXPECT_EQ(w.at(70 + 80 + 200, 70 + 14 + 20), 0x7398b3) << "the slider's line";
  EXPECT_EQ(w.at(70 + 80 + 90, 70 + 14 + 20 - 6), rgb(KNOB)) << "its knob at 0.3";
  EXPECT_EQ(w.at(70 + 220 + 6, 70 + 80 + 3), rgb(UI::MajorButton::DISABLED_FACE));
  EXPECT_EQ(w.at(70 + 574, 70 + 5), rgb(THUMB)) << "the scroll thumb at the client's right, at the top";
  EXPECT_EQ(w.at(70 + 574, 70 + 300), rgb(FRAME)) << "covered by the confirmation, drawn later";
  EXPECT_EQ(w.at(115, 250), rgb(FRAME)) << "the confirmation's frame over the window";
  store()->pointerPressed(870, 700, 0);
  store()->pointerReleased(870, 700, 0);
  store()->update(16);
  back->close(0);
  store()->update(16);
  EXPECT_EQ(store()->getWindowCount(), 0);
}

}  // namespace
