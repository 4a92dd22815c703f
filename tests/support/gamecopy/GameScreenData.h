// The quads, strings and fonts of the title menu, the pause menu and the in-game panels for a
// synthetic copy: four ribbons with their buttons (and the narrower ribbons of a split screen),
// the highlight labels, the panel button, solid quad, frame and slider quads, and the HUD's fade,
// pain, flash and bag quads with their animations.
//
//   gamecopy::addGameScreenData(copy);
#pragma once

#include <string>
#include <vector>

#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"

namespace gamecopy {

// Ribbon i's button: 160 × 90 at the foot of column i of the canvas.
inline int ribbonButtonX(int i) { return 256 * i + 48; }
constexpr int RIBBON_BUTTON_TOP = 768 - 110, RIBBON_BUTTON_W = 160, RIBBON_BUTTON_H = 90;
constexpr unsigned RIBBON_COLOURS[4] = {0xFFF0C0C0u, 0xFFC0F0C0u, 0xFFC0C0F0u, 0xFFF0F0C0u};
constexpr int CHAPTER_NAME = 2470;  // the names of chapterLevels(): 2470 … 2472
constexpr int HUD_BAG = 70, HUD_BAG_SPLIT = 71, HUD_LOCATOR = 72, HUD_CLOCK = 77;
constexpr unsigned LABEL_COLOUR = 0xFFFFFFFFu, BUTTON_FACE = 0xFF2060D0u, SOLID = 0xFFFFFFFFu, FRAME = 0xFFF0E6C8u,
                   KNOB = 0xFFFF8000u, KNOB_LOCKED = 0xFF808080u;
// Quad-layer player p is the table's animation p, or p − 1 past the screen fade's player 11.
inline size_t animSlot(int player) { return static_cast<size_t>(player < 11 ? player : player - 1); }

inline QuadTableSpec gameScreenQuads() {
  QuadTableSpec q;
  q.groups.resize(90);
  q.meshes.resize(180);
  for (auto& m : q.meshes) m.visible = false, m.scope = 0;
  auto mesh = [&](int id, int group, int scope, float x, float y, float w, float h, unsigned argb, bool visible = true) {
    auto& m = q.meshes[static_cast<size_t>(id)];
    m.group = group, m.layer = 2, m.scope = scope, m.x = x, m.y = y, m.w = w, m.h = h, m.argb = argb, m.anchor = 9;
    m.visible = visible;
  };
  q.anims.resize(27);
  auto anim = [&](int player, int meshId, int property, float from, float to, int ms) {
    q.anims[animSlot(player)] = {{meshId, property, {{0, from}, {ms, to}}}};
  };
  for (int i = 0; i < 4; ++i) {
    const float x = static_cast<float>(ribbonButtonX(i));
    // Full canvas: the ribbon body, its button and its highlight labels.
    mesh(140 + i, 59 + i, 1, x, 0, RIBBON_BUTTON_W, 768, RIBBON_COLOURS[i] & 0x80FFFFFFu);
    mesh(90 + i, 59 + i, 1, x, RIBBON_BUTTON_TOP, RIBBON_BUTTON_W, RIBBON_BUTTON_H, RIBBON_COLOURS[i]);
    mesh(150 + i, 63 + i, 64, x, 0, RIBBON_BUTTON_W, 768, LABEL_COLOUR);
    anim(12 + i, 140 + i, 4, 0.5f, 1.0f, 300);
    // Split halves: 379 high.
    mesh(166 + i, 75 + i, 1, x, 379 - 100, RIBBON_BUTTON_W, 80, RIBBON_COLOURS[i]);
    mesh(160 + i, 79 + i, 64, x, 0, RIBBON_BUTTON_W, 379, LABEL_COLOUR);
    anim(20 + i, 166 + i, 4, 0.5f, 1.0f, 300);
    anim(24 + i, 166 + i, 4, 0.5f, 1.0f, 300);
  }
  for (int g : {59, 60, 61, 62, 63, 64, 65, 66, 75, 76, 77, 78, 79, 80, 81, 82, 49, 74, 53, 69, 71})
    q.groups[static_cast<size_t>(g)].visible = false;
  // Panels.
  mesh(136, 69, 2, 0, 0, 180, 60, BUTTON_FACE);
  mesh(120, -1, 2, 0, 0, 0, 0, SOLID, false);
  mesh(121, -1, 2, 0, 0, 40, 40, 0xFFFFD000u, false);
  mesh(137, 71, 2, 0, 0, 0, 0, FRAME);
  q.anims[animSlot(18)] = {{137, 2, {{0, 0.0f}, {4096, 4096.0f}}}};
  q.anims[animSlot(19)] = {{137, 3, {{0, 0.0f}, {4096, 4096.0f}}}};
  mesh(124, 53, 2, 0, 0, 30, 30, KNOB, false);
  mesh(125, 53, 2, 0, 0, 30, 30, KNOB_LOCKED, false);
  mesh(126, 53, 2, 0, 0, 24, 24, 0xFF000000u, false);
  mesh(127, 53, 2, 0, 0, 24, 24, 0xFF000000u, false);
  // The HUD of the full view and the lower half.
  for (int lower = 0; lower < 2; ++lower) {
    const int scope = lower ? 32 : 16;
    mesh(lower ? 85 : 81, -1, scope, 0, 0, 1024, 768, 0x00000000u);  // clear until the fade
    mesh(lower ? 82 : 78, -1, scope, 0, 0, 1024, 768, 0xFFFF0000u, false);
    mesh(lower ? 83 : 79, -1, scope, 0, 0, 1024, 768, 0xFFFFFFFFu, false);
    mesh(lower ? 84 : 80, -1, scope, 0, 0, 1024, 768, 0xFFFFFFFFu, false);
    mesh(lower ? 74 : 73, -1, scope, 900, 20, 100, 40, 0xFF00FF00u, false);
    anim(lower ? 9 : 6, lower ? 85 : 81, 4, 0.0f, 1.0f, 300);
    anim(lower ? 7 : 4, lower ? 82 : 78, 4, 0.6f, 0.0f, 300);
    anim(lower ? 8 : 5, lower ? 84 : 80, 4, 0.8f, 0.0f, 200);
    anim(lower ? 3 : 2, lower ? 74 : 73, 0, 900.0f, 1100.0f, 250);
  }
  mesh(94, -1, 1, 0, 0, 10, 10, 0x00FFFFFFu);
  mesh(95, -1, 1, 0, 0, 10, 10, 0x00FFFFFFu);
  // The HUD layer (scope 256): the bag icons of a full and of a split view, the locator arrow and
  // the speed-run clock; animation 1 is the star line of a speed run.
  mesh(HUD_BAG, -1, 256, 40, 20, 48, 48, 0xFFC08040u, false);
  mesh(HUD_BAG_SPLIT, -1, 256, 40, 10, 40, 40, 0xFFC08040u, false);
  mesh(HUD_LOCATOR, -1, 256, 0, 0, 64, 64, 0xFFFFFF00u, false);
  mesh(HUD_CLOCK, -1, 256, 20, 10, 40, 40, 0xFF4080C0u, false);
  q.anims[animSlot(1)] = {{HUD_CLOCK, 4, {{0, 0.25f}, {100, 0.5f}, {200, 0.75f}, {300, 1.0f}}}};
  return q;
}

// Pool 1 (ids from 2048) with the texts of the menus and panels.
inline std::vector<std::string> gameScreenStrings() {
  std::vector<std::string> p(480, "");
  auto set = [&](int id, const char* text) { p[static_cast<size_t>(id - 2048)] = text; };
  set(2049, "About");
  set(2051, "Help");
  set(2052,
      "Swipe left and right to run, up to jump, down to slide. Hold to balance. Two fingers down pause the game. "
      "Every chapter hides bags; the police will chase you over the roofs. Reach the checkpoints to keep your "
      "progress, and mind the gaps between the buildings: a fall takes you back to the last checkpoint.");
  set(2053, "Yes");
  set(2054, "No");
  set(2068, "Continue");
  set(2077, "Leaderboards");
  set(2078, "Options");
  set(2082, "Game options");
  set(2083, "Extras");
  set(2085, "Achievements");
  set(2088, "Paused");
  set(2089, "Resume");
  set(2090, "Restart");
  set(2091, "Quit");
  set(2095, "Close");
  set(2263, "Sound");
  set(2264, "Music");
  set(2265, "Effects");
  set(2305, "Unlockables");
  set(2307, "Language");
  set(2314, "Restart the level from its beginning?");
  set(2315, "Quit the level and go back to the title menu?");
  set(2352, "Player levels online");
  set(2369, "Race");
  set(2370, "Bag hunt");
  set(2373, "Your bags");
  set(2374, "Their bags");
  set(2375, "You won");
  set(2376, "Draw");
  set(2377, "You lost");
  set(2395, "Leaderboards");
  set(2396, "More");
  set(2462, "Player levels");
  set(2493, "Credits");
  set(2502, "News");
  // Chapter select, the end-of-level prompts and three chapter names (see chapterLevels).
  set(2058, " of ");
  set(2069, "Next");
  set(2071, "Story");
  set(2073, "Chapter select");
  set(2076, "Speed run");
  set(2094, "Select");
  set(2113, "Bags");
  set(2226, "Chapter");
  set(2227, "complete");
  set(2301, "Again");
  set(2302, "Bags found: %s of %s");
  set(CHAPTER_NAME, "Rooftops");
  set(CHAPTER_NAME + 1, "Harbour");
  set(CHAPTER_NAME + 2, "Old town");
  return p;
}

// The menu and panel data over the engine's usual game data (strings of pool 0, the table).
// Three story chapters (type 1) named by the strings above, six bags each.
inline std::string chapterLevels() {
  std::vector<LevelSpec> levels(3);
  for (int i = 0; i < 3; ++i) {
    levels[static_cast<size_t>(i)].type = 1;
    levels[static_cast<size_t>(i)].nameId = CHAPTER_NAME + i;
    levels[static_cast<size_t>(i)].unique = "chapter" + std::to_string(i);
    levels[static_cast<size_t>(i)].bags = 6;
  }
  return levelTable(levels);
}

inline void addGameScreenData(GameCopy& copy) {
  copy.addFile("res/quads.bin", quadTable(gameScreenQuads()));
  copy.addFile("res/strings/en.lproj/text1.bin", stringPool(gameScreenStrings()));
  copy.addFile("res/strings/ru.lproj/text1.bin", stringPool(gameScreenStrings()));
  std::vector<std::pair<int, std::string>> fonts(41, {20, ""});
  copy.addFile("res/strings/fonts.bin", fontTable(fonts));
}

// A copy with the engine's usual game data and the menu and panel data over it.
inline GameCopy gameScreenCopy() {
  GameCopy copy;
  addGameData(copy);
  addGameScreenData(copy);
  return copy;
}

}  // namespace gamecopy
