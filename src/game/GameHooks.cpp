#include "game/GameHooks.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace {

// One group's registrations. Groups stay alive for the process: a reader may still hold the one
// it loaded.
template <typename Group>
class HookSlot {
 public:
  void store(Group const& hooks) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_registered.push_back(hooks);
    m_current.store(&m_registered.back(), std::memory_order_release);
  }
  Group const& load() const { return *m_current.load(std::memory_order_acquire); }

 private:
  Group const m_defaults{};
  std::atomic<Group const*> m_current{&m_defaults};
  std::mutex m_mu;
  std::deque<Group> m_registered;
};

template <typename Group>
HookSlot<Group>& slot() {
  static HookSlot<Group> s;
  return s;
}

}  // namespace

void registerGameHooks(StartupHooks const& hooks) { slot<StartupHooks>().store(hooks); }
void registerGameHooks(DesktopHooks const& hooks) { slot<DesktopHooks>().store(hooks); }
void registerGameHooks(CaptureHooks const& hooks) { slot<CaptureHooks>().store(hooks); }
void registerGameHooks(DiagnosticsHooks const& hooks) { slot<DiagnosticsHooks>().store(hooks); }
void registerGameHooks(ScriptHooks const& hooks) { slot<ScriptHooks>().store(hooks); }
void registerGameHooks(MenuFocusHooks const& hooks) { slot<MenuFocusHooks>().store(hooks); }
void registerGameHooks(InputHooks const& hooks) { slot<InputHooks>().store(hooks); }
void registerGameHooks(StringHooks const& hooks) { slot<StringHooks>().store(hooks); }
void registerGameHooks(PostHooks const& hooks) { slot<PostHooks>().store(hooks); }
void registerGameHooks(SkinPreviewHooks const& hooks) { slot<SkinPreviewHooks>().store(hooks); }
void registerGameHooks(LevelPreviewHooks const& hooks) { slot<LevelPreviewHooks>().store(hooks); }
void registerGameHooks(DressingHooks const& hooks) { slot<DressingHooks>().store(hooks); }
void registerGameHooks(PlayerLevelHooks const& hooks) { slot<PlayerLevelHooks>().store(hooks); }
void registerGameHooks(PlayerLevelsWindowHooks const& hooks) { slot<PlayerLevelsWindowHooks>().store(hooks); }
void registerGameHooks(ChallengeLevelHooks const& hooks) { slot<ChallengeLevelHooks>().store(hooks); }
void registerGameHooks(SoloBagsHooks const& hooks) { slot<SoloBagsHooks>().store(hooks); }
void registerGameHooks(LevelChoiceHooks const& hooks) { slot<LevelChoiceHooks>().store(hooks); }
void registerGameHooks(RaceHooks const& hooks) { slot<RaceHooks>().store(hooks); }

StartupHooks const& startupHooks() { return slot<StartupHooks>().load(); }
DesktopHooks const& desktopHooks() { return slot<DesktopHooks>().load(); }
CaptureHooks const& captureHooks() { return slot<CaptureHooks>().load(); }
DiagnosticsHooks const& diagnosticsHooks() { return slot<DiagnosticsHooks>().load(); }
ScriptHooks const& scriptHooks() { return slot<ScriptHooks>().load(); }
MenuFocusHooks const& menuFocusHooks() { return slot<MenuFocusHooks>().load(); }
InputHooks const& inputHooks() { return slot<InputHooks>().load(); }
StringHooks const& stringHooks() { return slot<StringHooks>().load(); }
PostHooks const& postHooks() { return slot<PostHooks>().load(); }
SkinPreviewHooks const& skinPreviewHooks() { return slot<SkinPreviewHooks>().load(); }
LevelPreviewHooks const& levelPreviewHooks() { return slot<LevelPreviewHooks>().load(); }
DressingHooks const& dressingHooks() { return slot<DressingHooks>().load(); }
PlayerLevelHooks const& playerLevelHooks() { return slot<PlayerLevelHooks>().load(); }
PlayerLevelsWindowHooks const& playerLevelsWindowHooks() { return slot<PlayerLevelsWindowHooks>().load(); }
ChallengeLevelHooks const& challengeLevelHooks() { return slot<ChallengeLevelHooks>().load(); }
SoloBagsHooks const& soloBagsHooks() { return slot<SoloBagsHooks>().load(); }
LevelChoiceHooks const& levelChoiceHooks() { return slot<LevelChoiceHooks>().load(); }
RaceHooks const& raceHooks() { return slot<RaceHooks>().load(); }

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
