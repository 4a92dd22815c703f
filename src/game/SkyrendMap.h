#pragma once
// A chapter map as the game plays it: filled from the one walk of the chapter map binary's layout
// (every value big-endian; fixed values are 16.16), it builds the collision shapes and their
// strip table, the graphics tree of palette pieces with their highlights, the paths, zones, game
// objects, starts, finishes, checkpoints, sound and music markers, zip lines, popups, cutscene
// triggers and camera animations. It checks nothing beyond the counts the layout refuses: player
// maps are checked before they get here.
#include <memory>
#include <vector>

#include "game/Collision.h"
#include "game/MapTables.h"
#include "game/GameObject.h"
#include "game/MathTypes.h"
#include "runtime/core/Array.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Group.h"
#include "scene3d/Node.h"

namespace midp {
class InputStream;
}  // namespace midp

namespace maplayout {
struct MapNode;
}  // namespace maplayout

// A chapter's piece palette: the pieces of one .m3g resource, by piece number (a root's user id,
// else its place among the roots), for a model set.
class MapPalette {
 public:
  MapPalette(int resourceId, int modelSet);
  int getResourceId() const { return resource_; }
  int getModelSet() const { return modelSet_; }
  int getPieceCount() const { return static_cast<int>(pieces_.size()); }
  // The palette's own node of the piece, shared by every placement that asks for it; null when absent.
  m3g::Node* getSharedNode(int piece) const;
  // A new copy of the piece's node (a template registered for player levels first); null when absent.
  m3g::Node* createUniqueNode(int piece);
  // Placements of pieces the palette lacks: how many, and the first such piece.
  void noteMissing(int piece) {
    if (missing_++ == 0) firstMissing_ = piece;
  }
  int getMissingCount() const { return missing_; }
  int getFirstMissing() const { return firstMissing_; }

 private:
  int resource_, modelSet_;
  int missing_ = 0, firstMissing_ = -1;
  std::vector<std::pair<int, midp::ReferenceCountedPointer<m3g::Node>>> pieces_;  // piece number, node
};

// The runner-vision highlight of a piece: it fades while the runner faces that way inside the box.
struct ChunkRunnerVision {
  int type = 0;  // 1 facing −x, 2 facing +x, 3 either
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

class ChunkSection {
 public:
  CollBounds box;
  int highlightSlots = 0;
  std::vector<midp::ReferenceCountedPointer<m3g::Node>> nodes;  // null where the palette lacks the piece
  std::vector<int> pieces;
  std::vector<bool> mirrored;
  std::vector<ChunkRunnerVision> highlights;  // in slot order
  midp::ReferenceCountedPointer<m3g::Group> group;  // the section's graphics
  bool visible = true;
  // One node record: the piece is placed from the palette; a mirrored one, while a player level
  // plays, is handed to the mirror hook after it is placed.
  void placeNode(maplayout::MapNode const& record, MapPalette* palette, bool playerLevel);
};

struct ChunkColumn {
  CollBounds box;
  std::vector<ChunkSection> sections;
  bool visible = true;
};

struct ChunkLayer {
  std::vector<ChunkColumn> columns;
};

struct MapPathPoint {
  float x = 0, y = 0, z = 0;
  int action = 0;
  int speed = 0;  // thousandths of a map unit per second
};

struct MapStart {
  MathVector position;
  int facing = 1;
};

struct MapArea {
  int id = 0;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct MapSound {
  int sound = 0;  // index into RES_LOOKUP_ARRAY
  MathVector position;
};

struct MapZipLine {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0, endOffset = 0;
};

struct MapCameraStep {
  int moveTime = 0, holdTime = 0;
  MathVector from, at;
};

struct MapCameraAnim {
  int target = 0;
  std::vector<MapCameraStep> steps;
};

struct MapRef {
  int layer = 0, column = 0, section = 0, node = 0;
};

// What one game object record of the map asked for.
struct MapObjectRecord {
  int type = 0;
  MathVector position;
  int path = -1;
  bool hasRef = false;
  MapRef ref;
};

class SkyrendMap : public midp::Object {
 public:
  // The game's tables that map fields index (sizes as ostrel_map_table_size gives them). Their
  // contents come from this program's own "maptables.bin" (per table in this order a u16 count and
  // that many i32; missing values are 0), read once by loadTables.
  static constexpr int RES_LOOKUP_SIZE = 48, MODEL_SET_SIZE = 12, MATERIAL_SIZE = 8, OBJECT_TYPE_SIZE = 16,
                       POPUP_STRING_SIZE = 40, CUTSCENE_SIZE = 14;
  static midp::array<int> RES_LOOKUP_ARRAY;
  static midp::array<int> LEVEL_DATA_LOOKUP_ARRAY;
  static midp::array<int> MATERIAL_TABLE;
  static midp::array<int> OBJECT_TYPE_TABLE;
  static midp::array<int> POPUP_STRING_TABLE;
  static midp::array<int> CUTSCENE_TABLE;
  static void loadTables();
  static constexpr int STRIP_COUNT = 4;
  // The object types of the map's records.
  enum ObjectType {
    OBJ_PIGEONS = 0, OBJ_CHOPPER = 1, OBJ_SWING_BAR = 2, OBJ_BAG = 3, OBJ_POLICE = 4, OBJ_RIVAL = 5,
    OBJ_PLANE_LIGHT = 6, OBJ_RIVAL_2 = 7, OBJ_RIOT_POLICE = 8
  };

