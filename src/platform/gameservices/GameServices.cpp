#include "platform/gameservices/GameServices.h"

#include "game/GameHooks.h"
#include "platform/diagnostics/Diagnostics.h"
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
}

}  // namespace port::platform
