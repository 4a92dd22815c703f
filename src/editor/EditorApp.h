#pragma once
// The editor process: its state, the child processes it starts and its frame loop. The editor is a
// second process of the program, with its own SDL window, SDL renderer and Dear ImGui.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/EditorDoc.h"
#include "editor/MapGestures.h"
#include "editor/MapView.h"
#include "editor/PalettePieces.h"
#include "editor/PanelState.h"
#include "editor/Selection.h"
#include "runtime/thread/Worker.h"
#include "editor/ShapeLayer.h"
#include "ui/Icon.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace port::editor {

// Starts a child of the program: its path, "--game", the current game source (also when empty),
// then args. The child's id, or -1; it is not waited for.
int launch(const std::vector<std::string>& args, const char* argv0);

// One vertex of a cover tile: map point and texture point.
struct CoverVertex {
  float x, y, u, v;
};

class Editor {
 public:
  using PieceFace = editor::PieceFace;

  Editor(const char* argv0, float uiScale, SDL_Renderer* renderer);
  // Ends the picture job with the editor, so no child outlives it.
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  Doc doc;
  Sel sel;
  MapView view;
  bool showShapes = true, showGraphics = true, showObjects = true, showTop = true;
  int testPid = -1;
  const char* argv0 = "";
  float uiScale = 1;
  char newLevelId[64] = "my-level";
  // Makes the add-here menu act once as if its Bag tile were clicked.
  bool menuPicksBag = false;
  std::string newLevelError;
  std::map<int, std::pair<int, uint8_t>> paletteUse;
  std::vector<Sel> group;
  int tool = 0;
  int pieceId = -1;
  SDL_Renderer* renderer = nullptr;
  // From this many blocks and ramps in view they are painted as one picture (with a renderer).
  size_t paintedFrom = kPaintedShapes;
  Map paletteMap;
  // sel as the map view last saw it; operations that replace the selection set it too.
  Sel lastSel;
  PalettePieces pieces;

  // Picking: among how many elements the last selecting click chose, and which of them.
  int pickCount = 0, pickIndex = 0;
  MapGestures gesture;
  // The add-here point and the area rectangle (x0, y0, x1, y1 in map units).
  ImVec2 menuAt{0, 0};
  bool areaDrag = false, areaShown = false;
  std::array<float, 4> area{};
  // The area-shot child (0 when none runs) and its picture.
  int areaPid = 0;
  uint32_t areaStarted = 0;
  ImVec2 shotSize{0, 0};
  bool areaShotShown = false;
  // The program started as the preview child; empty for the running executable.
  std::string previewProgram;
  PanelState panels;

  // What follows a save the window asked for.
  enum class AfterSave { nothing, test, area };
  // An open, a save or a new level's first save running on its worker (see startOpen).
  struct LevelJob {
    bool saving = false, creating = false, busy = false;
    AfterSave then = AfterSave::nothing;
    std::string id;
    Doc doc;
    std::string error, problem;
    bool ok = false;
    std::atomic<bool> done{false};
    // A new level's palette, taken with its document.
    std::map<int, std::pair<int, uint8_t>> paletteUse;
    Map paletteMap;
  };
  std::shared_ptr<LevelJob> levelJob;
  threads::Worker levelWorker;