  explicit SkyrendMap(int levelIndex = 0);
  ~SkyrendMap() override;

  // Reads the map: the player level's stream when the hook gives one, else the resource. The
  // graphics go under a group added to the world (when there is one). False, with one log line,
  // when there is no stream; a map cut short, or with a count the layout refuses, keeps what was
  // read before (said once).
  bool loadMap(int resource, m3g::World* world);
  // The same from a given stream (tests, the player-level path).
  bool loadMap(midp::InputStream* in, m3g::World* world);

  // Header.
  int getPaletteIndex() const { return paletteIndex_; }
  int getMapId() const { return mapId_; }
  int getModelSetIndex() const { return modelSetIndex_; }
  float getMinX() const { return minX_; }
  float getMaxX() const { return maxX_; }
  float getCellWidth() const { return cellWidth_; }
  // Strip table: 4 × cell count first and end shape indices, strip-major.
  int getCellCount() const { return cellCount_; }
  midp::array<short> const& getStripFirst() const { return stripFirst_; }
  midp::array<short> const& getStripEnd() const { return stripEnd_; }
  // The shapes; null where a record's type built none. The array's length is the shape count.
  midp::array<CollShape*> const& getShapes() const { return shapes_; }
  // The material byte of each shape.
  std::vector<int> const& getShapeMaterials() const { return materials_; }
  // The shapes a strip tests between two x positions: [first, end).
  void getStripRange(int strip, float x0, float x1, int& first, int& end) const;
  // The first hit of the segment among the strip's shapes; t its fraction along the segment.
  // mode 1: the first shape hit ends the search; else the nearest hit is found.
  bool intersects(MathLine const& line, int strip, float& t, int mode) const;

