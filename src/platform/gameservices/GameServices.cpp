#include "platform/gameservices/GameServices.h"

#include <new>

#include "apple/uikittext/RuntimeFonts.h"
#include "apple/uikittext/SavedPictures.h"
#include "game/GameHooks.h"
#include "game/LocaleManager.h"
#include "platform/capture/Capture.h"
#include "platform/diagnostics/Diagnostics.h"
#include "platform/geometry/Geometry.h"
#include "platform/hints/InputHints.h"
#include "platform/launcher/Language.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/levelswindow/PlayerLevelsWindow.h"
#include "platform/overlay/Overlay.h"
#include "platform/present/Present.h"
#include "platform/video/VideoSettings.h"
#include "platform/window/Window.h"
#include "runtime/lang/String.h"

namespace port::platform {

void registerGameServices() {
  DesktopHooks hooks;
  hooks.frameTimerRate = frameTimerRate;
  hooks.inBackground = inBackground;
  hooks.releaseContext = releaseContext;
  hooks.presentSplash = presentSplash;
  hooks.presentCount = presentCount;
  hooks.captureActive = capture::active;
  hooks.language = ostrel_language;
  hooks.languageChanged = [](midp::String* locale) {
    if (locale != nullptr) ostrel_language_changed(locale->getCFString());
  };
  // Text images as sharp as the framebuffer: 1 up to a render scale of 1, 2 up to 2, else 4.
  hooks.textScale = [] {
    const double s = renderScale();
    return s <= 1.0 ? 1 : s <= 2.0 ? 2 : 4;
  };
  registerGameHooks(hooks);
  // The player levels: the map, the record and the level's end.
  registerPlayerLevelHooks();
  // The main menu's player-levels entry opens their window in place of the help window.
  registerPlayerLevelsWindowHooks();
  // The frame-time probe and the diagnostics log add their own entries.
  registerFrameDiagnostics();
  // The string tables and input hints reach the game's texts; a saved picture shows a toast.
  registerStringHooks();
  static port::uikit::PictureToast const toast{&launcherRussian, &notify};
  port::uikit::setPictureToast(&toast);
  // The runtime's system fonts are UIKit's.
  port::uikit::registerRuntimeFonts();
}

void resetGameLocale() {
  LocaleManager* manager = LocaleManager::getInstance();
  manager->~LocaleManager();
  new (manager) LocaleManager();
}

}  // namespace port::platform
