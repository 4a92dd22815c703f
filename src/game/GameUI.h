#pragma once
// The panels a game screen shows over the running level. They are not windows: each draws in two
// passes (its quads, then its texts) in the screen's own coordinates, so that each half of a split
// screen has its own. The quads are shared by every panel and both halves, so a widget shows its
// quads only for its own draw and hides them again.
#include "game/TextManager.h"
#include "runtime/core/ReferenceCounted.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

namespace midp {
class Graphics;
}  // namespace midp

class GameScreen;
class QuadManager;
class SceneGame;

namespace GameUI {

// Quads, fonts and strings of the game copy that the panels use.
constexpr int PANEL_SCOPE = 2;
constexpr int GROUP_BUTTON = 69, MESH_BUTTON = 136, MESH_SOLID = 120, GROUP_BACKING = 71, ANIM_BACKING_WIDTH = 18,
              ANIM_BACKING_HEIGHT = 19;
constexpr int GROUP_SLIDER = 53, MESH_KNOB = 124, MESH_KNOB_LOCKED = 125, MESH_LOW = 126, MESH_HIGH = 127;
constexpr int MESH_BAG_ICON = 121;
constexpr int NO_STRING = 2048, STRING_CLOSE = 2095, STRING_CONTINUE = 2068;
constexpr int FONT_LABEL = 8, FONT_LABEL_HIGHLIGHT = 7;

// A colour without an alpha byte becomes opaque.
int opaqueIfNoAlpha(int colour);

// A labelled quad button in local coordinates; without a label it neither draws nor fires.
class Button : public midp::ReferenceCounted {
 public:
  Button(int group, int mesh, int label);
  void setTopLeft(int x, int y) { x_ = x, y_ = y; }
  int getX() const { return x_; }
  int getY() const { return y_; }
  int getWidth() const { return width_; }
  int getHeight() const;
  int getLabelId() const { return labelId_; }
  bool isHighlighted() const { return highlighted_; }
  bool hasLabel() const { return labelId_ != NO_STRING; }
  // Bounds included.
  bool isPointerOnButton(int x, int y) const;
  void pointerPressed(int x, int y);
  void pointerDragged(int pressX, int pressY, int x, int y);
  // Fires when both the press and the release point are on it; plays the button effect there.
  bool pointerReleased(int pressX, int pressY, int x, int y, GameScreen* screen);
  void render3D(midp::Graphics* g);
  void render2D(midp::Graphics* g);

 private:
  int x_ = 0, y_ = 0;
  int labelId_;
  midp::ReferenceCountedPointer<midp::String> label_;
  int group_, mesh_;
  int width_ = 0;
  bool highlighted_ = false;
};

// The close (or continue) button at the bottom right of a view, and an optional second one.
class BottomButtonSet {
 public:
  BottomButtonSet(int label, GameScreen* screen);
  void pointerPressed(int x, int y);
  void pointerDragged(int pressX, int pressY, int x, int y);
  // 1 the primary fired, 2 a labelled second button, else 0.
  int pointerReleased(int pressX, int pressY, int x, int y);
  void render2D(midp::Graphics* g);
  void render3D(midp::Graphics* g);
  Button& primary() { return primary_; }

 private:
  GameScreen* screen_;
  Button primary_;
  Button second_;
};

class SolidRect {
 public:
  explicit SolidRect(int colour) : colour_(opaqueIfNoAlpha(colour)) {}
  SolidRect(int x, int y, int width, int height, int colour)
      : set_(true), x_(x), top_(y), width_(width), height_(height), colour_(colour) {}
  void setBounds(int x, int y, int width, int height);
  void setTop(int top) { top_ = top; }
  int getTop() const { return top_; }
  int getX() const { return x_; }
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  int getColour() const { return colour_; }
  bool isSet() const { return set_; }
  // A rectangle that is exactly the canvas also covers the wide-screen margins.
  void render3D(midp::Graphics* g);