  std::vector<ChunkLayer>& getLayers() { return layers_; }
  m3g::Group* getGraphicsGroup() const { return graphics_; }
  MapPalette* getPalette() const { return palette_.get(); }
  // A node of the graphics tree; null for a reference the tree lacks.
  m3g::Node* resolveNode(MapRef const& ref) const;
  ChunkRunnerVision const* resolveHighlight(MapRef const& ref) const;
  std::vector<std::vector<MapPathPoint>> const& getPaths() const { return paths_; }
  std::vector<CollBounds> const& getFallZones() const { return fallZones_; }
  std::vector<CollBounds> const& getDamageZones() const { return damageZones_; }
  std::vector<MapObjectRecord> const& getObjectRecords() const { return objectRecords_; }
  std::vector<MapStart> const& getStarts() const { return starts_; }
  std::vector<CollBounds> const& getFinishes() const { return finishes_; }
  std::vector<GameObjectCheckpoint*> const& getCheckpoints() const { return checkpoints_; }
  std::vector<MapSound> const& getAmbientSounds() const { return ambient_; }
  std::vector<MapSound> const& getOneShotSounds() const { return oneShots_; }
  std::vector<MapSound> const& getMusicCues() const { return music_; }
  std::vector<MapZipLine> const& getZipLines() const { return zipLines_; }
  std::vector<MapArea> const& getPopups() const { return popups_; }
  std::vector<MapArea> const& getCutsceneTriggers() const { return cutscenes_; }
  std::vector<MapCameraAnim> const& getCameraAnims() const { return cameraAnims_; }

  // Objects of the level (the map holds one reference each).
  void addObject(GameObject* object);
  void removeObject(GameObject* object);
  std::vector<midp::ReferenceCountedPointer<GameObject>> const& getObjects() const { return objects_; }
  // The bags, in map order (the same on both sides of a race).
  std::vector<GameObjectCollectable*> const& getCollectableList() const { return collectables_; }
  int getNumCollectablesTotal() const { return static_cast<int>(collectables_.size()); }
  void addCullObject(GameObjectCulledGraphic* graphic);
  // The level's models: 1 the runner figure.
  int getModelId(int slot) const;
  // level index << 16 | the object's id.
  int getUniqueGameObjectID(GameObject const* object) const;
  // Whether the single player has taken a checkpoint.
  bool singlePlayerCheckpointActivated() const;
  // The sky dome node, or null (chapter maps name none of their own).
  m3g::Node* getSkyDomeNode() const { return skyDome_; }
  void setSkyDomeNode(m3g::Node* node) { skyDome_ = node; }

  // Columns and sections outside the view stop drawing; culled objects follow.
  void cullView(MathFrustum const& frustum);
  void updateObjectCulling(int screen);
  int getVisibleColumnCount() const;

 private:
  class Reader;
  bool read(midp::InputStream& in, m3g::World* world, bool playerLevel);
  // The palette and the graphics group, added to the world; a player level's support meshes join.
  void beginGraphics(m3g::World* world);
  static bool boxInView(CollBounds const& box, MathFrustum const& frustum);
  int level_;
  int paletteIndex_ = 0, mapId_ = 0, modelSetIndex_ = 0;
  float minX_ = 0, maxX_ = 0, cellWidth_ = 0;
  int cellCount_ = 0;
  midp::array<short> stripFirst_, stripEnd_;
  midp::array<CollShape*> shapes_;  // one reference each
  std::vector<int> materials_;
  std::unique_ptr<MapPalette> palette_;
  midp::ReferenceCountedPointer<m3g::Group> graphics_;
  std::vector<ChunkLayer> layers_;
  std::vector<std::vector<MapPathPoint>> paths_;
  std::vector<CollBounds> fallZones_, damageZones_;
  std::vector<MapObjectRecord> objectRecords_;
  std::vector<MapStart> starts_;
  std::vector<CollBounds> finishes_;
  std::vector<GameObjectCheckpoint*> checkpoints_;  // held in objects_
  std::vector<MapSound> ambient_, oneShots_, music_;
  std::vector<MapZipLine> zipLines_;
  std::vector<MapArea> popups_, cutscenes_;
  std::vector<MapCameraAnim> cameraAnims_;
  std::vector<midp::ReferenceCountedPointer<GameObject>> objects_;
  std::vector<GameObjectCollectable*> collectables_;  // held in objects_
  std::vector<GameObjectCulledGraphic*> culled_;      // held in objects_
  midp::ReferenceCountedPointer<m3g::Node> skyDome_;
  MathFrustum culledFrustum_;
  bool haveFrustum_ = false;
};