  // Makes, saves and opens a new level on base; false with newLevelError set, nothing changed.
  // A new folder another program holds already is waited for on the worker (true then, the level
  // opened once the save is taken).
  bool create(const std::string& id, const std::string& base, bool fromScratch);
  // Saves and starts the game on the level as a test run (startSave).
  void test();
  // The open of a level and the save (then what follows it) as the window asks for them: tried at
  // once, and, when another program holds the folder's lock, waited for on a worker while the
  // window goes on drawing and says what it waits for. A waited result is taken by pollLevelJob
  // on the next frame after it is ready. A thread that draws never waits on the lock itself.
  void startOpen(const std::string& id);
  void startSave(AfterSave then);
  // Takes a finished open or save; true while one still runs.
  bool pollLevelJob();
  bool levelJobRunning() const { return levelJob != nullptr; }
  // The view a freshly opened level gets.
  void homeView();
  // The pieces of a map and how often each is placed.
  static std::map<int, std::pair<int, uint8_t>> nodeIds(const Map& map);
  // Reads the palette chapter of the open level (its own map when the chapter does not open)
  // and starts or loads its piece pictures.
  void loadPalette();
  // Empties the piece tables and either loads the palette's cached measurements or starts the
  // preview child for the pieces of paletteUse; map names the palette and model set.
  void startPieces(const Map& map);
  // <data folder>/cache, and the text a valid piece cache holds in "stamp".
  static std::string cacheDir();
  static std::string previewStamp();
  // Reads the measurement files of pieces.dir and derives pieces.caps and pieces.groups.
  void loadBoxes();
  // Once a frame: the piece-picture job's progress (read when more than 500 ms passed since the
  // last read, now in milliseconds) and its end.
  void pollPieces(uint32_t now);
  // Ends a running picture job at once and reaps it; what it wrote is whole (every file is renamed
  // into place) and, without its "done", is made again by the next start.
  void stopPieces();
  // One finger event (down, up or motion) at a normalised point of a w x h window.
  void finger(uint32_t type, int64_t fingerId, float x, float y, int w, int h);
  // Polls the test-run child without waiting; true when none is running.
  bool pollTest();
  // Ends a running test-run child (asked first, then forced) and reaps it.
  void stopTest();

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
  // Nodes that a piece placed at x still fits into its section (127 for a new one).
  int roomAt(float x) const;
  // A node of piece at (x, y) without an undo snapshot; Kind::none and nothing changed when its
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
  // What a save that wrote the level does to the selection: the re-sort made the shapes' stale
  // (regroup: the group's last takes an emptied primary's place).
  void afterSave(bool regroup);
  // Starts the test run after a save that found no problem.
  void launchTest(const std::string& problem);
  // What a save does once it is taken: then's follow-up (an area shot only when the level was
  // not busy) and afterSave when it wrote the level.
  void finishSave(AfterSave then, const std::string& problem, bool written, bool busy);
  // Takes a new level's first save: the document opens when it was written, else newLevelError.
  bool finishCreate(Doc&& fresh, std::map<int, std::pair<int, uint8_t>>&& use, Map&& palette, bool written);
  // Starts the area shot's child on the saved level.
  void spawnArea();
  // Restores the last undo snapshot; false when there is none.
  bool undo();

  // The node's piece box (mirrored for a flipped node) into box; untouched without one.
  void nodeBox(Node const& node, float* box) const;
  // Every element under the screen point, in pick order.
  std::vector<Sel> picks(ImVec2 p) const;
  // The edges of the selected box under the screen point: 1 left, 2 right, 4 bottom, 8 top.
  int edgesAt(ImVec2 p) const;
  // Prunes or empties the group once per frame, as sel changed or not.
  void selectionBookkeeping();
  // Adds what the current placing tool adds at (x, y) and selects it.
  void placeTool(float x, float y);
  // One frame of a resize and of a drag of the selection.
  void resizeStep(bool leftDown, ImVec2 snapped);
  void dragStep(bool leftDown, ImVec2 pointer, ImVec2 mouse);

