#pragma once
// The gallery of bonus pictures: each is unlocked by a number of completed achievements (badges).
// Pictures sit on a carousel; a tap on an unlocked one zooms it to the whole screen, where a save
// button stores the full picture in the photo album, once per zoom, with a screen flash.
#include <vector>

#include "game/ui/Controls.h"
#include "game/ui/NotchedSlider.h"
#include "game/ui/Window.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

namespace midp {
class DataInputStream;
}  // namespace midp

namespace UI {

// One record of "unlockables.bin" with its table indexes looked up.
struct UnlockableRecord {
  int quadId, imageId, textId, badges;
};
// A big-endian int32 count, then per record int16 picture, image and text indexes into the
// 20-entry tables and an int32 badge count. Records with an index outside the tables are left out,
// reading stops where the stream ends, and the count is never taken for more records than the
// bytes left could hold.
std::vector<UnlockableRecord> readUnlockables(midp::DataInputStream& in);

class UnlockableWindow;

class UnlockableItem : public WindowElement {
 public:
  static constexpr int WIDTH = 304, HEIGHT = 240, LOCK_MESH = 65, GROUP = 41, INSET = 24;
  static constexpr int LOCKED_TEXT = 2304, LOCKED_TEXT_ONE = 2397, SLOT = -12;
  UnlockableItem(int quadId, int imageId, int textId, int badges);
  ~UnlockableItem() override = default;
  void render(midp::Graphics* g, int a, int b) override;
  bool isUnlocked() const;
  // The picture's mesh when unlocked, else the lock.
  int getQuadId() const;
  midp::String* getDescription() const;
  midp::String* getLockedText() const { return lockedText_; }
  // The full picture to the photo album.
  void saveToLibrary();
  int getBadges() const { return badges_; }
  int getImageId() const { return imageId_; }
  int getThumbWidth() const { return thumbW_; }
  int getThumbHeight() const { return thumbH_; }
  int getThumbX() const { return thumbX_; }
  int getThumbY() const { return thumbY_; }

 private:
  int quadId_, imageId_;
  midp::ReferenceCountedPointer<midp::String> unlockedText_, lockedText_;
  int badges_;
  int thumbW_ = 0, thumbH_ = 0, thumbX_ = 0, thumbY_ = 0;
};

// A tap (no drag) on the panel zooms the selected picture when it is unlocked.
class UnlockablePanel : public NotchedSlider {
 public:
  static constexpr int WIDTH = 664, HEIGHT = 320, NOTCH = 304;
  explicit UnlockablePanel(UnlockableWindow* window);
  ~UnlockablePanel() override = default;
  bool pointerReleased(int x, int y, int pointer) override;

 private:
  UnlockableWindow* window_;
};

class UnlockableWindow : public TitledWindow {
 public:
  enum Zoom { BROWSING = 0, ZOOMING_IN = 1, ZOOMED = 2, ZOOMING_OUT = 3 };
  static constexpr int TITLE = 2305, SUBTITLE = 2083, SAVE = 2306, ZOOM_MS = 300, FRAME_W = 924, FRAME_H = 384;
  static constexpr int LOCKED_FONT = 2, LOCKED_Y = 527;
  UnlockableWindow();
  ~UnlockableWindow() override = default;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  void displayUnlockable(UnlockableItem* item);

  int getZoomState() const { return zoomState_; }
  int getZoomTimer() const { return zoomTimer_; }
  UnlockableItem* getZoomedItem() const { return zoomed_; }
  bool isSaved() const { return saved_; }
  UnlockablePanel& getPanel() { return panel_; }
  MajorButton& getSaveButton() { return save_; }
  LeftArrowButton& getLeftArrow() { return left_; }
  RightArrowButton& getRightArrow() { return right_; }

 private:
  void drawZoomed(midp::Graphics* g);
  int zoomState_ = BROWSING, zoomTimer_ = 0;
  UnlockableItem* zoomed_ = nullptr;
  UnlockablePanel panel_;
  MajorButton save_;
  bool saved_ = false;
  LeftArrowButton left_;
  RightArrowButton right_;
};

}  // namespace UI
