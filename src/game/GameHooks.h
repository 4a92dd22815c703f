#pragma once
// The desktop services the game calls, in groups named for the layer that provides them. The game
// sits below the shell, so each provider registers its group whole at start-up; until then (and in
// a program without the shell) each entry answers as if its feature were absent.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"

namespace midp {
class Graphics;
class InputStream;
class String;
class StringBuffer;
}  // namespace midp
namespace m3g {
class Group;
class Node;
}  // namespace m3g
namespace UI {
class ChapterArrowedScroller;
class ChapterSelectItem;
class Window;
}  // namespace UI

class GameObject;
class GameObjectPlayer;
class GameScreen;
class GameObjectPolice;
class Level;
class MapPalette;
class SkyrendMap;

// Provided by start-up (platform/startup).
struct StartupHooks {
  // ostrel_quit_game: ends the program as when its window is closed (start-up registers it).
  void (*quitGame)() = [] {};
  // The online services' step, each frame after the race and the player levels.
  void (*onlineFrame)() = [] {};
};

// Provided by the shell's window and presentation (platform/gameservices).
struct DesktopHooks {
  // Frame pacing: frames per second of the game thread; below 1 the thread runs unpaced.
  int (*frameTimerRate)() = [] { return 60; };
  // Run capture is active: a run is recorded or replayed.
  bool (*captureActive)() = [] { return false; };
  // Window and context: the window is hidden (no frames are drawn), and the GL context is given up.
  bool (*inBackground)() = [] { return false; };
  void (*releaseContext)() = [] {};
  // Presents the splash and answers true while it is still shown.
  bool (*presentSplash)() = [] { return false; };
  // Frames presented so far.
  uint64_t (*presentCount)() = [] { return uint64_t{0}; };
  // ostrel_language: the game language the player fixed outside the game, or null for the game's
  // own choice.
  const char* (*language)() = []() -> const char* { return nullptr; };
  // ostrel_language_changed: the game's language window closed with that locale current.
  void (*languageChanged)(midp::String* locale) = [](midp::String*) {};
  // ostrel_text_scale: the scale of text images (1, 2 or 4).
  int (*textScale)() = [] { return 1; };
};

// Provided by run recording and replay (platform/capture).
struct CaptureHooks {
  // The frame's time step in ms while a run is captured; captureFrameEnd follows the drawn frame.
  int (*captureFrameBegin)() = [] { return 17; };
  void (*captureFrameEnd)() = [] {};
  // ostrel_capture_autostart: start a ready level without waiting for the player.
  bool (*captureAutostart)() = [] { return false; };
  // During a replay, the recorded level (game mode and index in the level table), which the
  // start-up's automatic start then starts instead of showing the menu; false otherwise.
  bool (*captureLevel)(int* mode, int* index) = [](int*, int*) { return false; };
  // ostrel_capture_level_start: the level has loaded and is about to be reset.
  void (*captureLevelStart)() = [] {};
};

// Provided by the frame-time probe and diagnostics (platform/diagnostics).
struct DiagnosticsHooks {
  // Per-frame steps: the frame-time probe with the milliseconds of one frame, and the diagnostics
  // step with the frame's time step.
  void (*perfFrame)(double ms) = [](double) {};
  void (*debugFrame)(int dt) = [](int) {};
};

// Provided by scripted input (platform/script).
struct ScriptHooks {
  // Scripted input: a finish request (taken and cleared) and an achievement number (−1 for none).
  bool (*takeScriptFinish)() = [] { return false; };
  int (*takeScriptAchievement)() = [] { return -1; };
};

// Provided by keyboard and pad menu focus (platform/focus).
struct MenuFocusHooks {
  // Menu focus follows the engine update each frame.
  void (*menuFocusApply)() = [] {};
  // ostrel_menu_focus_draw: draws the menu focus over the finished 2D layer.
  void (*menuFocusDraw)(midp::Graphics* g) = [](midp::Graphics*) {};
  // ostrel_challenge_focus_row: the row of the challenge list under keyboard or pad focus, −1 none.
  int (*challengeFocusRow)() = [] { return -1; };
};

