#include "platform/gameservices/GameServices.h"

#include "apple/uikittext/RuntimeFonts.h"

#include "apple/uikittext/SavedPictures.h"
#include "game/GameHooks.h"
#include "platform/diagnostics/Diagnostics.h"
#include "platform/hints/InputHints.h"
#include "platform/launcher/Language.h"
#include "platform/overlay/Overlay.h"
#include "platform/present/Present.h"
#include "platform/video/VideoSettings.h"
#include "platform/window/Window.h"

namespace port::platform {

void registerGameServices() {
  GameHooks hooks = gameHooks();
  hooks.frameTimerRate = frameTimerRate;
  hooks.inBackground = inBackground;
  hooks.releaseContext = releaseContext;
  hooks.presentSplash = presentSplash;
  hooks.presentCount = presentCount;
  registerGameHooks(hooks);
  // The frame-time probe and the diagnostics log add their own entries.
  registerFrameDiagnostics();
  // The string tables and input hints reach the game's texts; a saved picture shows a toast.
  registerStringHooks();
  static port::uikit::PictureToast const toast{&launcherRussian, &notify};
  port::uikit::setPictureToast(&toast);
  // The runtime's system fonts are UIKit's.
  port::uikit::registerRuntimeFonts();
}

}  // namespace port::platform