  // The map view of one frame, inside the current window.
  void canvas();
  // The pointer over the map view in one frame.
  struct CanvasPointer {
    bool hovered = false, active = false, pan = false;
    ImVec2 mouse, pointer, snapped;  // on screen, on the map, snapped to a quarter
    ImVec2 end;                      // the view's bottom right corner
  };
  // The steps of canvas(): the map's layers, navigation, tools and selection, the piece under the
  // pointer, and the pointer's place and the help along the bottom edge.
  void drawCanvasMap(ImDrawList* dl, ImVec2 end);
  void canvasNavigation(CanvasPointer const& at);
  void canvasTools(CanvasPointer const& at);
  void canvasPieceTip(CanvasPointer const& at, bool menuOpen);
  void drawCanvasFooter(ImDrawList* dl, CanvasPointer const& at) const;
  // The two-finger gesture of this frame; true when it ends the view's frame.
  bool pinch();
  // A PNG file as a texture of the editor's renderer; null when it cannot be read or made.
  SDL_Texture* loadTexture(const std::string& path, ImVec2* size);
  // The piece's front picture, cached; false when it has none.
  bool frontTexture(int piece, SDL_Texture** texture, ImVec2* size);
  // The palette grid: the id clicked this frame, or -1; selected < 0 takes pieceId. surfacesOnly
  // keeps the pieces with a front face.
  int pieceGrid(int selected, bool surfacesOnly);
  // Whether the level shows its blocks and ramps.
  bool supportsShown() const;

  bool iconButton(const char* id, const qmui::Icon& icon, float size, unsigned iconColour, unsigned background,
                  const char* tooltip);
  // The floating panels over the map view: top view, level panel, actions, status, view bar.
  void overlays();
  void topView();
  // The top view's rows: 32 of depth −26 … 6 from y0 to y1, across x0 … x1.
  struct DepthRows {
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0, height = 0;
    float of(float depth) const { return y0 + (std::clamp(depth, -26.0f, 6.0f) + 26) * height; }
    float at(int row) const { return y0 + static_cast<float>(row) * height; }
  };
  // A piece in the top view: its box there and its depth side (1 behind, 2 across, 3 in front of the run line).
  struct DepthItem {
    float midDepth;
    int side;
    float left, top, right, bottom;
    Sel ref;
  };
  // The steps of topView(): the shapes' band, the pieces' boxes, the labels and the depth drag.
  void drawDepthShapes(ImDrawList* dl, DepthRows const& rows) const;
  std::vector<DepthItem> depthItems(DepthRows const& rows) const;
  const DepthItem* drawDepthItems(ImDrawList* dl, std::vector<DepthItem> const& items, const ImVec2* mouse);
  void drawDepthLabels(ImDrawList* dl, DepthRows const& rows) const;
  void depthDrag(const DepthItem* hover, bool held, bool clicked, ImVec2 mouse, float rowHeight);
  // The view bar's zoom: 100 % at the home view's zoom.
  std::string zoomText() const;
  // Ctrl+Z undo, Ctrl+S save and Delete, unless a text field takes typing.
  void shortcuts();
  // The end piece (a cap piece) for side 0 (left) or 1 (right) of piece, or -1.
  int capFor(int piece, int side) const;
  // Lays copies of piece along the top of the selected block, with end pieces; the status says
  // what was placed or why nothing was.
  void coverShape(int piece);
  // The palette pieces over a block, for the inspector.
  std::string coverText(Shape const& shape) const;
  // The area tools on the rectangle area: fill it with the selected block or piece, remove the
  // blocks and pieces in it, select what lies wholly in it, and shoot it as the game draws it.
  void fillArea();
  void clearArea();
  void selectInArea();
  void previewArea();
  // Once a frame: the area-shot child's end, and its window. A child that has drawn nothing
  // kAreaShotLimitMs after its start (now in milliseconds) is stopped: a game that never reaches
  // the level (its base chapter missing from the copy, an unknown palette) would run on for good.
  void pollArea(uint32_t now);
  static constexpr uint32_t kAreaShotLimitMs = 60000;
  // Ends a running area-shot child at once and reaps it.
  void stopArea();
  // The add-here menu the map view opens: one tile adds one element at menuAt.
  void addHereMenu();
  // The whole interface of one frame; may set *quit.
  void frame(bool* quit);
  // How many times the picture of the blocks and ramps was painted: a pan within its margin
  // paints nothing.
  uint64_t shapePictures() const { return shapeLayer.generation(); }