// Provided by desktop input (platform/input).
struct InputHooks {
  // ostrel_pointer_mouse: the pointer event being delivered comes from the mouse (not touch or pad).
  bool (*pointerMouse)() = [] { return false; };
  // ostrel_touch_swipe: a drag's displacement from its swipe base as 0 (no swipe yet), 1 left,
  // 2 right, 4 up or 8 down; direction is the touch's direction so far (0 none).
  int (*touchSwipe)(int dx, int dy, int direction) = [](int, int, int) { return 0; };
  // ostrel_pause_button, ostrel_balance_meter: drawn last over an in-game view.
  void (*pauseButton)(midp::Graphics* g, GameScreen* screen) = [](midp::Graphics*, GameScreen*) {};
  void (*balanceMeter)(midp::Graphics* g, GameScreen* screen) = [](midp::Graphics*, GameScreen*) {};
  // Finer keyboard or pad input: a faster tilt filter and the wall-jump rule.
  bool (*preciseInput)() = [] { return false; };
  // Keyboard or pad run direction of a player: −1, 0 or 1.
  int (*platformerMoveDir)(GameObjectPlayer* player) = [](GameObjectPlayer*) { return 0; };
};

// Provided by string override tables and input hints (platform/hints).
struct StringHooks {
  // String override tables: applied in place to each freshly loaded pool (a null language means
  // the current locale); tableLocales names the languages they add to the copy's.
  void (*applyStringOverrides)(int pool, std::vector<midp::ReferenceCountedPointer<midp::String>>& strings,
                               midp::String* language) =
      [](int, std::vector<midp::ReferenceCountedPointer<midp::String>>&, midp::String*) {};
  std::vector<std::string> (*tableLocales)() = [] { return std::vector<std::string>(); };
  // Input hints: the string to show for a fetched game string, text itself when it has no hint.
  midp::String* (*withInputHints)(int id, midp::String* text, midp::String* language) =
      [](int, midp::String* text, midp::String*) { return text; };
};

// Provided by the post-processing chain (platform/post).
struct PostHooks {
  // ostrel_post_world: the world was just drawn into a full view with this perspective (vertical
  // field in degrees, aspect, near, far); ostrel_sky_follow: the sky dome was moved to the camera.
  void (*postWorld)(float fovy, float aspect, float nearClip, float farClip) =
      [](float, float, float, float) {};
  void (*skyFollow)(m3g::Node* dome) = [](m3g::Node*) {};
};

// Provided by the skin preview (platform/skinpreview).
struct SkinPreviewHooks {
  // ostrel_skin_preview: drawn last in every paint; true when it drew.
  bool (*skinPreview)(midp::Graphics* g) = [](midp::Graphics*) { return false; };
};

// Provided by the level preview (platform/levelpreview).
struct LevelPreviewHooks {
  // ostrel_level_preview: drawn last in every paint; true when it drew.
  bool (*levelPreview)(midp::Graphics* g) = [](midp::Graphics*) { return false; };
};

// Provided by skins (platform/dressing).
struct DressingHooks {
  // ostrel_player_model gives the figure for the level's (a valid asset number replaces it),
  // ostrel_dress_player dresses the built runner; what it read slowly playerDressed wears later,
  // false while the loading page must wait for it.
  int (*playerModel)(int figure) = [](int figure) { return figure; };
  void (*dressPlayer)(m3g::Node* node) = [](m3g::Node*) {};
  bool (*playerDressed)() = [] { return true; };
};

// Provided by the player levels (platform/levels).
struct PlayerLevelHooks {
  // A player level is being tried from the editor: it starts without waiting as well.
  bool (*testRun)() = [] { return false; };
  // The player levels' step, each frame after the race.
  void (*playerLevelFrame)() = [] {};
  // ostrel_player_level_base: the level to start at once (−1 none), then
  // ostrel_player_level_apply with it.
  int (*playerLevelBase)() = [] { return -1; };
  void (*playerLevelApply)(int base) = [](int) {};
  // ostrel_player_level_playing: a player level is being played; ostrel_player_level_record: its
  // finished time, answered in place of the game's own record.
  bool (*playerLevelPlaying)() = [] { return false; };
  int (*playerLevelRecord)(int timeMillis) = [](int) { return 0; };
  // ostrel_player_level_best: the running player level's best speed-run time in ms, else −1.
  int (*playerLevelBest)() = [] { return -1; };
  // ostrel_player_level_no_board: the finished player level has no online board to post to.
  bool (*playerLevelNoBoard)() = [] { return false; };
  // ostrel_player_map: the map to read in place of the game's (null: the game's own).
  midp::InputStream* (*playerMap)() = []() -> midp::InputStream* { return nullptr; };
  // ostrel_level_supports: after the collision shapes, palette and graphics group are built.
  void (*levelSupports)(SkyrendMap* map, m3g::Group* graphics, MapPalette* palette) =
      [](SkyrendMap*, m3g::Group*, MapPalette*) {};
  // ostrel_mirror_piece: a piece placed mirrored left to right.
  void (*mirrorPiece)(m3g::Node* node) = [](m3g::Node*) {};
  // ostrel_piece_template: a piece's model registered for player levels, or null for the palette's.
  m3g::Node* (*pieceTemplate)(MapPalette* palette, int piece) = [](MapPalette*, int) -> m3g::Node* {
    return nullptr;
  };
  // ostrel_player_ghost_filename: the ghost file of a player level, or null.
  const char* (*playerGhostFilename)() = []() -> const char* { return nullptr; };
  // ostrel_player_level_title: a new string with the running player level's name, or null.
  midp::String* (*playerLevelTitle)() = []() -> midp::String* { return nullptr; };
};

