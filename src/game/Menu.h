#pragma once
// The title menu and the pause menu: four ribbons standing side by side across the view, each
// with a button at its foot. Touching a button unrolls its ribbon and shows its items above the
// button; touching an item slides the highlight bar onto it, and releasing on the highlighted item
// chooses it. A ribbon without items is itself a choice. Closed ribbons sway and scroll their
// textures. All quads are the engine's; the ids come from the menus' tables.
#include <memory>
#include <vector>

#include "game/Interpolation.h"
#include "game/TextManager.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

namespace midp {
class Graphics;
}  // namespace midp

class GameScreen;
class QuadManager;

// The string ids behind a ribbon: its items, the selected one and its title.
class MenuStringChoice {
 public:
  static constexpr int NO_STRING = 2048;
  MenuStringChoice() = default;
  virtual ~MenuStringChoice() = default;
  MenuStringChoice(MenuStringChoice const&) = default;
  MenuStringChoice& operator=(MenuStringChoice const&) = default;

  void create(int capacity, int title) { create(capacity, NO_STRING, title); }
  // A capacity other than the array's makes a new array of zeros; the same capacity keeps the
  // old array, which the appends then overwrite.
  void create(int capacity, int spare, int title);
  // Appends beyond the capacity are dropped.
  void append(int id);
  int getCapacity() const { return static_cast<int>(items_.size()); }
  int getLength() const { return length_; }
  // 0 outside the capacity.
  int getItem(int i) const { return i >= 0 && i < getCapacity() ? items_[static_cast<size_t>(i)] : 0; }
  int getSelectedIndex() const { return selected_; }
  void setSelectedIndex(int i) { selected_ = i; }
  // The selected item's id; an itemless choice stands for its own title.
  int getSelectedItem() const;
  // The first item with that id becomes selected; an id not there changes nothing.
  void setSelectedItem(int id);
  int getTitleId() const { return title_; }
  // Made once and kept until the next create.
  midp::String* getThisTitleAllCapsString();
  void wrapStrings(int font, int width, bool upper);
  bool isStringsWrapped() const { return !wrapped_.empty(); }
  WrappedString const* getMenuItemWrappedString(int i) const {
    return i >= 0 && i < static_cast<int>(wrapped_.size()) ? &wrapped_[static_cast<size_t>(i)] : nullptr;
  }

 private:
  std::vector<short> items_;
  std::vector<WrappedString> wrapped_;
  int length_ = 0;
  int selected_ = 0;
  int spare_ = NO_STRING;
  int title_ = NO_STRING;
  midp::ReferenceCountedPointer<midp::String> titleCaps_;
};

// One ribbon.
class MenuMainSubMenu : public MenuStringChoice {
 public:
  enum AnimState { IDLE = 0, OPENING = 1, ACTIVE = 2, CLOSING = 3 };
  static constexpr int ITEM_SPACING = 90, ITEM_BASE = 180, BAND_ABOVE = 47, BAND_BELOW = 47, BAR_MS = 500,
                       SWAY_MS = 2250;
  static constexpr float SWAY_PIXELS = 8.0f, SCROLL_PER_MS = 0.0002f;

  MenuMainSubMenu();
  MenuMainSubMenu(MenuMainSubMenu const&) = delete;
  MenuMainSubMenu& operator=(MenuMainSubMenu const&) = delete;

  void init(int height, int ribbonGroup, int buttonMesh, int labelGroup, int animation);
  void setScollingUVs(int a, int b, int c, int d);
  // Sway timer, sway direction and scroll positions drawn again from the engine's generator.
  void drawRandomStart();
  void update(int dt);
  void stateTransition(AnimState s);
  void setOpen(int item);
  void transitionToActive();
  void transitionToIdle();
  AnimState getAnimState() const { return state_; }
  bool isAnimating() const { return state_ == OPENING || state_ == CLOSING; }
  bool isActive() const { return state_ == ACTIVE; }
  // Chosen, and the bar has stopped.
  bool isSelected() const { return selected_ && bar_.isFinished(); }
  void setSelected(bool v) { selected_ = v; }
  int getButtonMeshId() const { return buttonMesh_; }
  int getRibbonGroup() const { return ribbonGroup_; }
  int getLabelGroup() const { return labelGroup_; }
  int getAnimation() const { return animation_; }
  int getRibbonHeight() const { return height_; }
  int getSelectBarIndex() const;
  int getBarTarget() const { return barTarget_; }
  int getQueuedTarget() const { return queued_; }
  bool isBarMoving() const { return !bar_.isFinished(); }
  float getBarValue() const { return bar_.getCurrentValue(); }
  float getSway() const { return sway_.getFilteredValue(); }
  float getSwayTarget() const { return sway_.getTargetValue(); }
  float getScroll1() const { return scroll1_; }
  float getScroll2() const { return scroll2_; }
  // The item whose touch band holds y, or −1.
  int itemAt(int y) const;
  void animateToSelection(int item, bool jump);
  void pointerOn(int x, int y);
  void pointerOff(int x, int y);
  void pointerReleased(int x, int y, GameScreen* screen);
  void refreshAnim(QuadManager& quads);
  void render3D(midp::Graphics* g, int width, int height);
  void render2D(midp::Graphics* g, int menuWidth, int width, int height);
  void renderActiveRibbonLabels(midp::Graphics* g, int menuWidth, int width, int height);

