// Input markers in game strings: labels of the bound keys and pad buttons, per-language tilt
// phrases, the platformer wording, the device switch seen by the SDL event watch and the cache
// that hands the same string back while the labels stay.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "game/GameStrings.h"
#include "platform/process/SdlStart.h"
#include "platform/hints/InputHints.h"
#include "platform/input/Bindings.h"
#include "platform/settings/Settings.h"
#include "platform/strings/StringOverrides.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/gamecopy/PlayerFolder.h"

namespace {

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

namespace bindings = port::platform::bindings;
namespace ov = port::overrides;
using port::hints::token;
using Str = midp::ReferenceCountedPointer<midp::String>;

Str str(char const* s) { return Str(newGameString(s)); }

std::string fetch(int id, char const* language, midp::String* text = nullptr) {
  Str fallback = str("game text");
  Str lang = str(language);
  return gameStringUtf8(port::withInputHints(id, text ? text : static_cast<midp::String*>(fallback), lang));
}

void push(SDL_Event e) {
  SDL_PushEvent(&e);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
SDL_Event key(bool repeat) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.repeat = repeat;
  e.key.keysym.sym = SDLK_w;
  return e;
}
SDL_Event axis(int value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.value = static_cast<Sint16>(value);
  return e;
}
SDL_Event typed(Uint32 type) {
  SDL_Event e{};
  e.type = type;
  return e;
}

int count(std::string const& text, std::string const& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class InputHints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(port::platform::startSdl(SDL_INIT_EVENTS), 0);
    static testsupport::TempDir dir;
    testsupport::writeFile(dir / "t.tsv",
                           "0\t10\ten\tPress {tap} to stop, then {up}.\n"
                           "0\t10\tfr\tAppuie sur {tap} pour t'arrêter\n"
                           "0\t11\ten\tTilt: {tilt}\n"
                           "0\t11\tru\tНаклон: {tilt}\n"
                           "0\t12\ten\t{jump} and {pause} {\n"
                           "0\t13\ten\t{up}{down}{left}{right}\n"
                           "0\t14\ten\tno marker here\n");
    ov::g_loaded = true;
    ov::readTable(dir / "t.tsv");
  }
  void SetUp() override {
    bindings::reset();
    port::platform::setPlatformerModeSetting(false);
    port::hints::g_input.store(port::hints::keyboard);
  }
};

TEST_F(InputHints, IdsWithoutAHintInTheLanguageGiveBackTheStringPassedIn) {
  Str text = str("the game's own text");
  for (int id : {-1, 0, 9, 14, 8191, 8192, 1 << 20})
    EXPECT_EQ(port::withInputHints(id, text, str("en")), static_cast<midp::String*>(text)) << id;
  // Hints of id 12 exist only in English.
  EXPECT_EQ(port::withInputHints(12, text, str("fr")), static_cast<midp::String*>(text));
  EXPECT_EQ(port::withInputHints(10, nullptr, str("en")), nullptr);
}

