#pragma once
// The game's menus as far as the scenes and desktop menu focus use them: a menu of ribbons, each
// ribbon a sub-menu whose choices are string ids.
#include <vector>

#include "runtime/core/Array.h"

class GameScreen;

class MenuStringChoice {
 public:
  explicit MenuStringChoice(std::vector<int> items = {}) : items_(std::move(items)) {}
  int getLength() const { return static_cast<int>(items_.size()); }
  int getSelectedIndex() const { return selected_; }
  // Indexes outside the choices are ignored.
  void setSelectedIndex(int i) {
    if (i >= 0 && i < getLength()) selected_ = i;
  }
  // The string id of a choice; −1 outside the choices.
  int getItem(int i) const { return i >= 0 && i < getLength() ? items_[i] : -1; }

 private:
  std::vector<int> items_;
  int selected_ = 0;
};

class MenuMainSubMenu {
 public:
  MenuMainSubMenu(int stringId, int buttonMeshId) : stringId_(stringId), buttonMeshId_(buttonMeshId) {}
  int getStringId() const { return stringId_; }
  int getButtonMeshId() const { return buttonMeshId_; }
  bool isActive() const { return active_; }
  void activate() { active_ = true; }
  void transitionToIdle() {
    active_ = false;
    selectBarIndex_ = -1;
  }
  // Moves the select bar to a choice; animated or at once.
  void animateToSelection(int index, bool animate) {
    (void)animate;
    selectBarIndex_ = index;
    choices_.setSelectedIndex(index);
  }
  int getSelectBarIndex() const { return selectBarIndex_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool s) { selected_ = s; }
  MenuStringChoice& getChoices() { return choices_; }
  void setChoices(MenuStringChoice choices) { choices_ = std::move(choices); }

 private:
  int stringId_;
  int buttonMeshId_;
  bool active_ = false;
  bool selected_ = false;
  int selectBarIndex_ = -1;
  MenuStringChoice choices_;
};

class Menu {
 public:
  // The main menu's third ribbon: its entries' text ids, in order (2462 opens the player levels).
  static constexpr int THIRD_RIBBON = 2;
  static constexpr int THIRD_RIBBON_ITEMS[5] = {2085, 2305, 2077, 2462, 2352};
  static constexpr int PLAYER_LEVELS_ITEM = 2462;
  virtual ~Menu() = default;
  bool isCreated() const { return created_; }
  void create(std::vector<MenuMainSubMenu> ribbons) {
    ribbons_ = std::move(ribbons);
    created_ = true;
  }
  int getSubMenuCount() const { return static_cast<int>(ribbons_.size()); }
  MenuMainSubMenu* getSubMenu(int i) { return i >= 0 && i < getSubMenuCount() ? &ribbons_[i] : nullptr; }
  int getSelectionIndex() const { return selection_; }
  // −1 for none; other values outside the ribbons are ignored.
  void setSelectionIndex(int i) {
    if (i >= -1 && i < getSubMenuCount()) selection_ = i;
  }
  // Opens ribbon i (closing the others) for a game screen (null in the main menu).
  virtual void activateSubMenu(int i, GameScreen* screen, int how) {
    (void)screen, (void)how;
    for (int k = 0; k < getSubMenuCount(); ++k)
      if (k == i)
        ribbons_[k].activate();
      else
        ribbons_[k].transitionToIdle();
    setSelectionIndex(i);
  }

 private:
  bool created_ = false;
  std::vector<MenuMainSubMenu> ribbons_;
  int selection_ = -1;
};

class MenuMain : public Menu {
 public:
  void activateSubMenu(int i, int how) { Menu::activateSubMenu(i, nullptr, how); }
  using Menu::activateSubMenu;
};