 private:
  // The start panel's chosen base, the picture of the blocks and ramps in view, and the area shot.
  int baseIndex = 0;
  ShapeLayer shapeLayer;
  // The map point at the shape picture's top left corner, and the zoom and size it was painted at.
  ImVec2 layerAnchor{0, 0}, layerSize{0, 0};
  float layerZoom = 0;
  SDL_Texture* shotTexture = nullptr;
  // What the last selecting click chose, and what a press left pending for its release.
  Sel clickSel, groupGrab, cycleNext;
  // Adds the current window's rectangle to panels.rects.
  void notePanel();
  // The palette heading group (0…8) of a piece placed count times, behind of them behind the run.
  int pieceGroup(int piece, int count, int behind) const;
  // The section for a new node at (x, y): the nearest along x, else a new layer, column and
  // section around the point.
  Sel sectionFor(float x, float y);
  // Equal to sel or to a member of group (never Kind::none).
  bool inSelection(Sel const& s) const;
  // A Ctrl press, and a plain selecting press, at the mouse (screen) and pointer (map) points.
  void ctrlPress(ImVec2 mouse, ImVec2 pointer);
  void selectPress(ImVec2 mouse, ImVec2 pointer);
  // The left button up after a press that moved nothing.
  void releaseClick(ImVec2 mouse);
  // The Hand tool, or Space held while no field takes typing.
  bool panMode() const;
  // Zooms by factor, keeping the map point under anchor (screen) where it is.
  void zoomBy(float factor, ImVec2 anchor);
  // The piece's picture, cached; false when it has none.
  bool pieceTexture(int piece, SDL_Texture** texture, ImVec2* size);
  // The piece's picture fitted into width × height with its box size under it, or a line saying
  // why there is none.
  void pieceImage(int piece, float width, float height);
  // Two tiles a row for (use count, id) pairs; the id clicked, or -1.
  int pieceTiles(const std::vector<std::pair<int, int>>& pieces, int selected);
  // The piece-picture job's progress bar.
  void previewProgress(float width);
  // The piece pictures in view, far ones first.
  void drawPieceViews(ImDrawList* dl);
  void drawGrid(ImDrawList* dl) const;
  void drawGraphics(ImDrawList* dl) const;
  void drawShapes(ImDrawList* dl);
  void drawMarkers(ImDrawList* dl) const;
  void drawGhost(ImDrawList* dl, ImVec2 snapped, ImVec2 mouse) const;
  void drawResizeHandles(ImDrawList* dl) const;
  const char* helpLine() const;
  // The panels that follow the tool and the selection.
  void palettePanel();
  void areaPanel();
  void inspectorPanel();
  void surfaceChip();
  void surfaceChooser();
  // The inspector's contents: the group's view, or the selection's heading and its rows by kind.
  // Then its number field over a 16.16 value (one undo per continuous edit), its info button and
  // a block's surface row.
  void inspectorBody();
  // The value typed stops at least and most (fixed point).
  bool fixInput(const char* label, int32_t* value, float width, int32_t least = INT32_MIN, int32_t most = INT32_MAX);
  void infoButton(const char* id, const char* text);
  void surfaceRow(Shape& shape);
  // The floating panels but the top view, and the window frame of each.
  void levelPanel();
  void actionsPanel();
  void statusPanel();
  void viewBar();
  // A floating panel at pos with pivot; width and height 0 follow the contents, up to maxHeight
  // when it is set (the rest then scrolls). Pushes an item spacing the caller pops before ImGui::End.
  void beginFloat(const char* id, ImVec2 pos, ImVec2 pivot, float width, float pad, float height, bool passThrough,
                  float maxHeight = 0);
  // A small wrapped note in the disabled-text colour.
  void caption(const char* text);
  // The area shot's window.
  void shotWindow();
  // The start panel while no level is open; its Quit sets *quit.
  void startPanel(bool* quit);
  // The inspector's parts: the delete button at the end of the heading line, two labelled number
  // fields side by side, the group's view, and the heading of one element (title, pick note,
  // picture), false when its delete button removed it. Then the rows of each kind, and the cover
  // button of a block with its chooser.
  void deleteButton(const char* tooltip);
  void fixPair(const char* a, const char* b, int32_t* va, int32_t* vb, int32_t leastA = INT32_MIN,
               int32_t mostA = INT32_MAX);
  void groupInspector();
  bool inspectorHeading();
  void shapeInspector();
  void coverSection(Shape& shape);
  void pieceInspector();
  void objectInspector();
  void startInspector();
  void finishInspector();
  void checkpointInspector();
  void soundInspector();
  void zipLineInspector();
};

