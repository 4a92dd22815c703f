#pragma once
// The launcher's Heroine tab: the choice of the heroine's look, custom skins made from a model's
// texture, a PNG or a glTF/VRM model, the heroine template, and the preview pictures that a second
// run of the program renders. Everything runs on the launcher's main thread but a model import's
// reading and fitting, which has a worker of its own and touches none of the state below; that
// state is the tab's one instance, shared by the runner, the actions, the tab and the bar.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include <imgui.h>

#include "platform/launcher/HeroineTemplateMatch.h"
#include "platform/skins/AutoRig.h"
#include "platform/skins/Gltf.h"
#include "platform/skins/SkinStore.h"
#include "ui/Widgets.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace port::platform::heroine {

// --- state ---
extern std::vector<skins::Choice> s_choices;
extern std::map<std::string, int32_t> s_places;  // cloud place of each custom skin, by key
extern bool s_placesDirty;                       // false: fill s_places again on the next tab frame
extern bool s_placesActive;
extern uint32_t s_placesAt;
extern int32_t s_forCloud;  // skins without the local-only mark, counted with s_places
extern std::map<std::string, SDL_Texture*> s_textures;
extern std::map<std::string, ImVec2> s_sizes;
extern std::string s_game;
extern std::string s_export;
extern std::string s_pendingSelect, s_pendingFolder;
extern std::string s_error, s_note, s_cloudNote;
extern bool s_reload;  // false: the next update reloads the choices and checks the previews
extern pid_t s_child;
extern bool s_offscreenFailed;
extern bool s_russian;
extern bool s_tabShown;

// The text in the tab's language.
inline const char* tr(const char* russian, const char* english) { return s_russian ? russian : english; }

// The preview folder: the player folder's cache/skins.
std::string cacheDir();
// The whole regular file (at most what a model import reads), empty when it cannot be read.
std::string readFile(const std::string& path);
// path and its ancestors, mode 0755; errors are ignored.
void makeDirs(const std::string& path);
// Writes bytes to path through path + ".part" and a rename; false (nothing left behind) on failure.
bool writeFile(const std::string& path, const std::string& bytes);

// The extra environment of a preview child for an export request ("" for none).
std::vector<std::string> previewEnvironment(const std::string& exportRequest);
// Names the child must not inherit: the parent's automation would make it play, shoot or record.
extern const char* const kChildLeftOut[6];
// Starts the preview child unless one runs or no game copy is known.
void start(const std::string& exportRequest);
// The program the preview child runs: start-up registers the program's own file (from
// process::selfPath, empty when it cannot be read). Until something is registered no child starts,
// so a host that is not this program (a test binary) never runs itself as a preview child.
void setPreviewProgram(const std::string& path);

// --- preview runner ---
void update(SDL_Renderer* renderer, const std::string& game);
// Lists the skins folder again, and the next update reloads the choices and checks the previews.
void reloadSkins();
void shutdown();
// The previews in the folder are those of the current stamp and a finished run.
bool previewsCurrent();

// --- skin management and import ---
std::string baseOfSelected();
// A new skin folder (name and model files, and what fill writes into it) and its id; "" with
// s_error set when it cannot be made. It is put together hidden and enters the store whole, by
// one rename, so that a launcher ended midway leaves no half skin. fill gets the folder as it is
// being put together and the one it will be, and sets s_error when it fails.
using SkinFill = std::function<bool(const std::string& staging, const std::string& folder)>;
std::string newSkin(const std::string& base, const std::string& name, std::string* id, const SkinFill& fill = nullptr);
void createSkin();
// Removes a custom skin; ids that are no custom choice of the list are refused.
void deleteSkin(const std::string& id);
void exportTemplate();
void picked(bool texture, const std::string& path);
// A model import in two halves: the reading, fitting and checks, which touch no state of the tab
// and may run on any thread (progress, when given, reports and cancels the fitting), and the
// storing, note and selection on the launcher's thread. importModel runs both in turn.
struct ImportResult {
  bool ok = false;
  std::string error;   // the tab's error line when not ok
  bool logged = true;  // the error is also logged
  gltf::Model model;
  autorig::Report report;
  bool unchanged = false;    // already rigged on the template
  bool hadSkeleton = false;  // the file had a skin
  std::vector<std::string> files;  // read beside the model
  std::vector<std::string> unreadImages;  // pictures the model names that could not be read, each with why
};
// The template is read from templatePath, or from the cache folder when it is empty.
ImportResult prepareImport(const std::string& path, bool russian, autorig::Progress* progress,
                           const std::string& templatePath = std::string());
void finishImport(const std::string& path, ImportResult result);
void importModel(const std::string& path);
// The import on a worker of its own, so the launcher's frames go on while a model is fitted:
// the tab shows its progress and a cancel. importFrame, on the launcher's thread, finishes an
// import whose worker is done; a cancelled one stores nothing.
void startImport(const std::string& path);
bool importRunning();
float importProgress();
void cancelImport();
void importFrame();
// Cancels a running import and drops it without waiting for its worker (the launcher's end).
void endImport();
std::string boneWords(const std::string& name);
// The display name a picked file gives: after its last "/" or "\", before its last ".".
std::string fileStem(const std::string& path);

// --- the tab and the bar ---
void tab(float scale, bool russian);
float barHeight(float scale);
void bar(float scale);

// The game grid's columns for n choices in the available width (balanced), and the custom grid's.
int gameColumns(float available, float scale, int n);
int customColumns(float available, float scale);

// A card's name as it is drawn: whole words on at most maxLines lines of width, the last line
// ended with "…" when the name goes on. A word wider than the card makes the label smaller (to
// three quarters at the least) and is cut with "…" when it still does not fit. measure gives the
// width of a text at a size.
struct CardLabel {
  float size = 0;
  std::vector<std::string> lines;
};
CardLabel cardLabel(const std::string& name, float size, float width, int maxLines,
                    const std::function<float(float size, const std::string& text)>& measure);

struct BarButton {
  const char* label;
  int action;  // 1 send to the cloud, 2 remove from the cloud, 3 delete, 4 custom skin from it
  bool enabled;
  qmui::ButtonKind kind;
};
struct BarContent {
  std::string title, subtitle;
  std::vector<BarButton> buttons;
};
// What the bar shows for the chosen key: choice is the last one of that key (null: none).
BarContent barContent(const skins::Choice* choice, const std::string& key, int32_t place, bool cloudActive,
                      int32_t forCloud, bool childRunning, bool haveGame, bool russian);
// The text of a cloud place, "" for 0 and unknown places.
const char* placeText(int32_t place, bool russian);

}  // namespace port::platform::heroine
