#pragma once
// The settings windows of the menus: game options (the tutorial boxes), sound (music and effects
// volume) and the language carousel, which switches the game's language as it turns.
#include "game/ui/Controls.h"
#include "game/ui/NotchedSlider.h"
#include "game/ui/Window.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

namespace UI {

// The canvas width and height the game draws in (the full 1024 × 768 canvas before a display has
// given the engine a size).
int canvasWidth();
int canvasHeight();

// The tutorial check box, written and saved on every toggle.
class GameOptions : public TitledWindow {
 public:
  static constexpr int TITLE = 2082, SUBTITLE = 2078, LABEL = 2303, LABEL_FONT = 14, FRAME_W = 644, FRAME_H = 185;
  GameOptions();
  ~GameOptions() override = default;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerReleased(int x, int y, int pointer) override;
  CheckBox& getCheckBox() { return box_; }

 private:
  CheckBox box_;
};

// The music and effects sliders; the scene that opened the window applies their levels. With the
// player's own music playing the music slider is parked off the screen.
class SoundOptions : public TitledWindow {
 public:
  static constexpr int TITLE = 2263, SUBTITLE = 2078, MUSIC_LABEL = 2264, EFFECTS_LABEL = 2265, LABEL_FONT = 7;
  static constexpr int SLIDER_W = 355, SLIDER_X = 370, LABEL_X = 240, PARKED = -500;
  static constexpr int ICON_GROUP = 53, ICON_QUIET = 126, ICON_LOUD = 127;
  SoundOptions();
  ~SoundOptions() override = default;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  float getMusicLevel() const { return music_.getValue(); }
  float getEffectsLevel() const { return effects_.getValue(); }
  HorizontalSliderElement& getMusicSlider() { return music_; }
  HorizontalSliderElement& getEffectsSlider() { return effects_; }

  // Whether other audio plays: the runtime's answer unless replaced (null goes back to it).
  using OtherAudio = bool (*)();
  static void setOtherAudioQuery(OtherAudio query);

 private:
  enum class Op { Press, Release, Drag };
  bool toSliders(Op op, int x, int y, int pointer);
  void drawSliderIcons(midp::Graphics* g, HorizontalSliderElement const& s);
  HorizontalSliderElement music_, effects_;
};

// One language of the carousel: its own name in font 4.
class LanguageItem : public WindowElement {
 public:
  static constexpr int WIDTH = 270, FONT = 4;
  LanguageItem(int langId, midp::String* name);
  ~LanguageItem() override = default;
  void render(midp::Graphics* g, int a, int b) override;
  int getLangId() const { return langId_; }
  midp::String* getName() const { return name_; }

 private:
  int langId_;
  midp::ReferenceCountedPointer<midp::String> name_;
};

// Every language of the text manager, the current one centred.
class LanguagePanel : public NotchedSlider {
 public:
  static constexpr int WIDTH = 330, HEIGHT = 80;
  LanguagePanel();
  ~LanguagePanel() override = default;
};

class LanguageWindow : public TitledWindow {
 public:
  static constexpr int TITLE = 2307, SUBTITLE = 2078;
  LanguageWindow();
  ~LanguageWindow() override = default;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  int getChosenLanguage() const { return chosen_; }
  LanguagePanel& getPanel() { return panel_; }
  LeftArrowButton& getLeftArrow() { return left_; }
  RightArrowButton& getRightArrow() { return right_; }

 private:
  int chosen_ = 0;
  LanguagePanel panel_;
  LeftArrowButton left_;
  RightArrowButton right_;
};

}  // namespace UI