// Provided by the player-levels window (platform/levelswindow).
struct PlayerLevelsWindowHooks {
  // ostrel_want_player_levels / ostrel_take_player_levels: the menu's player-levels entry, and
  // whether that window took the help state (non-zero).
  void (*wantPlayerLevels)() = [] {};
  int (*takePlayerLevels)() = [] { return 0; };
};

// Provided by challenges on player levels (platform/levels).
struct ChallengeLevelHooks {
  // ostrel_challenge_level_begin with the challenge's stat code (1: a player level, poll it; 0: the
  // game's own chapter), then ostrel_challenge_level_poll each frame: 0 waiting, 1 ready with the
  // level's index in *base, negative: failed with the text to show in *textId (−2 retryable).
  int (*challengeLevelBegin)(const char* statCode) = [](const char*) { return 0; };
  int (*challengeLevelPoll)(int* base, int* textId) = [](int*, int*) { return 0; };
  // ostrel_challenge_allowed: challenges may be sent (no player level, or one with an online board).
  bool (*challengeAllowed)() = [] { return true; };
};

// Provided by the solo bag hunt (platform/levels).
struct SoloBagsHooks {
  // ostrel_solo_bags (1: a solo bag hunt) and soloBagsResult, its result at the level's end.
  int (*soloBags)() = [] { return 0; };
  // ostrel_solo_bags_best_text: the running bag hunt's best result, or null.
  midp::StringBuffer* (*soloBagsBestText)() = []() -> midp::StringBuffer* { return nullptr; };
  void (*soloBagsResult)(int bags, int total, int timeMillis) = [](int, int, int) {};
};

// Provided by player levels in chapter select (platform/levels).
struct LevelChoiceHooks {
  // ostrel_solo_bags_menu: opens (1) or closes (0) the solo bag-hunt menu;
  // ostrel_solo_bags_choosing: the solo bag-hunt menu is
  // choosing a level; ostrel_solo_bags_chosen remembers the arena and limit;
  // ostrel_solo_bags_item_best: the best-result line of an item at a limit, or null.
  void (*soloBagsMenu)(int flag) = [](int) {};
  bool (*soloBagsChoosing)() = [] { return false; };
  void (*soloBagsChosen)(Level* level, int ms) = [](Level*, int) {};
  midp::StringBuffer* (*soloBagsItemBest)(UI::ChapterSelectItem* item, int ms) =
      [](UI::ChapterSelectItem*, int) -> midp::StringBuffer* { return nullptr; };
  // ostrel_mp_add_player_levels: one item per player level into the race (null: none) or bag
  // scroller, true when one went to the race list; ostrel_mp_item_name: the player-level id behind
  // an item (null for a game chapter); ostrel_mp_choose: an item was chosen;
  // ostrel_mp_item_new_limit: the newly shown item's player-level time limit, else 0.
  bool (*mpAddPlayerLevels)(UI::ChapterArrowedScroller* race, UI::ChapterArrowedScroller* bags) =
      [](UI::ChapterArrowedScroller*, UI::ChapterArrowedScroller*) { return false; };
  const char* (*mpItemName)(UI::ChapterSelectItem* item) = [](UI::ChapterSelectItem*) -> const char* {
    return nullptr;
  };
  void (*mpChoose)(UI::ChapterSelectItem* item) = [](UI::ChapterSelectItem*) {};
  int (*mpItemNewLimit)(UI::ChapterSelectItem* item) = [](UI::ChapterSelectItem*) { return 0; };
};

