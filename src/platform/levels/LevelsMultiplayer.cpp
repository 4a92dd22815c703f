// The player's own levels in the two-player chapter select: one item per level whose palette is a
// map of the game copy, in the race or the arena scroller; choosing one places it for the game
// about to start, and a bag hunt's own time limit ticks its box.
#include "platform/levels/LevelsMultiplayer.h"

#include <cstdio>
#include <map>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameStrings.h"
#include "game/GameHooks.h"
#include "game/ui/ChapterSelectWindows.h"
#include "game/ui/NotchedSlider.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/levels/SoloBags.h"
#include "runtime/lang/String.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

// A chapter-select item built as the game level's whose place the player level takes, showing the
// player level's name.
class PlayerLevelItem : public UI::ChapterSelectItemMultiplayer {
 public:
  PlayerLevelItem(Level const& base, midp::String* title) : UI::ChapterSelectItemMultiplayer(base) { name_ = title; }
  ~PlayerLevelItem() override;
};

PlayerLevelItem::~PlayerLevelItem() = default;

// A player-level item of the latest window. Its best result is read when the list is filled, not
// on every frame that draws it; a run that saves a new best ends in the menu, which fills it anew.
struct ItemLevel {
  std::string id;
  std::string name;
  SoloBagsBest best;
};

// The items of the latest window: keys only, never dereferenced through this map.
std::map<const UI::WindowElement*, ItemLevel> s_items;
const UI::WindowElement* s_shown = nullptr;

}  // namespace

void registerMultiplayerLevelHooks() {
  LevelChoiceHooks hooks;
  hooks.mpAddPlayerLevels = [](UI::ChapterArrowedScroller* race, UI::ChapterArrowedScroller* bags) {
    return ostrel_mp_add_player_levels(race, bags) != 0;
  };
  hooks.mpItemName = ostrel_mp_item_name;
  hooks.mpChoose = ostrel_mp_choose;
  hooks.mpItemNewLimit = ostrel_mp_item_new_limit;
  hooks.soloBagsMenu = ostrel_solo_bags_menu;
  hooks.soloBagsChoosing = soloBagsChoosing;
  hooks.soloBagsChosen = ostrel_solo_bags_chosen;
  hooks.soloBagsItemBest = ostrel_solo_bags_item_best;
  registerGameHooks(hooks);
}

}  // namespace port::platform

using namespace port::platform;

extern "C" int ostrel_mp_add_player_levels(UI::ChapterArrowedScroller* race, UI::ChapterArrowedScroller* bags) {
  s_items.clear();
  s_shown = nullptr;
  LevelData* data = AppEngine::getLevelData();
  int raceAdded = 0;
  for (const MultiplayerLevel& l : multiplayerLevels()) {
    UI::ChapterArrowedScroller* target = l.bags ? bags : race;
    Level* base = data != nullptr && l.base >= 0 ? data->getLevel(l.base) : nullptr;
    if (target == nullptr || base == nullptr) continue;
    midp::ReferenceCountedPointer<midp::String> name(newGameString(l.name));
    midp::ReferenceCountedPointer<midp::String> title(name->toUpperCase());
    auto* item = new PlayerLevelItem(*base, title);
    s_items[item] = {l.id, l.name, l.bags ? playerLevelBest(l.id) : SoloBagsBest{}};
    target->addItem(item);
    if (!l.bags) raceAdded = 1;
  }
  return raceAdded;
}

extern "C" const char* ostrel_mp_item_name(UI::ChapterSelectItem* item) {
  auto it = s_items.find(item);
  return it != s_items.end() ? it->second.name.c_str() : nullptr;
}

extern "C" void ostrel_mp_choose(UI::ChapterSelectItem* item) {
  auto it = s_items.find(item);
  if (it == s_items.end()) {
    clearPlayerLevel();
    return;
  }
  int base = -1;
  std::string error;
  if (!startPlayerLevelTogether(it->second.id, &base, &error, soloBagsChoosing())) {
    port::log::print("ostrel: уровень игрока %s вдвоём: %s\n", it->second.id.c_str(), error.c_str());
    clearPlayerLevel();
  }
}

extern "C" int ostrel_mp_item_new_limit(UI::ChapterSelectItem* item) {
  if (item == s_shown) return 0;
  s_shown = item;
  auto it = s_items.find(item);
  return it != s_items.end() ? readLevelMode(it->second.id).timeLimit : 0;
}

extern "C" midp::StringBuffer* ostrel_solo_bags_item_best(UI::ChapterSelectItem* item, int limitMillis) {
  auto it = s_items.find(item);
  if (it != s_items.end()) return bestLine(it->second.best);
  return ostrel_solo_bags_best_text(item != nullptr ? item->getLevelObject() : nullptr, limitMillis);
}
