#include "support/gamewindow/WindowWorld.h"

#include <cstdlib>
#include <filesystem>

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "game/GameStrings.h"
#include "game/QuadManager.h"
#include "game/TextManager.h"
#include "runtime/file/File.h"
#include "support/gamecopy/GameData.h"

namespace testsupport {

bool WindowWorld::open(const std::function<void(gamecopy::GameCopy&)>& addFiles) {
  gamecopy::GameCopy copy;
  gamecopy::addGameData(copy);
  if (addFiles) addFiles(copy);
  ::setenv("OSTREL_LANG", "en", 1);
  if (!port::files::openGame(copy.writeApp(tmp.path()), nullptr)) return false;
  {
    midp::ReferenceCountedPointer<midp::String> docs(midp::File::getDocumentsFolder());
    std::filesystem::create_directories(gameStringUtf8(docs));
  }
  port::uikit::registerRuntimeFonts();
  engine = new AppEngine();
  engine->getTextManager()->loadStrings();
  engine->getTextManager()->loadFonts();
  if (!engine->getQuadManager()->loadData()) return false;
  en = engine->getTextManager()->getCurrentLanguage();
  ru = 1 - en;
  return openGL();
}

}  // namespace testsupport
