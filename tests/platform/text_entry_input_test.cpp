// The game's text entry windows fed by real SDL events: text input events and the Return, Escape
// and Backspace keys go through the input mapping into the line editor the window polls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "apple/objc/MainThread.h"
#include "game/GameStrings.h"
#include "game/ui/TextEntryWindows.h"
#include "runtime/stream/ByteArrayStream.h"
#include "runtime/lang/String.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/input/InputRig.h"

using namespace inputrig;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

// The button face, so that the windows' buttons have a size to be hit.
void loadButtonFace() {
  gamecopy::QuadTableSpec q;
  q.groups.resize(72);
  q.meshes.resize(137);
  auto& face = q.meshes[136];
  face.group = 69, face.layer = 2, face.w = 180, face.h = 60;
  const std::string bytes = gamecopy::quadTable(q);
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  std::memcpy(&a[0], bytes.data(), bytes.size());
  midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(a));
  ASSERT_TRUE(engine()->getQuadManager()->loadData(in));
}

void typeText(const char* utf8) {
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  t.text.windowID = 0x5EED;
  std::snprintf(t.text.text, sizeof t.text.text, "%s", utf8);
  push(t);
}

void key(SDL_Keycode k) {
  pushKey(k, true);
  pushKey(k, false);
}

using TextEntryInput = InputTest;

TEST_F(TextEntryInput, TypedTextReachesTheWindowAndReturnAndEscapeEndIt) {
  loadButtonFace();
  UI::DisplayNameEntry name;
  name.update(16);  // takes the line
  typeText("Вика");
  typeText(" R");
  key(SDLK_BACKSPACE);
  pump();
  name.update(16);
  EXPECT_EQ(gameStringUtf8(name.getText()), "Вика ");
  EXPECT_GT(name.getOkButton().getX(), 0) << "OK shown with text";
  // The 26th unit is refused.
  typeText("abcdefghijklmnopqrstuvwxyz");
  pump();
  name.update(16);
  EXPECT_EQ(name.getText()->length(), 25);
  key(SDLK_RETURN);
  pump();
  name.update(16);
  EXPECT_TRUE(name.isClosed());
  EXPECT_EQ(name.getWindowResult(), 1);

  UI::ChallengeCommentEntry comment;
  comment.update(16);
  typeText("See you on the roofs");
  pump();
  comment.update(16);
  EXPECT_EQ(gameStringUtf8(comment.getText()), "See you on the roofs");
  key(SDLK_ESCAPE);
  pump();
  comment.update(16);
  EXPECT_TRUE(comment.isClosed());
  EXPECT_EQ(comment.getWindowResult(), 2);
  take();
  port::objc::runMainThreadQueue();
}

}  // namespace