 private:
  bool set_ = false;
  int x_ = 0, top_ = 0, width_ = 0, height_ = 0;
  int colour_;
};

class SingleQuad {
 public:
  explicit SingleQuad(int mesh) : mesh_(mesh) {}
  void set(int x, int y, int anchor) { set_ = true, x_ = x, y_ = y, anchor_ = anchor; }
  bool isSet() const { return set_; }
  int getX() const { return x_; }
  int getY() const { return y_; }
  void render3D(midp::Graphics* g, QuadManager& quads);

 private:
  bool set_ = false;
  int mesh_;
  int x_ = 0, y_ = 0, anchor_ = 9;
};

// The stretchable panel frame.
class WindowBacking {
 public:
  void setBounds(int left, int top, int width, int height) { left_ = left, top_ = top, width_ = width, height_ = height; }
  int getLeft() const { return left_; }
  int getTop() const { return top_; }
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  bool isPointWithin(int x, int y) const;
  void render3D(midp::Graphics* g);

 private:
  int left_ = -1, top_ = -1, width_ = -1, height_ = -1;
};

// A frame with a title and a caption standing above its top edge.
class WindowBackingTitled {
 public:
  WindowBackingTitled(int title, int caption);
  void setBounds(int x, int y, int w, int h, bool reserveHeader);
  int getLeft() const { return backing_.getLeft(); }
  int getTop() const { return backing_.getTop(); }
  int getWidth() const { return backing_.getWidth(); }
  int getHeight() const { return backing_.getHeight(); }
  int getHeaderHeight() const { return headerHeight_; }
  void render3D(midp::Graphics* g) { backing_.render3D(g); }
  void render2D(midp::Graphics* g);

 private:
  midp::ReferenceCountedPointer<midp::String> title_, caption_;
  int titleOffset_ = 0, captionOffset_ = 0, headerHeight_ = 0;
  WindowBacking backing_;
};

// The help panel: a wrapped text that scrolls under the finger and coasts after a fling.
class ScrollingText : public midp::ReferenceCounted {
 public:
  ScrollingText(SceneGame* scene, GameScreen* screen, int title, int caption, int text);
  void update(int dt);
  void moveScroller(int delta);
  void pointerPressed(int x, int y, int id);
  void pointerDragged(int pressX, int pressY, int x, int y, int id);
  // 1 when the close button fired.
  int pointerReleased(int pressX, int pressY, int x, int y, int id);
  void render2D(midp::Graphics* g);
  void render3D(midp::Graphics* g);
  int getScroll() const { return scroll_; }
  int getViewHeight() const { return viewHeight_; }
  int getTextHeight() const { return textHeight_; }
  bool isDragging() const { return dragPointer_ != -1; }
  float getVelocity() const { return velocity_; }
  bool hasScrollBar() const { return track_.isSet(); }
  WindowBacking const& getBacking() const { return backing_; }
  Button& closeButton() { return close_; }

 private:
  SceneGame* scene_;
  GameScreen* screen_;
  midp::ReferenceCountedPointer<midp::String> title_, caption_;
  int titleY_ = 0, captionY_ = 0;
  WindowBacking backing_;
  WrappedString text_;
  SolidRect thumb_{static_cast<int>(0xFFFE0000u)};
  SolidRect track_{static_cast<int>(0xFF8794A4u)};
  Button close_;
  int viewHeight_ = 0, textHeight_ = 0, scroll_ = 0, prevScroll_ = 0;
  int dragPointer_ = -1, dragY_ = 0, dragPos_ = 0;
  float velocity_ = 0.0f;
};

// True when nobody holds the lock (−1) or this screen's player does.
bool samePlayer(int player, GameScreen* screen);

class SoundSlider {
 public:
  SoundSlider(int label, float max);
  // Each end of the travel leaves room for its icon and 40 pixels.
  void setCoordinates(int labelX, int left, int right);
  void setY(float y) { y_ = static_cast<int>(y); }
  int getY() const { return y_; }
  float getValue() const { return value_; }
  void setValue(float v) { value_ = v; }
  float getMaximum() const { return max_; }
  int getLabelWidth() const { return labelWidth_; }
  int getHeight() const { return height_; }
  int getTrackLeft() const { return left_; }
  int getTrackRight() const { return right_; }
  bool isPressed() const { return dragPointer_ != -1; }
  float knobX() const;
  void pointerPressed(int x, int y, int id);
  // True when the value changed.
  bool pointerDragged(int x, int y, int id);
  bool pointerReleased(int id);
  void render2D(midp::Graphics* g);
  void render3D(midp::Graphics* g, bool enabled);