// Provided by the network race (net).
struct RaceHooks {
  // The race's step, each frame after the diagnostics.
  void (*raceFrame)(int dt) = [](int) {};
  // The intro waits while raceHoldStart is true; renderRace draws over the game;
  // rivalsSyncTime gives the host's clock (ms) on the guest; createLobbyWindow makes the lobby.
  bool (*raceHoldStart)() = [] { return false; };
  void (*renderRace)(midp::Graphics* g) = [](midp::Graphics*) {};
  bool (*rivalsSyncTime)(long long* ms) = [](long long*) { return false; };
  UI::Window* (*createLobbyWindow)() = []() -> UI::Window* { return nullptr; };
  void (*rivalsBagTaken)(GameObject* bag) = [](GameObject*) {};
  // Split screen was chosen in the lobby: two players share this computer's canvas.
  bool (*splitScreenChosen)() = [] { return false; };
  // The race with a network peer: connected, this side hosts, this user restarts or leaves.
  bool (*raceOpponent)() = [] { return false; };
  bool (*raceIsHost)() = [] { return false; };
  // Both players start levels together; a connected host chooses the next level (modes 1 and 4).
  bool (*raceTogether)() = [] { return false; };
  bool (*raceHostChooses)() = [] { return false; };
  // The host opens the choice of what comes next; the menu's two-player state takes it once.
  void (*raceChooseNext)() = [] {};
  bool (*takeChooseNext)() = [] { return false; };
  // What the host looks at in chapter select (the network layer sends only changes).
  void (*raceBrowsing)(bool race, Level const* level, int limitMs, bool combat, const char* playerLevelId) =
      [](bool, Level const*, int, bool, const char*) {};
  // The networked race's result panel under the speed-run prompt's times.
  void (*renderRaceResult)(midp::Graphics* g, int labelRight, int valueLeft, int y, int centreX, int bottom) =
      [](midp::Graphics*, int, int, int, int, int) {};
  void (*raceUserRestart)() = [] {};
  void (*raceUserQuit)() = [] {};
  // Rivals against a network peer: the peer's bags, a bag lost to it, the note under the results.
  bool (*rivalsNetwork)() = [] { return false; };
  int (*rivalsRemoteBags)() = [] { return 0; };
  void (*rivalsGiveBag)() = [] {};
  void (*renderRivalsNote)(midp::Graphics* g, int x, int y) = [](midp::Graphics*, int, int) {};
  // Police officers: state changes, aiming and shots shared with the other side; a null bullet
  // means the officer fires its own.
  void (*enemyChanged)(GameObjectPolice* officer) = [](GameObjectPolice*) {};
  void (*enemyAimBegin)(GameObjectPolice* officer) = [](GameObjectPolice*) {};
  void (*enemyAimEnd)() = [] {};
  GameObject* (*enemyBullet)(SkyrendMap* map, float x, float y, float z, float direction) =
      [](SkyrendMap*, float, float, float, float) -> GameObject* { return nullptr; };
};

// Each group is replaced whole by its provider. Safe while the game thread runs: every
// registration is kept, and the game reads the newest one.
void registerGameHooks(StartupHooks const& hooks);
void registerGameHooks(DesktopHooks const& hooks);
void registerGameHooks(CaptureHooks const& hooks);
void registerGameHooks(DiagnosticsHooks const& hooks);
void registerGameHooks(ScriptHooks const& hooks);
void registerGameHooks(MenuFocusHooks const& hooks);
void registerGameHooks(InputHooks const& hooks);
void registerGameHooks(StringHooks const& hooks);
void registerGameHooks(PostHooks const& hooks);
void registerGameHooks(SkinPreviewHooks const& hooks);
void registerGameHooks(LevelPreviewHooks const& hooks);
void registerGameHooks(DressingHooks const& hooks);
void registerGameHooks(PlayerLevelHooks const& hooks);
void registerGameHooks(PlayerLevelsWindowHooks const& hooks);
void registerGameHooks(ChallengeLevelHooks const& hooks);
void registerGameHooks(SoloBagsHooks const& hooks);
void registerGameHooks(LevelChoiceHooks const& hooks);
void registerGameHooks(RaceHooks const& hooks);

// The current group (its defaults before any registration).
StartupHooks const& startupHooks();
DesktopHooks const& desktopHooks();
CaptureHooks const& captureHooks();
DiagnosticsHooks const& diagnosticsHooks();
ScriptHooks const& scriptHooks();
MenuFocusHooks const& menuFocusHooks();
InputHooks const& inputHooks();
StringHooks const& stringHooks();
PostHooks const& postHooks();
SkinPreviewHooks const& skinPreviewHooks();
LevelPreviewHooks const& levelPreviewHooks();
DressingHooks const& dressingHooks();
PlayerLevelHooks const& playerLevelHooks();
PlayerLevelsWindowHooks const& playerLevelsWindowHooks();
ChallengeLevelHooks const& challengeLevelHooks();
SoloBagsHooks const& soloBagsHooks();
LevelChoiceHooks const& levelChoiceHooks();
RaceHooks const& raceHooks();

// Every group back to its defaults, as in a program without the shell.
void resetGameHooks();

// The hooks under the names the game code calls.
extern "C" void ostrel_quit_game(void);
extern "C" void ostrel_post_world(float fovy, float aspect, float nearPlane, float farPlane);
extern "C" void ostrel_sky_follow(m3g::Node* dome);
