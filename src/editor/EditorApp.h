#pragma once
// The editor process: its state, the child processes it starts and its frame loop. The editor is a
// second process of the program, with its own SDL window, SDL renderer and Dear ImGui.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "editor/EditorDoc.h"
#include "ui/Icon.h"

struct SDL_Renderer;
struct SDL_Window;

namespace port::editor {

// The address of one element of the map in the editor (kind 0: nothing).
struct Sel {
  int kind = 0;
  int index = 0;
  int layer = 0, column = 0, section = 0;
  int list = 0;
};

// Starts a child of the program: its path, "--game", the current game source (also when empty),
// then args. The child's id, or -1; it is not waited for.
int launch(const std::vector<std::string>& args, const char* argv0);

class Editor {
 public:
  Editor(const char* argv0, float uiScale, SDL_Renderer* renderer);

  Doc doc;
  Sel sel;
  ImVec2 viewCenter{0, 0};
  float zoom = 4;
  ImVec2 canvasPos{0, 0}, canvasSize{0, 0};
  bool showShapes = true, showGraphics = true, showObjects = true, showTop = true;
  int testPid = -1;
  const char* argv0 = "";
  float uiScale = 1;
  char newLevelId[64] = "my-level";
  std::string newLevelError;
  std::map<int, std::pair<int, uint8_t>> paletteUse;
  std::vector<Sel> group;
  int tool = 0;
  int pieceId = -1;
  std::map<int64_t, ImVec2> touches;
  bool touchSeen = false;
  SDL_Renderer* renderer = nullptr;
  Map paletteMap;

  // Makes, saves and opens a new level on base; false with newLevelError set, nothing changed.
  bool create(const std::string& id, const std::string& base, bool fromScratch);
  // Saves and starts the game on the level as a test run.
  void test();
  // The view a freshly opened level gets.
  void homeView();
  // The pieces of a map and how often each is placed.
  static std::map<int, std::pair<int, uint8_t>> nodeIds(const Map& map);
  // Reads the palette chapter of the open level.
  void loadPalette();
  // One finger event (down, up or motion) at a normalised point of a w x h window.
  void finger(uint32_t type, int64_t fingerId, float x, float y, int w, int h);
  // Polls the test-run child without waiting; true when none is running.
  bool pollTest();

  bool iconButton(const char* id, const qmui::Icon& icon, float size, unsigned iconColour, unsigned background,
                  const char* tooltip);
  // The whole interface of one frame; may set *quit.
  void frame(bool* quit);
};

// What the frame loop lets a caller see after each frame is drawn, before it is shown (tests and
// screenshots): the editor, the renderer and window, the frame number and the loop's quit flag.
struct FrameView {
  Editor* editor;
  SDL_Renderer* renderer;
  SDL_Window* window;
  int frame;
  bool* quit;
};
void setFrameObserver(std::function<void(FrameView&)> observer);

}  // namespace port::editor