// The cells that tile a shape with a cover piece's front face, each a polygon with texture
// points; none when it would take more than 2000 cells.
std::vector<std::vector<CoverVertex>> coverTiling(Shape const& shape, Editor::PieceFace const& face);

// Where the inspector (w × h) goes beside a selection box: above, below, right or left, the
// first unless a later one overlaps the box by more than a square pixel less; clamped into the
// view less its margin and the room kept at the bottom. Panels to keep clear (left, top, right,
// bottom) count as the box does, and each place may also slide past a panel it would cover.
ImVec2 inspectorCorner(ImVec2 boxMin, ImVec2 boxMax, ImVec2 canvasPos, ImVec2 canvasSize, float w, float h,
                       float bottomRoom, float scale, std::vector<std::array<float, 4>> const& panels = {});
// The surface chip's corner for a shape's screen box (left, top, right, bottom), the chip window's
// side n: inside the top-right corner of a block wide and tall enough, else to its right. False
// when it would leave the view or overlap the inspector.
bool chipCorner(std::array<float, 4> const& shape, int type, float n, ImVec2 canvasPos, ImVec2 canvasSize,
                std::array<float, 4> const& inspector, float scale, ImVec2* out);
// A shape's surface piece over its footstep material: choosing one, or none (piece 0).
void setSurface(Shape& shape, int piece);
// A palette group's heading (group 8 and any other number: "Other").
const char* pieceGroupName(int group);
// (use count, id) of the palette's pieces, most used first, equal counts by id.
std::vector<std::pair<int, int>> paletteOrder(const std::map<int, std::pair<int, uint8_t>>& use,
                                              const std::map<int, Editor::PieceFace>& faces, bool surfacesOnly);

// Whether the Checkpoint tile can copy a checkpoint: the level's first, else the palette's first,
// with a dish reference that names a node of its map.
bool hasCheckpointTemplate(const Map& level, const Map& palette);

// The start panel's lists: level folders holding "level.json" under a valid id, and the bases of
// a game copy's res folder (chapters, then arenas), each sorted.
std::vector<std::string> levelNames(const std::string& folder);
std::vector<std::string> baseNames(const std::string& resFolder);
// A rail tool's name with its help suffix (left out after a touch).
std::string toolLabel(int tool, bool touch);

// The level panel's time-limit choice for a limit (0 for one it does not offer), and whether its
// "visible blocks and ramps" switch shows on.
int timeLimitIndex(int32_t timeLimit);
bool supportsOn(Doc const& doc);

// What the frame loop lets a caller see after each frame is drawn, before it is shown (tests and
// screenshots): the editor, the renderer and window, the frame number, the loop's quit flag and
// whether the frame was drawn.
struct FrameView {
  Editor* editor;
  SDL_Renderer* renderer;
  SDL_Window* window;
  int frame;
  bool* quit;
  // The frame was drawn (false: it would have drawn what the window already shows).
  bool drawn;
};
// Called after every frame, drawn or not (a frame that would draw what is already shown is not
// drawn). A loop with an observer runs flat out; without one an undrawn frame sleeps until an
// event or the next frame's time.
void setFrameObserver(std::function<void(FrameView&)> observer);
// text in the current font at size, broken at words into lines of at most width, and at most
// maxLines of them: the last one shown ends in "…" when some text is left over.
std::vector<std::string> wrapText(const char* text, float size, float width, int maxLines);
// A hash of everything the GUI's draw data would put on screen (lists, commands, their callback
// data, textures waiting for changes): equal fingerprints draw the same picture.
uint64_t drawFingerprint(ImDrawData const* data);

}  // namespace port::editor
