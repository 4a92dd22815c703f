#pragma once
// The editor process: its state, the child processes it starts and its frame loop. The editor is a
// second process of the program, with its own SDL window, SDL renderer and Dear ImGui.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "editor/EditorDoc.h"
#include "editor/Selection.h"
#include "ui/Icon.h"

struct SDL_Renderer;
struct SDL_Window;

namespace port::editor {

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
  // sel as the map view last saw it; operations that replace the selection set it too.
  Sel lastSel;
  // Piece number → its model's box relative to the piece: min x, y, z, max x, y, z (map units).
  std::map<int, std::array<float, 6>> pieceBoxes;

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

  // The valid primary selection, then the valid group entries.
  std::vector<Sel> selection() const;
  // The element's box on screen, grown by 8 × uiScale; false for an invalid selection.
  bool boundsOf(Sel const& s, ImVec2* min, ImVec2* max) const;
  // The primary selection's title; empty for none.
  std::string selTitle() const;
  // "blocks and ramps: n · pieces: n · objects: n" of the selection, parts of 0 left out.
  std::string groupSummary() const;
  int nodeCount() const;

  // New elements at a map point, each after an undo snapshot and selected; the index, or -1
  // when the map holds no more of that list (status set, nothing changed).
  int addShape(int type, int unused, float x, float y);
  int addObject(int type, float x, float y);
  int addCue(float x, float y);
  // The section for a new node at (x, y): the nearest along x, else a new layer, column and
  // section around the point.
  Sel sectionFor(float x, float y);
  // Nodes that a piece placed at x still fits into its section (127 for a new one).
  int roomAt(float x) const;
  // A node of piece at (x, y) without an undo snapshot; kind 0 and nothing changed when its
  // section is full.
  Sel placeNode(int piece, float x, float y);
  // The piece tool: one snapshot and the node of the current palette piece, selected. False
  // with the status set when the section is full.
  bool placePiece(float x, float y);
  // The checkpoint tool, with a dish of its own where the section has room.
  void addCheckpoint(float x, float y);
  // Gives the checkpoint a dish of its own: the piece standing by it, else a copy at its corner.
  void ownDish(int checkpoint);
  // Deletes the primary selection, or the whole group.
  void deleteSelected();
  // The save command: saves and drops the shape selections the re-sort made stale.
  void doSave();
  // Restores the last undo snapshot; false when there is none.
  bool undo();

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
