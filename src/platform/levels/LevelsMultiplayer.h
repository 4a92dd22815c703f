#pragma once
// The player's own levels offered in the two-player chapter select (also the solo bag hunt's).
namespace UI {
class ChapterArrowedScroller;
class ChapterSelectItem;
}  // namespace UI
namespace midp {
class StringBuffer;
}  // namespace midp

namespace port::platform {
// Fills the game's chapter-select hooks: the player-level items, their choice and limits, and the
// solo bag hunt's menu, its choosing and best lines.
void registerMultiplayerLevelHooks();
}  // namespace port::platform

extern "C" {
// One item per player level (race levels only when race is not null); 1 when a race level went in.
int ostrel_mp_add_player_levels(UI::ChapterArrowedScroller* race, UI::ChapterArrowedScroller* bags);
// The player level's name behind an item, null for the game's own; valid until the next fill.
const char* ostrel_mp_item_name(UI::ChapterSelectItem* item);
// Places the item's player level for the coming game, or clears any for a game chapter.
void ostrel_mp_choose(UI::ChapterSelectItem* item);
// The time limit of a newly shown player-level item, else 0 (also for the same item again).
int ostrel_mp_item_new_limit(UI::ChapterSelectItem* item);
midp::StringBuffer* ostrel_solo_bags_item_best(UI::ChapterSelectItem* item, int limitMillis);
}
