#include "game/GameHooks.h"

#include "runtime/core/HookSlot.h"

using midp::hookSlot;

void registerGameHooks(StartupHooks const& hooks) { hookSlot<StartupHooks>().store(hooks); }
void registerGameHooks(DesktopHooks const& hooks) { hookSlot<DesktopHooks>().store(hooks); }
void registerGameHooks(CaptureHooks const& hooks) { hookSlot<CaptureHooks>().store(hooks); }
void registerGameHooks(DiagnosticsHooks const& hooks) { hookSlot<DiagnosticsHooks>().store(hooks); }
void registerGameHooks(ScriptHooks const& hooks) { hookSlot<ScriptHooks>().store(hooks); }
void registerGameHooks(MenuFocusHooks const& hooks) { hookSlot<MenuFocusHooks>().store(hooks); }
void registerGameHooks(InputHooks const& hooks) { hookSlot<InputHooks>().store(hooks); }
void registerGameHooks(StringHooks const& hooks) { hookSlot<StringHooks>().store(hooks); }
void registerGameHooks(PostHooks const& hooks) { hookSlot<PostHooks>().store(hooks); }
void registerGameHooks(SkinPreviewHooks const& hooks) { hookSlot<SkinPreviewHooks>().store(hooks); }
void registerGameHooks(LevelPreviewHooks const& hooks) { hookSlot<LevelPreviewHooks>().store(hooks); }
void registerGameHooks(DressingHooks const& hooks) { hookSlot<DressingHooks>().store(hooks); }
void registerGameHooks(PlayerLevelHooks const& hooks) { hookSlot<PlayerLevelHooks>().store(hooks); }
void registerGameHooks(PlayerLevelsWindowHooks const& hooks) { hookSlot<PlayerLevelsWindowHooks>().store(hooks); }
void registerGameHooks(ChallengeLevelHooks const& hooks) { hookSlot<ChallengeLevelHooks>().store(hooks); }
void registerGameHooks(SoloBagsHooks const& hooks) { hookSlot<SoloBagsHooks>().store(hooks); }
void registerGameHooks(LevelChoiceHooks const& hooks) { hookSlot<LevelChoiceHooks>().store(hooks); }
void registerGameHooks(RaceHooks const& hooks) { hookSlot<RaceHooks>().store(hooks); }

StartupHooks const& startupHooks() { return hookSlot<StartupHooks>().load(); }
DesktopHooks const& desktopHooks() { return hookSlot<DesktopHooks>().load(); }
CaptureHooks const& captureHooks() { return hookSlot<CaptureHooks>().load(); }
DiagnosticsHooks const& diagnosticsHooks() { return hookSlot<DiagnosticsHooks>().load(); }
ScriptHooks const& scriptHooks() { return hookSlot<ScriptHooks>().load(); }
MenuFocusHooks const& menuFocusHooks() { return hookSlot<MenuFocusHooks>().load(); }
InputHooks const& inputHooks() { return hookSlot<InputHooks>().load(); }
StringHooks const& stringHooks() { return hookSlot<StringHooks>().load(); }
PostHooks const& postHooks() { return hookSlot<PostHooks>().load(); }
SkinPreviewHooks const& skinPreviewHooks() { return hookSlot<SkinPreviewHooks>().load(); }
LevelPreviewHooks const& levelPreviewHooks() { return hookSlot<LevelPreviewHooks>().load(); }
DressingHooks const& dressingHooks() { return hookSlot<DressingHooks>().load(); }
PlayerLevelHooks const& playerLevelHooks() { return hookSlot<PlayerLevelHooks>().load(); }
PlayerLevelsWindowHooks const& playerLevelsWindowHooks() { return hookSlot<PlayerLevelsWindowHooks>().load(); }
ChallengeLevelHooks const& challengeLevelHooks() { return hookSlot<ChallengeLevelHooks>().load(); }
SoloBagsHooks const& soloBagsHooks() { return hookSlot<SoloBagsHooks>().load(); }
LevelChoiceHooks const& levelChoiceHooks() { return hookSlot<LevelChoiceHooks>().load(); }
RaceHooks const& raceHooks() { return hookSlot<RaceHooks>().load(); }

void resetGameHooks() {
  registerGameHooks(StartupHooks{});
  registerGameHooks(DesktopHooks{});
  registerGameHooks(CaptureHooks{});
  registerGameHooks(DiagnosticsHooks{});
  registerGameHooks(ScriptHooks{});
  registerGameHooks(MenuFocusHooks{});
  registerGameHooks(InputHooks{});
  registerGameHooks(StringHooks{});
  registerGameHooks(PostHooks{});
  registerGameHooks(SkinPreviewHooks{});
  registerGameHooks(LevelPreviewHooks{});
  registerGameHooks(DressingHooks{});
  registerGameHooks(PlayerLevelHooks{});
  registerGameHooks(PlayerLevelsWindowHooks{});
  registerGameHooks(ChallengeLevelHooks{});
  registerGameHooks(SoloBagsHooks{});
  registerGameHooks(LevelChoiceHooks{});
  registerGameHooks(RaceHooks{});
}

extern "C" void ostrel_quit_game(void) { startupHooks().quitGame(); }
extern "C" void ostrel_post_world(float fovy, float aspect, float nearPlane, float farPlane) {
  postHooks().postWorld(fovy, aspect, nearPlane, farPlane);
}
extern "C" void ostrel_sky_follow(m3g::Node* dome) {
  if (dome) postHooks().skyFollow(dome);
}