 private:
  int labelX_ = 0, labelWidth_ = 0, left_ = 0, right_ = 0, y_ = 0, height_ = 0;
  float value_ = 0.0f, max_;
  int labelId_;
  SolidRect track_{0x7398B3};
  int dragPointer_ = -1;
};

// The music and effects volumes; in a split screen the half whose player holds a slider locks
// the other half's slider of that kind, which follows the volume.
class SoundSettings : public midp::ReferenceCounted {
 public:
  SoundSettings(SceneGame* scene, GameScreen* screen);
  bool canModifyMusicSlider() const;
  bool canModifyEffectSlider() const;
  void pointerPressed(int x, int y, int id);
  void pointerDragged(int pressX, int pressY, int x, int y, int id);
  // 1 when the close button fired.
  int pointerReleased(int pressX, int pressY, int x, int y, int id);
  void render2D(midp::Graphics* g);
  void render3D(midp::Graphics* g);
  SoundSlider& musicSlider() { return music_; }
  SoundSlider& effectsSlider() { return effects_; }
  WindowBackingTitled const& frame() const { return frame_; }
  BottomButtonSet& buttons() { return buttons_; }
  // Lays the sliders out as the next draw does (the draw calls it too).
  void layoutSliders();

 private:
  SceneGame* scene_;
  GameScreen* screen_;
  WindowBackingTitled frame_;
  BottomButtonSet buttons_;
  SoundSlider music_, effects_;
};

// The yes / no question over the paused level.
class Confirmation : public midp::ReferenceCounted {
 public:
  Confirmation(int question, int width, int height, int yesLabel, int noLabel);
  void setupWindow(int question, int width, int height);
  void pointerPressed(int x, int y);
  void pointerDragged(int pressX, int pressY, int x, int y);
  // 1 yes, 2 no, 0 none.
  int pointerReleased(int pressX, int pressY, int x, int y, GameScreen* screen);
  void render2D(midp::Graphics* g);
  void render3D(midp::Graphics* g);
  Button& yesButton() { return yes_; }
  Button& noButton() { return no_; }
  WindowBacking const& backing() const { return backing_; }

 private:
  WindowBacking backing_;
  WrappedString question_;
  Button yes_, no_;
};

// The result of a multiplayer level or of a solo bag hunt; the host of a network rivals game
// also gets two buttons to play the level again or go on.
class EndOfLevelResults : public midp::ReferenceCounted {
 public:
  static constexpr int STRING_RACE = 2369, STRING_BAG_HUNT = 2370, STRING_OWN_BAGS = 2373, STRING_OTHER_BAGS = 2374,
                       STRING_WON = 2375, STRING_DRAW = 2376, STRING_LOST = 2377, STRING_AGAIN = 2301,
                       STRING_NEXT = 2511;
  EndOfLevelResults(SceneGame* scene, GameScreen* screen);
  ~EndOfLevelResults() override;
  // Online button 0 or 1 while this panel owns them, else null.
  Button* netButton(int i) const;
  void pointerPressed(int x, int y);
  void pointerDragged(int pressX, int pressY, int x, int y);
  // 1 when continue fired; an online button moves the scene itself and answers 0.
  int pointerReleased(int pressX, int pressY, int x, int y, GameScreen* screen);
  void render2D(midp::Graphics* g);
  void render3D(midp::Graphics* g);
  // The result line's string id this panel shows (−1 for a solo bag hunt) and its font.
  int resultString() const;
  Button& continueButton() { return continue_; }
  SingleQuad const& bagIcon() const { return bagIcon_; }

 private:
  int otherBags() const;
  SceneGame* scene_;
  GameScreen* screen_;
  SingleQuad bagIcon_{MESH_BAG_ICON};
  Button continue_;
};

// Releases the online buttons of the results panel that owns them.
void clearNetButtons();

}  // namespace GameUI
