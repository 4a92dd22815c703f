// The hooks the game calls to quit, to go back to the launcher and to report achievements, and
// start-up's registration of the shell's answers with the layers below.
#include <SDL.h>

#include <atomic>
#include <ctime>

#include "editor/EditorApp.h"
#include "game/GameHooks.h"
#include "net/LookTransfer.h"
#include "net/Race.h"
#include "net/RaceDisplay.h"
#include "platform/input/InputMapping.h"
#include "online/Achievements.h"
#include "online/Brevon.h"
#include "online/Online.h"
#include "platform/launcher/HeroineTab.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/LauncherTabs.h"
#include "platform/dressing/Dressing.h"
#include "platform/levelpreview/LevelPreview.h"
#include "platform/focus/MenuFocus.h"
#include "platform/skinpreview/SkinPreview.h"
#include "platform/geometry/Geometry.h"
#include "platform/overlay/Overlay.h"
#include "platform/post/PostChain.h"
#include "platform/process/Process.h"
#include "platform/post/Sun.h"
#include "platform/shadows/RunnerShadows.h"
#include "platform/startup/Startup.h"
#include "platform/startup/StartupState.h"
#include "platform/textures/TexturePack.h"
#include "scene3d/EnhancementHooks.h"

using namespace port::platform::startup_state;

namespace {
// One quit event for the life of the process.
std::atomic<bool> sent{false};

std::string signedInName(const std::string& token) {
  return token.empty() ? std::string() : port::online::userName();
}
}  // namespace

namespace port::platform {

void quitGame() {
  if (sent.exchange(true)) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

void registerStartupHooks() {
  StartupHooks game;
  game.quitGame = &quitGame;
  // Received challenges reach the game, and the service is polled for them, after each update.
  game.onlineFrame = &port::online::frame;
  registerGameHooks(game);
  // The level editor's renderer runs inside the game's paint, its count on the helper's cover.
  registerLevelPreview();
  skins::registerDressing();
  skins::registerSkinPreview();
  setPreviewProgress(&ostrel_skin_preview_progress, &ostrel_level_preview_progress);
  // The race's per-frame step and the intro's start hold.
  port::net::registerRaceHooks();
  // The opponent's runner is dressed by the shell's dressing; the guest's shirt follows the race.
  port::net::setLookDressing(&skins::dress, &skins::recolorShirt, &skins::prepareDressing);
  skins::setShirtForGuest(&port::net::shirtForGuest);
  // The race's notices become toasts; the pause button stays below its ping plates.
  port::net::setNoticeSink([](const std::string& title, const std::string& text, float seconds) {
    port::platform::notify(title, text, std::string(), seconds);
  });
  port::platform::setPingBottom([] { return static_cast<int>(port::net::pingBottom()); });
  m3g::SamplingHooks sampling;
  sampling.textureBias = &ostrel_texture_bias;
  sampling.anisotropy = &ostrel_anisotropy;
  m3g::registerEnhancementHooks(sampling);
  // The texture pack and the remastering register the engine's texture group, the runner shadows
  // its shadow group.
  port::gfx::registerTextureHooks();
  port::gfx::registerRunnerShadows();
  // Keys and pads over the menus: the per-frame step, the paint and the challenge row.
  registerMenuFocusHooks();
  // The post-processing and the sky take the game's world hooks, the engine's jitter and the
  // presenter's temporal data; the shadows light from the sun they find.
  registerPostHooks();
  port::gfx::setShadowSun(&sunInWorld);
  // The launcher's Levels tab starts the editor, a child of this program.
  setEditorStarter([](const std::vector<std::string>& args) { return port::editor::launch(args, ""); });
  // The Heroine tab's previews are rendered by a second run of this program.
  heroine::setPreviewProgram(process::selfPath());
}

bool showAchievement(int index) {
  const auto entry = port::achievements::byIndex(index);
  if (!entry || entry->icon.empty()) return false;
  const bool ru = port::platform::launcherRussian();
  port::platform::notify(entry->titleIn(ru), entry->descriptionIn(ru), entry->icon, 6.0f);
  return true;
}

}  // namespace port::platform

extern "C" void ostrel_back_to_launcher(void) {
  s_toLauncher.store(true);
  port::platform::quitGame();
}

extern "C" bool ostrel_achievement_unlocked(int index) {
  const auto entry = port::achievements::byIndex(index);
  if (!entry) return false;
  port::achievements::queueUnlock(entry->key, static_cast<long long>(std::time(nullptr)));
  const std::string token = port::online::token();
  port::achievements::flushAsync(port::online::serverUrl(), token, signedInName(token));
  return port::platform::showAchievement(index);
}

extern "C" void ostrel_achievements_saved(void) {
  const std::string token = port::online::token();
  const std::string user = signedInName(token);
  port::achievements::queueFromSave(user);
  port::achievements::flushAsync(port::online::serverUrl(), token, user);
}