TEST_F(InputHints, MarkersBecomeKeyAndButtonLabels) {
  struct Case {
    char const* marker;
    bool pad;
    char const* label;
  } const cases[] = {
      // The shipped keys are W, A, S, D, so each shows with its arrow.
      {"up", false, "W/↑"},      {"down", false, "S/↓"},
      {"left", false, "A/←"},    {"right", false, "D/→"},
      {"tap", false, "Space"},   {"pause", false, "Escape"},
      {"tilt", false, "Q/E"},    {"up", true, "A"},
      {"down", true, "B"},       {"left", true, "←"},
      {"right", true, "→"},      {"tap", true, "X"},
      {"pause", true, "Start"},  {"tilt", true, "right stick ←→"},
      {"jump", false, "{jump}"}, {"jump", true, "{jump}"},
      {"", false, "{}"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(token(c.marker, c.pad, "en"), c.label) << c.marker << " pad " << c.pad;

  // The arrow keys as bound show the arrow alone; another key shows its name and the arrow.
  bindings::setKey(bindings::up, SDLK_UP);
  bindings::setKey(bindings::left, SDLK_LEFT);
  EXPECT_EQ(token("up", false, "en"), "↑");
  EXPECT_EQ(token("left", false, "en"), "←");
  bindings::setKey(bindings::up, SDLK_i);
  EXPECT_EQ(token("up", false, "en"), "I/↑");
  // Unbound pad buttons fall back; a bound tilt button shows with a dash for the other side.
  bindings::setButton(bindings::tap, -1);
  bindings::setButton(bindings::pause, -1);
  EXPECT_EQ(token("tap", true, "en"), "A");
  EXPECT_EQ(token("pause", true, "en"), "Start");
  bindings::setButton(bindings::tiltLeft, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  EXPECT_EQ(token("tilt", true, "ru"), "LB/—");
  bindings::setButton(bindings::tiltRight, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  bindings::setButton(bindings::tiltLeft, -1);
  EXPECT_EQ(token("tilt", true, "ru"), "—/RB");
}

TEST_F(InputHints, TiltWithoutPadButtonsIsTheRightStickInEachLanguage) {
  struct Case {
    char const* language;
    char const* phrase;
  } const cases[] = {
      {"es_ES", "stick derecho ←→"}, {"de", "rechter Stick ←→"}, {"fr", "stick droit ←→"},
      {"it", "stick destro ←→"},     {"ja", "右スティック←→"},   {"ko", "오른쪽 스틱 ←→"},
      {"zh_CN", "右摇杆←→"},         {"ru", "правый стик ←→"},   {"en", "right stick ←→"},
      {"es", "right stick ←→"},      {"", "right stick ←→"},
  };
  for (auto const& c : cases) EXPECT_EQ(token("tilt", true, c.language), c.phrase) << c.language;
}

TEST_F(InputHints, PromptsExpandInTheirLanguageAndKeepUnknownMarkersAndLoneBraces) {
  EXPECT_EQ(fetch(10, "en"), "Press Space to stop, then W/↑.");
  EXPECT_EQ(fetch(10, "fr"), "Appuie sur Space pour t'arrêter");
  EXPECT_EQ(fetch(10, "de"), "game text");
  EXPECT_EQ(fetch(12, "en"), "{jump} and Escape {");
  EXPECT_EQ(fetch(13, "en"), "W/↑S/↓A/←D/→");
  port::hints::g_input.store(port::hints::pad);
  EXPECT_EQ(fetch(11, "ru"), "Наклон: правый стик ←→");
  EXPECT_EQ(fetch(11, "en"), "Tilt: right stick ←→");
  port::hints::g_input.store(port::hints::touch);  // touch shows the keyboard's labels
  EXPECT_EQ(fetch(11, "en"), "Tilt: Q/E");
}

TEST_F(InputHints, PlatformerModeTellsThePlayerToReleaseTheDirection) {
  port::platform::setPlatformerModeSetting(true);
  EXPECT_EQ(fetch(10, "en"), "Release the direction to stop, then W/↑.");
  EXPECT_EQ(fetch(10, "fr"), "Relâche la direction pour t'arrêter");
  struct Case {
    char const* from;
    char const* to;
  } const cases[] = {
      {"Нажмите {tap}, чтобы остановиться.", "Отпустите направление, чтобы остановиться."},
      {"Premi {tap} per fermarti", "Rilascia la direzione per fermarti"},
      {"Drück {tap}, um anzuhalten", "Lass die Richtung los, um anzuhalten"},
      {"Pulsa {tap} para parar! Pulsa {tap} para parar",
       "Suelta la dirección para parar! Suelta la dirección para parar"},
      {"Press {pause} to stop", "Press {pause} to stop"},
  };
  for (auto const& c : cases) {
    std::string text = c.from;
    port::hints::platformerSwaps(text);
    EXPECT_EQ(text, c.to);
  }
}

TEST_F(InputHints, TheSameStringObjectComesBackWhileTheLabelsStay) {
  Str lang = str("en");
  Str text = str("game text");
  midp::String* first = port::withInputHints(10, text, lang);
  EXPECT_NE(first, static_cast<midp::String*>(text));
  EXPECT_EQ(port::withInputHints(10, text, lang), first);
  EXPECT_EQ(port::withInputHints(10, text, str("en")), first);
  bindings::setKey(bindings::tap, SDLK_RETURN);
  midp::String* rebound = port::withInputHints(10, text, lang);
  EXPECT_NE(rebound, first);
  EXPECT_EQ(gameStringUtf8(rebound), "Press Return to stop, then W/↑.");
  bindings::setKey(bindings::tap, SDLK_SPACE);
  EXPECT_EQ(port::withInputHints(10, text, lang), first);
}

TEST_F(InputHints, TheEventWatchFollowsTheLastDeviceAndEachSwitchIsLoggedOnce) {
  fetch(10, "en");  // installs the watch
  testsupport::StderrCapture err;
  struct Step {
    SDL_Event event;
    char const* shown;
  } const steps[] = {
      {typed(SDL_CONTROLLERBUTTONDOWN), "Press X to stop, then A."},
      {axis(8000), "Press X to stop, then A."},
      {key(true), "Press X to stop, then A."},  // a key repeat is no switch
      {key(false), "Press Space to stop, then W/↑."},
      {axis(-8001), "Press X to stop, then A."},
      {typed(SDL_FINGERDOWN), "Press Space to stop, then W/↑."},
      {typed(SDL_MOUSEBUTTONDOWN), "Press Space to stop, then W/↑."},
      {axis(8001), "Press X to stop, then A."},
      {typed(SDL_FINGERMOTION), "Press Space to stop, then W/↑."},
  };
  for (auto const& s : steps) {
    push(s.event);
    EXPECT_EQ(fetch(10, "en"), s.shown) << s.event.type;
    EXPECT_EQ(fetch(10, "en"), s.shown);
  }
  std::string const log = err.stop();
  EXPECT_EQ(count(log, "ostrel: подсказки ввода: геймпад, вверх A, наклон right stick ←→\n"), 3) << log;
  EXPECT_EQ(count(log, "ostrel: подсказки ввода: клавиатура, вверх W/↑, наклон Q/E\n"), 3) << log;
}

TEST_F(InputHints, APadForcedByTheEnvironmentShowsPadLabelsBeforeAnyInput) {
  EXPECT_EQ(testsupport::runSelf("InputHintsChild.*", {{"OSTREL_HINT_PAD", "1"}}), 0);
}

TEST(InputHintsChild, ForcedPad) {
  SKIP_UNLESS_CHILD();
  ASSERT_EQ(port::platform::startSdl(SDL_INIT_EVENTS), 0);
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "t.tsv", "0\t10\ten\tPress {tap}\n");
  ov::g_loaded = true;
  ov::readTable(dir / "t.tsv");
  testsupport::StderrCapture err;
  EXPECT_EQ(fetch(10, "en"), "Press X");
  EXPECT_NE(err.stop().find("ostrel: подсказки ввода: геймпад, вверх A, наклон right stick ←→\n"),
            std::string::npos);
  SDL_Quit();
}

}  // namespace
