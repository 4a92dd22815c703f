#pragma once
// The player-levels window's tests: a synthetic copy with the window's texts, the control quads
// and a level table whose second level plays "resource_11"; a player folder and the real service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "editor/Level.h"
#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/QuadManager.h"
#include "game/ResourceManager.h"
#include "game/TextManager.h"
#include "platform/levels/LevelFile.h"
#include "support/files/Files.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/gamewindow/WindowQuads.h"
#include "support/levels/MapBytes.h"

namespace levelswindow {

// Pool 1 holds ids 2048 and up.
inline std::vector<std::string> windowStrings() {
  std::vector<std::string> p(600, "");
  auto set = [&](int id, const char* text) { p[static_cast<size_t>(id - 2048)] = text; };
  set(2095, "Close");
  set(2310, "Play");
  set(2369, "Race");
  set(2370, "Bag hunt");
  set(2462, "Player levels");
  set(2465, "Delete");
  set(2466, "You have no levels of your own yet. Make one in the level editor.");
  set(2467, "Delete this level? Press Delete again.");
  set(2468, "The level could not be started.");
  set(2469, "Online");
  set(2470, "My levels");
  set(2471, "Upload");
  set(2472, "Rate");
  set(2473, "Report");
  set(2474, "Sort");
  set(2475, "Search");
  set(2476, "Newest first");
  set(2477, "Best first");
  set(2478, "Loading...");
  set(2479, "The service could not be reached.");
  set(2480, "Uploaded.");
  set(2481, "Sign in first.");
  set(2482, "This level cannot be uploaded.");
  set(2483, "Rating sent.");
  set(2484, "Report this level? Press Report again.");
  set(2485, "Report sent.");
  set(2486, "No levels found.");
  set(2487, "Type to search, Enter to look.");
  set(2488, "Best");
  set(2489, "Rating");
  set(2495, "Unpublish");
  set(2496, "Remove it from the catalogue? Press Delete again.");
  set(2497, "Unpublish it? Press Unpublish again.");
  set(2498, "Removed from the catalogue.");
  set(2499, "Name");
  set(2500, "Author");
  set(2501, "Downloaded");
  set(2503, "Mode");
  set(2504, "All");
  set(2524, "Uploaded from another account.");
  set(2528, "1 star");
  set(2529, "2 stars");
  set(2530, "3 stars");
  set(2531, "4 stars");
  set(2532, "5 stars");
  set(2533, "Rate {name}:");
  set(2534, "(you gave {stars})");
  set(2535, "Your own level.");
  set(2536, "Cancel");
  return p;
}

// The window's texts and quads, and a level table of four levels (maps resource_10 … resource_13).
inline void addWindowFiles(gamecopy::GameCopy& copy) {
    copy.addFile("res/strings/en.lproj/text0.bin", gamecopy::stringPool({"English"}));
    copy.addFile("res/strings/en.lproj/text1.bin", gamecopy::stringPool(windowStrings()));
    std::vector<std::pair<int, std::string>> fonts(18, {22, ""});
    fonts[2] = {18, ""};
    fonts[3] = {22, ""};
    fonts[16] = {34, ""};
    copy.addFile("res/strings/fonts.bin", gamecopy::fontTable(fonts));
    copy.addFile("res/quads.bin", gamecopy::quadTable(testsupport::windowQuadTable()));
    std::vector<gamecopy::LevelSpec> levels(4);
    // Two race chapters, then two arenas.
    for (int i = 0; i < 4; ++i) levels[i].map = 10 + i, levels[i].unique = "l" + std::to_string(i), levels[i].type = i < 2 ? 1 : 2;
    copy.addFile("res/levels.bin", gamecopy::levelTable(levels));
}

// The engine over a copy with those files, without GL.
struct Engine {
  gamecopy::TempDir tmp;
  AppEngine* engine = nullptr;

  bool open() {
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    addWindowFiles(copy);
    ::setenv("OSTREL_LANG", "en", 1);
    if (!port::files::openGame(copy.writeApp(tmp.path()), nullptr)) return false;
    port::uikit::registerRuntimeFonts();
    ResourceManager::resetTable();
    engine = new AppEngine();
    midp::INCREF(engine);
    engine->getTextManager()->loadStrings();
    engine->getTextManager()->loadFonts();
    if (!engine->getQuadManager()->loadData()) return false;
    return AppEngine::getLevelData()->loadData();
  }
};

inline std::string mapText(bool bags) {
  const std::vector<uint8_t> v = port::editor::writeMap(levelsupport::minimalMap(bags));
  return std::string(v.begin(), v.end());
}

// An own level that plays on the second game level (or another palette).
inline void makeLevel(const std::string& id, const std::string& name, bool bags = false, const std::string& extra = "",
                      const std::string& palette = "resource_11") {
  const std::string folder = port::platform::levelsDir() + "/" + id;
  ASSERT_TRUE(testsupport::makeDirs(folder));
  ASSERT_TRUE(testsupport::writeFile(folder + "/level.json",
                                     "{\"name\": \"" + name + "\", \"palette\": \"" + palette + "\", \"origin\": \"empty\"" +
                                         (bags ? ", \"mode\": \"bags\", \"timeLimit\": 120000" : "") + extra + "}"));
  ASSERT_TRUE(testsupport::writeFile(folder + "/level.bin", mapText(bags)));
}

}  // namespace levelswindow