 private:
  int height_;
  bool selected_ = false;
  AnimState state_ = IDLE;
  int ribbonGroup_ = -1, buttonMesh_ = -1, labelGroup_ = -1, animation_ = -1;
  SignalFilter sway_{SignalFilter::SMOOTHSTEP, 3000.0f, 0.0f};
  int swayTimer_ = 0, swayDirection_ = 1;
  float scroll1_ = 0.0f, scroll2_ = 0.0f;
  int textures_[4] = {-1, -1, -1, -1};
  int barTarget_ = -1, queued_ = -1;
  InterpolationFloatTimed bar_;
};

class Menu {
 public:
  static constexpr int FONT_ITEM = 7, RIBBONS = 4;
  // The title menu's third ribbon: its entries' text ids, in order (2462 opens the player levels).
  static constexpr int THIRD_RIBBON = 2;
  static constexpr int THIRD_RIBBON_ITEMS[5] = {2085, 2305, 2077, 2462, 2352};
  static constexpr int PLAYER_LEVELS_ITEM = 2462;
  // The two-player entry: the lobby, then the multiplayer level choice.
  static constexpr int MULTIPLAYER_ITEM = 2352;

  Menu() = default;
  virtual ~Menu() = default;
  Menu(Menu const&) = delete;
  Menu& operator=(Menu const&) = delete;

  bool isCreated() const { return !ribbons_.empty(); }
  int getSubMenuCount() const { return static_cast<int>(ribbons_.size()); }
  // Null outside the ribbons.
  MenuMainSubMenu* getSubMenu(int i) {
    return i >= 0 && i < getSubMenuCount() ? ribbons_[static_cast<size_t>(i)].get() : nullptr;
  }
  int getSelectionIndex() const { return selection_; }
  void setSelectionIndex(int i) { selection_ = i; }
  MenuStringChoice* getSelectedSubMenu() { return getSubMenu(selection_); }
  bool isItemSelected();
  bool isAnySubMenuAnimating() const;
  int getMenuWidth() const { return menuWidth_; }
  int getPressedRibbon() const { return pressed_; }
  bool isPlatformPanelHidden() const { return panelHidden_; }

  void reset();
  // Every ribbon's random start drawn again (a level start: after its generator's reset).
  void drawRandomStarts();
  void setSubMenuOpen(int ribbon, int item);
  void update(int dt);
  void wrapStrings(bool upper);
  virtual void activateSubMenu(int ribbon, GameScreen* screen, int item);

  virtual void render3D(midp::Graphics* g, int width, int height);
  virtual void render2D(midp::Graphics* g, int width, int height);
  // (x, y) on the canvas, (localX, localY) in the view of width × height.
  virtual void pointerPressed(int x, int y, int localX, int localY, int width, int height, GameScreen* screen);
  virtual void pointerDragged(int x, int y, int localX, int localY, int width, int height, GameScreen* screen);
  virtual bool pointerReleased(int x, int y, int localX, int localY, int width, int height, GameScreen* screen);

 protected:
  // Four ribbons of that height and menu width.
  void makeRibbons(int menuWidth);
  // The ribbon under a local x of a view of that width.
  static int column(int localX, int width);
  bool buttonHit(int ribbon, int localX, int localY);
  void activateRibbons(int ribbon, int item, bool* opened);

  int menuWidth_ = 160;
  int pressed_ = -1;
  bool panelHidden_ = false;
  std::vector<std::unique_ptr<MenuMainSubMenu>> ribbons_;
  int selection_ = -1;
};

// The title menu of the menu scene; the scene fills ribbon 0 and acts on the choices.
class MenuMain : public Menu {
 public:
  void create();
  void render(midp::Graphics* g);
  void activateSubMenu(int ribbon, int item);
  using Menu::activateSubMenu;
  void pointerPressed(int x, int y, int width, int height) { Menu::pointerPressed(x, y, x, y, width, height, nullptr); }
  void pointerDragged(int x, int y, int width, int height) { Menu::pointerDragged(x, y, x, y, width, height, nullptr); }
  bool pointerReleased(int x, int y, int width, int height) {
    return pointerReleased(x, y, x, y, width, height, nullptr);
  }
  using Menu::pointerDragged;
  using Menu::pointerPressed;
  bool pointerReleased(int x, int y, int localX, int localY, int width, int height, GameScreen* screen) override;
};

// The pause menu of a game screen: resume, restart and quit, and an options ribbon; the level's
// name and a heading at the top left.
class MenuPause : public Menu {
 public:
  static constexpr int STRING_HEADING = 2088, STRING_OPTIONS = 2078;
  MenuPause() = default;
  void createSingle();
  void createSplit(bool upperHalf, int height);
  int getQuadGroup() const { return group_; }
  midp::String* getTitle() const { return title_; }
  midp::String* getHeading() const { return heading_; }
  void render3D(midp::Graphics* g, int width, int height) override;
  void render2D(midp::Graphics* g, int width, int height) override;

 private:
  void finish();
  midp::ReferenceCountedPointer<midp::String> title_, heading_;
  int group_ = 49;
};

// When a player level runs, its title in upper case replaces name.
void usePlayerLevelName(midp::ReferenceCountedPointer<midp::String>& name);
